// Advertisements as the bridge plays them: parameters written as other-info
// just before the play call, finish callbacks that succeed, fail or never
// come as configured, the missing-code failure, preloads, and clicks.
#include "VantcoreTestSupport.h"

namespace vantcore_test {
namespace {

// Plays advertisements and checks both the callbacks in the inbox and the request log from
// vantcore_control_ad_requests. Parameters are set beforehand with CGameAdSetOtherInfo and stay in
// force over later calls until they are replaced, and each logged request keeps the values current
// when it was made. Since callbacks come on the library's thread, the tests flush before they
// compare the inbox, above all where nothing may arrive.
class AdvertisingTest : public VantcoreTest {
 protected:
  void SetUp() override {
    VantcoreTest::SetUp();
    RegisterAds();
  }

  // Sets all five parameters the request log is checked for. The values are texts throughout, so
  // the orientation is the word "false", not a boolean.
  void Describe(const char* code, const char* adWay) {
    VC(CGameAdSetOtherInfo)("GUID", "9b2f0c1e-0000-4000-8000-000000000001");
    VC(CGameAdSetOtherInfo)("VideoCode", code);
    VC(CGameAdSetOtherInfo)("VideoOrientation", "false");
    VC(CGameAdSetOtherInfo)("UserID", "u-1");
    VC(CGameAdSetOtherInfo)("AdWay", adWay);
  }
};

// The function name selects the outcome to configure and is compared with the log. The callback
// name must be spelled exactly as the recorder writes it.
struct Kind {
  const char* function;
  void (*play)();
  const char* callback;
};

TEST_F(AdvertisingTest, PlaysFinishOrFailAsConfigured) {
  const Kind kinds[] = {{"CGPlayRewardAd", VC(CGPlayRewardAd), "CGameRewardFinished"},
                        {"CGPlayFullScreenAd", VC(CGPlayFullScreenAd), "CGameFullSrceenFinished"},
                        {"CGOperateSplash", VC(CGOperateSplash), "CGameSplashFinished"}};
  struct Outcome {
    int32_t finish;
    const char* error;
    // The argument part of the expected line, appended to the callback name: "CGameRewardFinished"
    // and "(\"no fill\")" give the whole line. Null and empty error texts stay distinct.
    const char* delivered;  // nullptr: no callback at all
  };
  const Outcome outcomes[] = {{1, nullptr, "(null)"}, {1, "", "(\"\")"}, {1, "no fill", "(\"no fill\")"},
                              {0, nullptr, nullptr}};
  // Set once for all plays. With a null or empty VideoCode the reward play would report the
  // missing code instead of the configured error.
  Describe("code-7", "shop");
  for (const Kind& kind : kinds) {
    for (const Outcome& outcome : outcomes) {
      SCOPED_TRACE(std::string(kind.function) + " finish " + std::to_string(outcome.finish) + " " +
                   Quote(outcome.error));
      ASSERT_EQ(VC(vantcore_control_set_ad_outcome)(kind.function, outcome.finish, outcome.error), 1);
      Inbox::Get().Clear();
      kind.play();
      // Waiting for a callback that is not due would use up the whole time limit and then fail, so
      // that case relies on the flush alone.
      if (outcome.delivered) {
        ASSERT_TRUE(Inbox::Get().WaitFor(1));
      }
      Flush();
      std::vector<std::string> expected;
      if (outcome.delivered) expected.push_back(std::string(kind.callback) + outcome.delivered);
      EXPECT_EQ(Inbox::Get().Calls(), expected);
      rapidjson::Document requests = Parse(VC(vantcore_control_ad_requests)());
      // Clearing the inbox does not empty the request log, which grows with every play in these
      // loops; the last entry belongs to this one.
      const rapidjson::Value& last = requests[requests.Size() - 1];
      EXPECT_STREQ(last["function"].GetString(), kind.function);
      // Finished means that the callback was made, so it is true for "no fill" as well.
      EXPECT_EQ(last["finished"].GetBool(), outcome.delivered != nullptr);
    }
  }
  // A banner has no finish callback to configure, so the name is refused.
  EXPECT_EQ(VC(vantcore_control_set_ad_outcome)("CGOperateBanner", 1, nullptr), 0);
}

TEST_F(AdvertisingTest, AnAdvertisementWithoutCodeFails) {
  // The cast gives both list elements the same type; a bare nullptr beside a text would leave the
  // type of the list undeducible.
  for (const char* code : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(Quote(code));
    VC(CGameAdSetOtherInfo)("VideoCode", code);
    Inbox::Get().Clear();
    VC(CGPlayRewardAd)();
    ASSERT_TRUE(Inbox::Get().WaitFor(1));
    Flush();
    EXPECT_EQ(Inbox::Get().Calls(),
              std::vector<std::string>{std::string("CGameRewardFinished(\"") + VANTCORE_AD_MISSING_CODE + "\")"});
  }
}

TEST_F(AdvertisingTest, EveryCallRecordsTheParametersItWasGiven) {
  Describe("code-1", "chest");
  // A preload serves a single play: the first reward play is logged as preloaded, the second is
  // not.
  VC(CGPreLoadRewardAd)();
  VC(CGPlayRewardAd)();
  VC(CGPlayRewardAd)();  // the preload was used by the first play
  // Null takes the parameter away for the banner call only; the three requests already logged keep
  // "chest".
  VC(CGameAdSetOtherInfo)("AdWay", nullptr);
  VC(CGOperateBanner)();
  Flush();
  rapidjson::Document requests = Parse(VC(vantcore_control_ad_requests)());
  // Stops the test on a wrong size, because the loop below uses the same index for the four
  // expected entries.
  ASSERT_EQ(requests.Size(), 4u);
  struct Expected {
    const char* function;
    const char* adWay;
    bool preloaded;
  };
  const Expected expected[] = {{"CGPreLoadRewardAd", "chest", false},
                               {"CGPlayRewardAd", "chest", true},
                               {"CGPlayRewardAd", "chest", false},
                               {"CGOperateBanner", nullptr, false}};
  for (rapidjson::SizeType i = 0; i < requests.Size(); ++i) {
    SCOPED_TRACE(i);
    const rapidjson::Value& request = requests[i];
    EXPECT_STREQ(request["function"].GetString(), expected[i].function);
    EXPECT_STREQ(request["VideoCode"].GetString(), "code-1");
    EXPECT_STREQ(request["VideoOrientation"].GetString(), "false");
    EXPECT_STREQ(request["UserID"].GetString(), "u-1");
    EXPECT_STREQ(request["GUID"].GetString(), "9b2f0c1e-0000-4000-8000-000000000001");
    if (expected[i].adWay) {
      EXPECT_STREQ(request["AdWay"].GetString(), expected[i].adWay);
    } else {
      EXPECT_TRUE(request["AdWay"].IsNull());
    }
    EXPECT_EQ(request["preloaded"].GetBool(), expected[i].preloaded);
  }
  // Two reward plays finished; preloading and the banner call back nothing.
  EXPECT_EQ(Inbox::Get().Calls(), (std::vector<std::string>{"CGameRewardFinished(null)", "CGameRewardFinished(null)"}));
}

TEST_F(AdvertisingTest, PlacementsCallBackOnlyWhenClicked) {
  VC(CGOperateBanner)();
  VC(CGOperateInformation)();
  VC(CGOperateInteraction)();
  // Without this, the emptiness check could pass simply because a callback was still on its way.
  Flush();
  EXPECT_TRUE(Inbox::Get().Calls().empty());
  // Stands in for the user's click; the interaction callback carries no payload, so the codes and
  // texts are left at zero and null.
  VC(vantcore_control_fire)("CGameInteractionAdClick", 0, 0, nullptr, nullptr);
  ASSERT_TRUE(Inbox::Get().WaitFor(1));
  Flush();
  EXPECT_EQ(Inbox::Get().Calls(), std::vector<std::string>{"CGameInteractionAdClick()"});
}

}  // namespace
}  // namespace vantcore_test
