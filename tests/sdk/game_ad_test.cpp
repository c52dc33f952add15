// GameAd against the real library: the other-info pairs of each play call,
// GUIDs, the splash code preference and dispatch to the registry's current
// object (the start-up that waits for the splash is the launcher's test).
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <functional>

#include "CenterFixture.h"
#include "engine/Prefs.h"
#include "sdk/GameAd.h"
#include "sdk/SDKCenter.h"

namespace sdk_test {
namespace {

using TarnCore::GameAd;
using TarnCore::SDKCenter;

// Plays advertisements through GameAd and checks both directions of the bridge. Outgoing, a play
// call first writes its parameters as key and value pairs and then calls the native function that
// uses them, which the journal records in order. Incoming, finish and click events are queued by
// the library and reach a handler when delivered. The handler is looked up on whichever GameAd the
// registry holds at that moment.
class GameAdTest : public SdkTest {
 protected:
  // Fetching the object creates the registry's services, which registers callbacks and fills the
  // journal. Clearing it afterwards leaves only the calls a test makes itself.
  GameAdTest() : ad(SDKCenter::GetGameAd()) { ClearJournal(); }

  // The "key=value" pairs written with CGameAdSetOtherInfo since the last clear.
  std::vector<std::string> WrittenPairs() {
    std::vector<std::string> pairs;
    for (const auto& call : Journal()) {
      // Wrapping the name in a std::string compares the text; two char pointers would be compared
      // by address.
      if (std::string(call["function"].GetString()) != "CGameAdSetOtherInfo") continue;
      const auto& args = call["args"];
      pairs.push_back(std::string(args[0].GetString()) + "=" + (args[1].IsString() ? args[1].GetString() : "null"));
    }
    return pairs;
  }

