// The thin bridges against the real library: analytics events built from
// other-info pairs, local notifications by key, and the share requests with
// every argument in its place.
#include "CenterFixture.h"
#include "sdk/GameAnalysis.h"
#include "sdk/Push.h"
#include "sdk/SDKCenter.h"
#include "sdk/Share.h"

namespace sdk_test {
namespace {

using TarnCore::GameAnalysis;
using TarnCore::Push;
using TarnCore::SDKCenter;
using TarnCore::Share;

// Drives the analytics, push and share bridges and compares the library's own JSON record with
// what was passed in. Each test prepares its service first and reads the record after its
// requests. Analytics pairs gather in the library until Commit turns them into one event,
// notifications are kept under their key, and share calls are checked through the journal because
// it preserves argument order.
class AnalysisPushShareTest : public SdkTest {};

TEST_F(AnalysisPushShareTest, AnAnalyticsEventIsItsPairsThenTheCommitType) {
  GameAnalysis* analysis = SDKCenter::GetGameAnalysis();
  VCONTROL(vantcore_control_set_text_answer)("CGameAnalysisPrepare", "a session name");
  analysis->Prepare();  // the text answered is dropped (and freed)
  analysis->SetOtherInfo("AnalysisParamResCompareUrl", "http://cdn/1");
  // The commit type is an ordinary pair under a fixed key, so it has to be set before Commit. The
  // event read back shows that key as AnalysisParamCommitType.
  analysis->SetOtherInfo(GameAnalysis::CommitTypeKey, "AnalysisTypeGameResCompareBegin");
  EXPECT_EQ(analysis->GetOtherInfo("AnalysisParamResCompareUrl"), "http://cdn/1");
  analysis->Commit();
  rapidjson::Document events = Json(VCONTROL(vantcore_control_analytics_events)());
  EXPECT_EQ(events["prepared"].GetInt(), 1);
  ASSERT_EQ(events["events"].Size(), 1u);
  EXPECT_STREQ(events["events"][0]["AnalysisParamResCompareUrl"].GetString(), "http://cdn/1");
  EXPECT_STREQ(events["events"][0]["AnalysisParamCommitType"].GetString(), "AnalysisTypeGameResCompareBegin");
  EXPECT_EQ(events["rejected"].GetInt(), 0);

  // A replacement takes over the registry's slot.
  auto replacement = std::make_shared<GameAnalysis>();
  // The registry must hand out this very object and not a copy. The old analysis pointer is not
  // used after this line, since the registry no longer has that object in its slot.
  SDKCenter::SetGameAnalysis(replacement);
  EXPECT_EQ(SDKCenter::GetGameAnalysis(), replacement.get());
}

TEST_F(AnalysisPushShareTest, ALocalNotificationIsScheduledAndCancelledByKey) {
  Push* push = SDKCenter::GetPush();
  push->Prepare();
  push->LocalPush("daily", "Come back!", "2026-12-24 08:00", 1, 2);
  push->LocalPush("weekly", "Chest ready", "2026-12-28 08:00", 2, 3);
  push->CancelPush("daily");
  // Emptied right before SetAlias, so that an empty journal afterwards proves that the alias makes
  // no native call.
  ClearJournal();
  push->SetAlias("player-1");
  EXPECT_TRUE(JournalFunctions().empty()) << "SetAlias reached the library";
  rapidjson::Document state = Json(VCONTROL(vantcore_control_push_state)());
  EXPECT_TRUE(state["prepared"].GetBool());
  // Two were scheduled and one cancelled by key, so just "weekly" is left; the cancelled key moves
  // to a list of its own.
  ASSERT_EQ(state["scheduled"].Size(), 1u);
  const auto& weekly = state["scheduled"][0];
  EXPECT_STREQ(weekly["key"].GetString(), "weekly");
  EXPECT_STREQ(weekly["content"].GetString(), "Chest ready");
  EXPECT_STREQ(weekly["time"].GetString(), "2026-12-28 08:00");
  // The two numbers differ, 2 and 3, so swapped arguments would show up.
  EXPECT_EQ(weekly["pushType"].GetInt(), 2);
  EXPECT_EQ(weekly["repeatUnit"].GetInt(), 3);
  ASSERT_EQ(state["cancelled"].Size(), 1u);
  EXPECT_STREQ(state["cancelled"][0].GetString(), "daily");

  push->SetOtherInfo("channel", "c1");
  // Read straight from the library's store for push, not back through the bridge, so the bridge
  // cannot confirm itself.
  EXPECT_EQ(Take(VCONTROL(vantcore_control_other_info)("CPush", "channel")), "c1");
  push->CallFuntionBegin();
  push->AddFunctionParam("tag", "vip");
  push->CallFunction("SetTags");
  push->CallFunctionEnd();
  rapidjson::Document calls = Json(VCONTROL(vantcore_control_function_calls)("CPush"));
  ASSERT_EQ(calls["calls"].Size(), 1u);
  EXPECT_STREQ(calls["calls"][0]["function"].GetString(), "SetTags");
  EXPECT_STREQ(calls["calls"][0]["params"]["tag"].GetString(), "vip");
}

TEST_F(AnalysisPushShareTest, ShareRequestsCarryEveryArgumentInOrder) {
  Share* share = SDKCenter::GetShare();
  share->Prepare();
  share->ShareText("hi", 1);
  // The texts within a call all differ, as do its two numbers, so any exchanged pair of arguments
  // changes the line that is compared below.
  share->ShareImage("img.png", "thumb.png", "tag", "desc", "title", "ext", "act", 2, 3);
  share->ShareMusicURL("m://u", "d://u", "desc", "title", "thumb.png", 4);
  share->ShareVideoURL("v://u", "desc", "title", "thumb.png", 5);
  share->ShareLinkURL("l://u", "tag", "desc", "title", "thumb.png", 6);
  rapidjson::Document state = Json(VCONTROL(vantcore_control_share_requests)());
  EXPECT_TRUE(state["prepared"].GetBool());
  // The journal lists each call's arguments in order, whatever their names.
  std::vector<std::string> calls;
  for (const auto& call : Journal()) {
    std::string function = call["function"].GetString();
    // Journal entries that are not share requests are skipped.
    if (function.rfind("CShareShare", 0) != 0) continue;
    std::string line = function;
    // An argument is either a text or an int here; GetInt on any other JSON type would fail an
    // assertion in rapidjson.
    for (const auto& arg : call["args"].GetArray())
      line += " " + (arg.IsString() ? std::string(arg.GetString()) : std::to_string(arg.GetInt()));
    calls.push_back(line);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "CShareShareText hi 1",
                       "CShareShareImage img.png thumb.png tag desc title ext act 2 3",
                       "CShareShareMusicURL m://u d://u desc title thumb.png 4",
                       "CShareShareVideoURL v://u desc title thumb.png 5",
                       "CShareShareLinkURL l://u tag desc title thumb.png 6",
                   }));
  EXPECT_EQ(state["requests"].Size(), 5u);
}

}  // namespace
}  // namespace sdk_test
