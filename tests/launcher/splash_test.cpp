// The splash advertisement at start-up, played through the real native
// library: the launcher starts when the splash finishes, whatever it reports.
#include "CenterFixture.h"
#include "engine/Prefs.h"
#include "engine/SceneObject.h"
#include "launcher/GameMain.h"

namespace sdk_test {
namespace {

class SplashStartupTest : public SdkTest {
 protected:
  TarnGame::GameMain* Boot() {
    return engine::SceneObject::Create("Main")->AddComponent<TarnGame::GameMain>();
  }
};

TEST_F(SplashStartupTest, ANonEmptySplashCodeStartsTheLauncherFromTheSplashFinish) {
  engine::Prefs::SetString("splash_code", "splash-7");
  VCONTROL(vantcore_control_set_ad_outcome)("CGOperateSplash", 0, nullptr);
  TarnGame::GameMain* main = Boot();
  EXPECT_FALSE(main->gameStarted());
  Flush();
  Frames(3);
  EXPECT_FALSE(main->gameStarted()) << "started before the splash finished";
  rapidjson::Document requests = Json(VCONTROL(vantcore_control_ad_requests)());
  ASSERT_EQ(requests.Size(), 1u);
  EXPECT_STREQ(requests[0]["function"].GetString(), "CGOperateSplash");
  EXPECT_STREQ(requests[0]["VideoCode"].GetString(), "splash-7");
  // Whatever the splash reports, the launcher starts.
  Fire("CGameSplashFinished", 0, 0, "no fill");
  Deliver();
  EXPECT_TRUE(main->gameStarted());
}

TEST_F(SplashStartupTest, AnEmptySplashCodeStartsAtOnceWithoutAnAdvertisement) {
  TarnGame::GameMain* main = Boot();
  EXPECT_TRUE(main->gameStarted());
  EXPECT_EQ(VCONTROL(vantcore_control_call_count)("CGOperateSplash"), 0);
}

TEST_F(SplashStartupTest, StartUpMakesTheSdkRegistrySoEveryServiceHearsFromTheLibrary) {
  Boot();
  // Before any script asks for a service, each has registered its
  // callbacks: the library can deliver them.
  for (const char* callback : {"CAccountDidLoginFinished", "CGameSplashFinished", "CGameVoiceDidJoinRoom"})
    EXPECT_EQ(VCONTROL(vantcore_control_fire)(callback, 0, 0, "", nullptr), 1) << callback;
  Deliver();
}

}  // namespace
}  // namespace sdk_test
