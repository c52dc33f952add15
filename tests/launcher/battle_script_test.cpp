// The example battle (tests/launcher/battle), a game project packed as a
// studio packs it: once launched, its script plays music and effects, gets
// the battle's touches and the hits its skill area counts, plays an attack
// with a completion and spins the hero in a UI window. Once in this process,
// frame by frame with touches, and once through the tarn program (tarn pack,
// then tarn run against a configuration service on loopback).
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include <thread>

#include <httplib.h>

#include "LuaGlobals.h"
#include "ResourceTestSupport.h"
#include "ServeOnLoopback.h"
#include "core/InstanceManager.h"
#include "engine/AudioPlayer.h"
#include "engine/Input.h"
#include "engine/Prefs.h"
#include "engine/SceneObject.h"
#include "gameplay/Ex3DHolder.h"
#include "gameplay/SoundManager.h"
#include "launcher/GameMain.h"
#include "lua/LuaManager.h"
#include "luabind/LuaState.h"
#include "release/Packer.h"
#include "uitk/Root.h"
#include "uitk/TextScreen.h"

namespace {

namespace fs = std::filesystem;

const fs::path kBattle = fs::path(TARN_SOURCE_DIR) / "tests" / "launcher" / "battle";

class BattleScriptTest : public tarn_test::ResourceTest {
 protected:
  // What the tarn program run with args prints; its exit status goes to
  // status_.
  std::string RunTarn(const std::string& args) {
    FILE* pipe = popen((std::string(TARN_PROGRAM) + " " + args + " 2>&1 </dev/null").c_str(), "r");
    if (!pipe) return "";
    std::ostringstream out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.write(buffer, static_cast<std::streamsize>(n));
    status_ = pclose(pipe);
    return out.str();
  }

  // The project packed, its application package installed on this device;
  // then the start-up object and what the launch does with the scripts
  // (Main, then LaunchOk), without the launcher's update before it (the
  // splash that would start it never ends).
  void Start() {
    const auto packed = TarnRelease::Pack({.project = kBattle, .out = Device("out")});
    ASSERT_TRUE(packed.ok());
    fs::copy_file(Device("out/base.apk"), Device("base.apk"));
    engine::Prefs::SetString("splash_code", "never");
    TarnGame::GameMain::SetSplashPlayer([](const std::string&, std::function<void()>) {});
    engine::SceneObject::Create("Main")->AddComponent<TarnGame::GameMain>();
    InstanceManager::Lua()->InitStart();
    InstanceManager::Lua()->CallFunction("LaunchOk");
  }
  std::string Battle(const char* field) {
    lua_State* L = InstanceManager::Lua()->lua()->L();
    luaL_dostring(L, (std::string("__v = battle.") + field).c_str());
    return tarn_test::GlobalText(L, "__v");
  }
  void Touch(engine::Vector2 at, engine::TouchPhase phase) {
    engine::Input::SetTouches({{0, at, {}, phase}});
    Frame();
  }
  int status_ = -1;
};

TEST_F(BattleScriptTest, TheScriptPlaysSoundGetsTouchesAndHitsAndSpinsItsAnimatedHero) {
  Start();
  TarnCore::SoundManager* sound = InstanceManager::Sound();
  ASSERT_NE(sound->backgroundPlayer(), nullptr);
  EXPECT_TRUE(sound->backgroundPlayer()->isPlaying());
  EXPECT_EQ(sound->backgroundName(), "sound/bgm");

  Frames(40);  // two thirds of a second
  EXPECT_EQ(Battle("hits"), "1") << "the unit standing in the skill's area";
  EXPECT_EQ(Battle("attacks"), "1") << "the first attack completed, once";
  EXPECT_EQ(Battle("swings"), "1") << "its clip event";
  EXPECT_EQ(Battle("effects"), "1");

  // The hero spins in the window: 2 degrees a frame from 180.
  auto* holder = dynamic_cast<TarnCore::Ex3DHolder*>(uitk::Root::Instance().shownWindows().at(0)->contentPane()->GetChild("Hero"));
  ASSERT_NE(holder, nullptr);
  ASSERT_TRUE(holder->Model);
  const float before = holder->ModelEulerAngles().y;
  Frames(5);
  EXPECT_NEAR(holder->ModelEulerAngles().y, before + 10, 1e-2f);
  const std::string screen = uitk::RenderScreen();
  EXPECT_NE(screen.find("holder: 3D Knight"), std::string::npos) << screen;
  EXPECT_NE(screen.find("hits 1  attacks 1"), std::string::npos) << screen;

  // A touch on the cell at the bottom left: an effect, an attack, and a
  // unit dropped into the skill's area, which counts it.
  const engine::Vector2 cell{200, 200};
  Touch(cell, engine::TouchPhase::Began);
  EXPECT_EQ(Battle("touches"), "1");
  EXPECT_EQ(Battle("effects"), "2");
  Touch(cell, engine::TouchPhase::Moved);
  Touch(cell, engine::TouchPhase::Ended);
  EXPECT_EQ(Battle("touches"), "3");
  Frames(40);
  EXPECT_EQ(Battle("hits"), "2");
  EXPECT_EQ(Battle("attacks"), "2");
  EXPECT_EQ(Battle("effects"), "3");
  EXPECT_EQ(sound->activeEffectCount(), 0u) << "every effect ended and gave its clip back";
  EXPECT_TRUE(sound->backgroundPlayer()->isPlaying());
}

// The same project through the program, as a studio packs and runs it: the
// launcher asks the configuration service, finds nothing to update (the
// game key asks no hot-update server) and launches it.
TEST_F(BattleScriptTest, TarnPackThenTarnRunRunsTheBattle) {
  const std::string pack = RunTarn("pack '" + kBattle.string() + "' --out '" + Device("cli") + "'");
  ASSERT_EQ(status_, 0) << pack;
  fs::create_directories(Device("phone"));
  fs::copy_file(Device("cli/base.apk"), Device("phone/base.apk"));
  httplib::Server config;
  config.Post("/game/config", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"code":1,"data":{}})", "application/json");
  });
  std::thread serving;
  const int port = tarn_test::ServeOnLoopback(config, serving);
  const std::string text = RunTarn("run --device '" + Device("phone") + "' --server http://127.0.0.1:" +
                                   std::to_string(port) + " --frames 150 --engine-log");
  config.stop();
  serving.join();
  EXPECT_EQ(status_, 0) << text;
  for (const char* line : {"battle: ready", "battle: hit unit 1, its hit 1", "battle: attack done 1",
                           "holder: 3D Knight", "hits 1  attacks 1  effects 1"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text.substr(0, 3000);
  EXPECT_EQ(text.find("[error]"), std::string::npos) << text.substr(0, 3000);
}

}  // namespace