  // Taken once at construction, so it keeps pointing at the first object after a test installs
  // another with SetGameAd.
  GameAd* ad;
};

// Accepts 36 characters with hyphens at indexes 8, 13, 18 and 23 and lowercase hexadecimal digits
// elsewhere. Uppercase digits or surrounding braces are refused.
bool IsGuidText(const std::string& guid) {
  if (guid.size() != 36) return false;
  for (size_t i = 0; i < guid.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = guid[i];
    if (hyphen ? c != '-' : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

TEST_F(GameAdTest, PlayCallsWriteTheirPairsInOrderAndReturnAFreshGuid) {
  struct Case {
    const char* function;
    std::function<std::string(GameAd&)> play;
    std::vector<std::string> pairs;  // "GUID=*" stands for the returned GUID
  };
  const Case cases[] = {
      {"CGPlayRewardAd", [](GameAd& a) { return a.PlayRewardAd("code-1", false, "u1", "chest"); },
       {"GUID=*", "VideoCode=code-1", "VideoOrientation=false", "UserID=u1", "AdWay=chest"}},
      {"CGPlayFullScreenAd", [](GameAd& a) { return a.PlayFullScreenAd("code-2", true, "u2", "menu"); },
       {"GUID=*", "VideoCode=code-2", "VideoOrientation=true", "UserID=u2", "AdWay=menu"}},
      {"CGPreLoadRewardAd", [](GameAd& a) { return a.PreLoadRewardAd("code-3", true, "u3"); },
       {"GUID=*", "VideoCode=code-3", "VideoOrientation=true", "UserID=u3"}},
  };
  std::vector<std::string> guids;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    ClearJournal();
    std::string guid = c.play(*ad);
    EXPECT_TRUE(IsGuidText(guid)) << guid;
    std::vector<std::string> expected = c.pairs;
    // The GUID is new on each call, so the placeholder is filled in from the return value. This
    // relies on it being the first pair in every case.
    expected[0] = "GUID=" + guid;
    EXPECT_EQ(WrittenPairs(), expected);
    std::vector<std::string> functions = JournalFunctions();
    ASSERT_FALSE(functions.empty());
    // The play function must come last, after its pairs, because the library picks up the values
    // at that call.
    EXPECT_EQ(functions.back(), c.function);
    // What the library saw at the call.
    rapidjson::Document requests = Json(VCONTROL(vantcore_control_ad_requests)());
    EXPECT_EQ(std::string(requests[requests.Size() - 1]["GUID"].GetString()), guid);
    guids.push_back(guid);
  }
  std::string again = ad->PlayRewardAd("code-1", false, "u1", "chest");
  // The arguments equal those of the first case, so the GUID cannot be derived from them.
  EXPECT_NE(again, guids[0]);
  EXPECT_NE(guids[0], guids[1]);
}

// The cases depend on their order: GetOtherInfo reads the "v" stored by the case before it, which
// survives because ClearJournal drops only the recorded calls. Prepare must reach no native
// function at all, hence its empty expectation.
TEST_F(GameAdTest, OtherCallsReachTheirNativeFunctions) {
  struct Case {
    std::function<void(GameAd&)> call;
    const char* function;
  };
  const Case cases[] = {
      {[](GameAd& a) { a.PlayBannerAd(); }, "CGOperateBanner"},
      {[](GameAd& a) { a.PlayInformationAd(); }, "CGOperateInformation"},
      {[](GameAd& a) { a.PlayInteractionAd(); }, "CGOperateInteraction"},
      {[](GameAd& a) { a.SetOtherInfo("k", "v"); }, "CGameAdSetOtherInfo"},
      {[](GameAd& a) { EXPECT_EQ(a.GetOtherInfo("k"), "v"); }, "CGameAdGetOtherInfo"},
      {[](GameAd& a) { a.Prepare(); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function ? c.function : "Prepare");
    ClearJournal();
    c.call(*ad);
    std::vector<std::string> expected;
    if (c.function) expected.push_back(c.function);
    EXPECT_EQ(JournalFunctions(), expected);
  }
}

TEST_F(GameAdTest, ASplashCodeIsStoredOnlyWhenItChanges) {
  std::vector<std::string> finished;
  ad->SetDidGameSplashFinishedCallback([&](std::optional<Error> e) { finished.push_back(Describe(e)); });
  EXPECT_FALSE(engine::Prefs::HasKey("splash_code"));
  ad->PlaySplashAd("splash-1");
  EXPECT_EQ(engine::Prefs::GetString("splash_code"), "splash-1");
  EXPECT_EQ(WrittenPairs(), std::vector<std::string>{"VideoCode=splash-1"});
  EXPECT_EQ(JournalFunctions().back(), "CGOperateSplash");

  // The same code leaves the preference file untouched: every write replaces
  // the file, so its identity would change.
  const std::filesystem::path prefsFile = engine_->deviceDir() / "prefs.json";
  const auto identity = [&] {
    struct stat info{};
    EXPECT_EQ(::stat(prefsFile.c_str(), &info), 0);
    // A replaced file is a new one with another inode number, so an equal number means that
    // nothing was written.
    return info.st_ino;
  };
  const auto before = identity();
  ad->PlaySplashAd("splash-1");
  EXPECT_EQ(identity(), before);
  EXPECT_EQ(engine::Prefs::GetString("splash_code"), "splash-1");
  ad->PlaySplashAd("splash-2");
  EXPECT_EQ(engine::Prefs::GetString("splash_code"), "splash-2");
  Deliver();
  // All three plays finish without an error, including the repeated one: an unchanged code skips
  // the write but still shows the splash.
  EXPECT_EQ(finished, (std::vector<std::string>{"absent", "absent", "absent"}));
}

TEST_F(GameAdTest, ReplacingTheObjectRedirectsAPendingFinish) {
  std::vector<std::string> handled;
  ad->SetDidGameRewardFinishedCallback([&](std::optional<Error>) { handled.push_back("old"); });
  VCONTROL(vantcore_control_set_ad_outcome)("CGPlayRewardAd", 0, nullptr);  // the advertisement hangs
  // With the outcome set above, no finish arrives by itself, so the one fired below is the only
  // event to be handled.
  ad->PlayRewardAd("code-1", false, "u1", "chest");
  auto replacement = std::make_shared<GameAd>();
  replacement->SetDidGameRewardFinishedCallback(
      [&](std::optional<Error> e) { handled.push_back("new " + Describe(e)); });
  SDKCenter::SetGameAd(replacement);
  EXPECT_EQ(SDKCenter::GetGameAd(), replacement.get());
  Fire("CGameRewardFinished", 0, 0, "closed early");
  Deliver();
  // The old object's handler must stay silent although its play call started the advertisement.
  // The non-empty text makes this finish an error with code -5003.
  EXPECT_EQ(handled, std::vector<std::string>{"new domain -5000 code -5003 native 0 description \"closed early\""});
}

TEST_F(GameAdTest, ClicksReachTheirHandlers) {
  std::vector<std::string> clicks;
  ad->DidGameBannerAdClickCallback([&] { clicks.push_back("banner"); });
  ad->DidGameInfomationAdClickCallback([&] { clicks.push_back("information"); });
  ad->DidGameInteractionAdClickCallback([&] { clicks.push_back("interaction"); });
  // Fired in a different order from the registrations above, so the result shows that delivery
  // follows the events.
  Fire("CGameInteractionAdClick");
  Fire("CGameBannerAdClick");
  Fire("CGameInfomationAdClick");
  Deliver();
  EXPECT_EQ(clicks, (std::vector<std::string>{"interaction", "banner", "information"}));
}

}  // namespace
}  // namespace sdk_test
