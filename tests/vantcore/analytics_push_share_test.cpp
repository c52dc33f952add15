// The services without callbacks: analytics events built from other-info
// pairs and committed, local notifications scheduled and cancelled by key,
// and share requests recorded with their arguments.
#include "VantcoreTestSupport.h"

namespace vantcore_test {
namespace {

// Checks the services through the JSON state they expose. With no callbacks to wait for, the state
// is read straight after the calls, without inbox or flush. Most comparisons use the whole compact
// text, so member order, nulls and unexpected extra members count as well. The order of the calls
// matters too: a commit takes the pairs set before it, and a repeated notification key replaces
// the earlier entry.
class QuietServicesTest : public VantcoreTest {};

TEST_F(QuietServicesTest, EachCommitSendsThePairsSetSinceTheLastOne) {
  auto set = VC(CGameAnalysisSetOtherInfo);
  auto commit = VC(CGameAnalysisCommit);
  set("AnalysisParamResCompareUrl", "http://cdn/hot_update/1/");
  set("AnalysisParamCommitType", "AnalysisTypeGameResCompareBegin");
  // Sends both pairs, in the order they were set.
  commit();
  set("AnalysisParamCommitType", "AnalysisTypeGameResCompareSuccess");
  // Sends the type alone: the URL went with the first commit and is not repeated.
  commit();
  set("AnalysisParamResDownloadError", "download_file_error");
  // Counted under rejected instead of becoming an event. Its pair is dropped and does not turn up
  // among the pending ones below.
  commit();  // no type: the service cannot file it
  set("AnalysisParamCommitType", "AnalysisTypeGameResDownloadBegin");
  rapidjson::Document events = Parse(VC(vantcore_control_analytics_events)());
  EXPECT_EQ(Compact(events["events"]),
            R"([{"AnalysisParamResCompareUrl":"http://cdn/hot_update/1/",)"
            R"("AnalysisParamCommitType":"AnalysisTypeGameResCompareBegin"},)"
            R"({"AnalysisParamCommitType":"AnalysisTypeGameResCompareSuccess"}])");
  EXPECT_EQ(events["rejected"].GetInt(), 1);
  EXPECT_EQ(Compact(events["pending"]), R"({"AnalysisParamCommitType":"AnalysisTypeGameResDownloadBegin"})");
  // Other-info still answers the last value of every key.
  EXPECT_EQ(Take(VC(CGameAnalysisGetOtherInfo)("AnalysisParamResCompareUrl")), "http://cdn/hot_update/1/");
}

TEST_F(QuietServicesTest, AnalyticsPrepareAnswersAText) {
  EXPECT_EQ(Take(VC(CGameAnalysisPrepare)()), "analysis-session");
  ASSERT_EQ(VC(vantcore_control_set_text_answer)("CGameAnalysisPrepare", "other"), 1);
  EXPECT_EQ(Take(VC(CGameAnalysisPrepare)()), "other");
  ASSERT_EQ(VC(vantcore_control_set_text_answer)("CGameAnalysisPrepare", nullptr), 1);
  // Compared as a raw pointer, since with null there is no text to take over and free.
  EXPECT_EQ(VC(CGameAnalysisPrepare)(), nullptr);
  // Counts the calls, including the one that answered null.
  EXPECT_EQ(Parse(VC(vantcore_control_analytics_events)())["prepared"].GetInt(), 3);
}

TEST_F(QuietServicesTest, NotificationsAreScheduledAndCancelledByKey) {
  auto push = VC(CPushLocalPush);
  VC(CPushPrepare)();
  push("daily", "Come back", "08:00", 1, 2);
  push("energy", "Energy full", "3600", 0, 0);
  // The second "daily" replaces content, time and repeat unit, so one entry remains, with unit 3
  // instead of 2.
  push("daily", "Come back now", "09:00", 1, 3);  // rescheduled, same place
  // Without a key nothing is scheduled, as the state below shows.
  push(nullptr, "nobody can cancel this", "1", 0, 0);
  VC(CPushCancelPush)("energy");
  // Cancelling an unknown key leaves no trace; the cancelled list holds "energy" only.
  VC(CPushCancelPush)("never-scheduled");
  rapidjson::Document state = Parse(VC(vantcore_control_push_state)());
  EXPECT_TRUE(state["prepared"].GetBool());
  EXPECT_EQ(Compact(state["scheduled"]),
            R"([{"key":"daily","content":"Come back now","time":"09:00","pushType":1,"repeatUnit":3}])");
  EXPECT_EQ(Compact(state["cancelled"]), R"(["energy"])");
}

TEST_F(QuietServicesTest, ShareRequestsKeepEveryArgumentUnderItsName) {
  VC(CSharePrepare)();
  VC(CShareShareText)("hello", 1);
  // The two numbers are the scene and then the share type, so 2 and 5 must not change places in
  // the record.
  VC(CShareShareImage)("img.png", "thumb.png", "tag", "desc", "title", "ext", "act", 2, 5);
  // The null thumbnail must appear as a JSON null and not be left out.
  VC(CShareShareMusicURL)("m.mp3", "d.url", "desc", "title", nullptr, 0);
  VC(CShareShareVideoURL)("v.mp4", "desc", "title", "thumb.png", 3);
  VC(CShareShareLinkURL)("https://example.com", "tag", "desc", "title", "thumb.png", 4);
  rapidjson::Document shares = Parse(VC(vantcore_control_share_requests)());
  EXPECT_TRUE(shares["prepared"].GetBool());
  // Neighbouring literals join into one entry, so only the commas outside the quotes separate the
  // five requests. A stray comma between two halves would change the count checked below.
  const char* expected[] = {
      R"({"function":"CShareShareText","text":"hello","scene":1})",
      R"({"function":"CShareShareImage","shareImage":"img.png","thumbImage":"thumb.png","tagName":"tag",)"
      R"("description":"desc","title":"title","messageExt":"ext","action":"act","scene":2,"shareType":5})",
      R"({"function":"CShareShareMusicURL","musicURL":"m.mp3","dataURL":"d.url","description":"desc",)"
      R"("title":"title","thumbImage":null,"scene":0})",
      R"({"function":"CShareShareVideoURL","videoURL":"v.mp4","description":"desc","title":"title",)"
      R"("thumbImage":"thumb.png","scene":3})",
      R"({"function":"CShareShareLinkURL","urlstring":"https://example.com","tagName":"tag",)"
      R"("description":"desc","title":"title","thumbImage":"thumb.png","scene":4})"};
  // Guards the index into the expected texts.
  ASSERT_EQ(shares["requests"].Size(), std::size(expected));
  for (rapidjson::SizeType i = 0; i < shares["requests"].Size(); ++i) {
    EXPECT_EQ(Compact(shares["requests"][i]), expected[i]);
  }
}

}  // namespace
}  // namespace vantcore_test
