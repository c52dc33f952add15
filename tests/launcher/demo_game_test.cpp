// The demo game (examples/demo/game) played in this process, frame by frame,
// against the development server: its package installed on a device, the
// start-up and the launcher to "LaunchOk" (the configuration answer with
// the game server in it, the first-start files, the check, the launch
// steps), then the lobby checked line by line: the database's hero, the signed-in player,
// the portrait's size, the release notice fetched over HTTP, the game
// server's echo of the hello; a duel from the button and one from a touch
// on the cup, with the numbers the reproducible generator gives for the
// player's seed, and the dice's rattle.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ResourceTestSupport.h"
#include "core/InstanceManager.h"
#include "engine/Input.h"
#include "engine/SceneObject.h"
#include "engine/Scenes.h"
#include "gameplay/SoundManager.h"
#include "hotupdate/UrlManager.h"
#include "launcher/DownloadView.h"
#include "launcher/GameMain.h"
#include "lua/RandomUtil.h"
#include "release/DevServer.h"
#include "release/Packer.h"
#include "uitk/Root.h"
#include "uitk/TextScreen.h"

namespace {

namespace fs = std::filesystem;
using TarnCore::RandomUtil;

const fs::path kGame = fs::path(TARN_SOURCE_DIR) / "examples" / "demo" / "game";

class DemoGameTest : public tarn_test::ResourceTest {
 protected:
  // The game quits before its server stops, as it does in front of a real one.
  ~DemoGameTest() override {
    engine_.reset();
    server_.reset();
  }

  // Frames, with a little real time for the servers between them, until
  // done() or ten seconds.
  bool FramesUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  bool Shows(const std::string& text) { return uitk::RenderScreen().find(text) != std::string::npos; }

  // The package installed and its release served; the start-up and the
  // launcher, to the game's launch.
  void Launch() {
    ASSERT_TRUE(TarnRelease::Pack({.project = kGame, .out = Device("out")}).ok());
    fs::copy_file(Device("out/base.apk"), Device("base.apk"));
    server_ = std::make_unique<TarnRelease::DevServer>(
        TarnRelease::ServeOptions{.root = Device("out"), .port = 0, .keepAliveSeconds = 1});
    const std::string origin = "http://127.0.0.1:" + std::to_string(server_->port());
    ASSERT_TRUE(TarnCore::UrlManager::SetConfigurationService(origin));
    ASSERT_TRUE(TarnCore::UrlManager::SetHotUpdateOrigin(origin));
    engine::Scenes::Add("Main", [] { engine::SceneObject::Create("Main")->AddComponent<TarnGame::GameMain>(); });
    engine::Scenes::Add("Game", [] { engine::SceneObject::Create("GameScene"); });
    engine::Scenes::Load(0);
    ASSERT_TRUE(FramesUntil([] {
      return TarnCore::DownloadView::StartupLaunch().state == TarnCore::DownloadView::LaunchOutcome::State::Launched;
    })) << uitk::RenderScreen();
  }

  std::unique_ptr<TarnRelease::DevServer> server_;
};

TEST_F(DemoGameTest, TheLobbyShowsWhatEachSubsystemBroughtAndADuelRollsTheSameOnEveryDevice) {
  Launch();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(FramesUntil([&] { return Shows("welcomed Tarn Player") && !Shows("News: loading"); }))
      << uitk::RenderScreen();
  for (const char* line : {"Txt_Title: Dice Duel\n", "Txt_News: News: Dice Duel 1: the first season\n",
                           "Txt_Player: Player: Tarn Player (id 10001)\n",
                           "Txt_Hero: Hero: Knight the Steadfast, attack 12, defence 8\n",
                           "Txt_Portrait: Portrait: 32x32\n", "Txt_Server: Game server: welcomed Tarn Player\n",
                           "Pro_Wins: [--------------------] 0/5\n", "[Roll] (Btn_Roll)\n"})
    EXPECT_TRUE(Shows(line)) << line << "\n" << uitk::RenderScreen();
  TarnCore::SoundManager* sound = InstanceManager::Sound();
  ASSERT_NE(sound->backgroundPlayer(), nullptr);
  EXPECT_EQ(sound->backgroundName(), "sound/lobby");

  // The dice the seed of player 10001 gives, drawn here in C++ from the
  // same (process-wide) generator, which is then put back where the lobby
  // seeded it.
  const uint64_t seeded[] = {RandomUtil::GetZ1(), RandomUtil::GetZ2(), RandomUtil::GetZ3(), RandomUtil::GetZ4()};
  EXPECT_EQ(std::vector<uint64_t>(seeded, seeded + 4), (std::vector<uint64_t>{10003, 10009, 10017, 10129}));
  std::vector<int> throws;
  for (int i = 0; i < 4; ++i) throws.push_back(RandomUtil::GetRandom(6) + 1);
  RandomUtil::SetStartSeed(seeded[0], seeded[1], seeded[2], seeded[3]);
  auto duel = [&](int n, int mine, int theirs) {
    const char* outcome = mine > theirs ? "win" : mine < theirs ? "loss" : "tie";
    return "Duel " + std::to_string(n) + ": You " + std::to_string(mine) + " : " + std::to_string(theirs) +
           " Rival, " + outcome;
  };

  ASSERT_TRUE(uitk::Root::Instance().ClickButton("Roll"));
  EXPECT_TRUE(Shows(duel(1, throws[0], throws[1]))) << uitk::RenderScreen();
  EXPECT_EQ(sound->activeEffectCount(), 1u) << "the dice's rattle";
  ASSERT_TRUE(FramesUntil([&] { return Shows("saw your " + std::to_string(throws[0])); })) << uitk::RenderScreen();

  // A finger put down on the cup, in the table's touch panel; one on the
  // felt beside it throws nothing.
  engine::Input::SetTouches({{0, {100, 400}, {}, engine::TouchPhase::Began}});
  Frame();
  engine::Input::SetTouches({{0, {100, 400}, {}, engine::TouchPhase::Ended}});
  Frame();
  EXPECT_FALSE(Shows("Duel 2")) << uitk::RenderScreen();
  engine::Input::SetTouches({{1, {375, 567}, {}, engine::TouchPhase::Began}});
  Frame();
  EXPECT_TRUE(Shows(duel(2, throws[2], throws[3]))) << uitk::RenderScreen();
  const int wins = (throws[0] > throws[1]) + (throws[2] > throws[3]);
  EXPECT_TRUE(Shows("] " + std::to_string(wins) + "/5")) << uitk::RenderScreen();
  for (const auto& line : log_.lines())
    EXPECT_NE(line.type, engine::LogType::Error) << line.text;
}

}  // namespace
