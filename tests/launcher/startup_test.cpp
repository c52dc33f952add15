// The start-up sequence and the game manager's forwarding of life-cycle
// events to real scripts.
#include <cmath>

#include <lua.hpp>

#include "EngineTest.h"
#include "core/Event.h"
#include "core/InstanceManager.h"
#include "core/LoomManager.h"
#include "core/Runloop.h"
#include "engine/Application.h"
#include "engine/Input.h"
#include "engine/Prefs.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "launcher/GameMain.h"
#include "launcher/GameManager.h"
#include "lua/LuaManager.h"
#include "luabind/LuaState.h"
#include "uitk/Root.h"

using namespace TarnCore;
using TarnGame::GameMain;

namespace {
class StartupTest : public tarn_test::EngineTest {
 protected:
  GameMain* Boot() { return engine::SceneObject::Create("Main")->AddComponent<GameMain>(); }
};
}  // namespace

TEST_F(StartupTest, SetsTheSwitchesAndCreatesTheManagersInOrder) {
  engine::EngineLog::SetEnabled(true);
  auto* main = Boot();
  auto lines = log_.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().text, "Framework version is 190921");
  EXPECT_FALSE(engine::EngineLog::Enabled());
  EXPECT_EQ(engine::Screen::SleepTimeout(), engine::Screen::NeverSleep);
  EXPECT_EQ(engine::Application::TargetFrameRate(), 60);
  const char* names[] = {InstanceManager::RunloopName, InstanceManager::LoomName,  InstanceManager::LuaName,
                         InstanceManager::DebugName,   InstanceManager::GameName,  InstanceManager::LevelName,
                         InstanceManager::RecycleName, InstanceManager::SoundName};
  for (auto* name : names) EXPECT_TRUE(InstanceManager::ContainManager(name)) << name;
  // Components keep creation order: the run loop first of all managers.
  auto& components = InstanceManager::HostObject()->components();
  ASSERT_GE(components.size(), 5u);
  EXPECT_NE(dynamic_cast<Runloop*>(components[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<LoomManager*>(components[1].get()), nullptr);
  EXPECT_NE(dynamic_cast<LuaManager*>(components[2].get()), nullptr);
  EXPECT_NE(InstanceManager::Lua()->lua(), nullptr);
  EXPECT_TRUE(main->gameStarted());  // no splash code: at once
  // The UI is laid out for 750 x 1334, scaled so that all of it shows.
  auto& root = uitk::Root::Instance();
  EXPECT_TRUE(std::abs(root.rootWidth() - 750) < 0.5f || std::abs(root.rootHeight() - 1334) < 0.5f)
      << root.rootWidth() << " x " << root.rootHeight();
  EXPECT_GE(root.rootWidth(), 749.5f);
  EXPECT_GE(root.rootHeight(), 1333.5f);
}

TEST_F(StartupTest, ASplashCodeDefersTheLauncherToTheSplashFinishedCallback) {
  engine::Prefs::SetString("splash_code", "ad-42");
  std::string played;
  std::function<void()> finish;
  GameMain::SetSplashPlayer([&](const std::string& code, std::function<void()> onFinished) {
    played = code;
    finish = std::move(onFinished);
  });
  auto* main = Boot();
  EXPECT_EQ(played, "ad-42");
  EXPECT_FALSE(main->gameStarted());
  Frames(3);
  EXPECT_FALSE(main->gameStarted());
  finish();
  EXPECT_TRUE(main->gameStarted());
}

namespace {
class GameManagerTest : public tarn_test::EngineTest {
 protected:
  GameManagerTest() {
    InstanceManager::Game();
    lua = InstanceManager::Lua();
    lua->lua()->DoString(R"(
      calls = {}
      function note(s) calls[#calls + 1] = s end
      function OnBackEvent() note("back") end
      function OnApplicationPause(p) note("pause:" .. tostring(p)) end
      function OnApplicationQuit() note("quit") end
      function OnLowMemoryWarning() note("lowmem") end
    )", "test");
  }
  std::string Calls() {
    auto r = lua->lua()->L();
    lua->lua()->DoString("joined = table.concat(calls, ',')", "join");
    lua_getglobal(r, "joined");
    std::string s = lua_tostring(r, -1);
    lua_pop(r, 1);
    return s;
  }
  LuaManager* lua;
};
}  // namespace

TEST_F(GameManagerTest, TheBackKeyCallsTheScriptOncePerPress) {
  Frame();
  engine::Input::PressKey(engine::KeyCode::Escape);
  Frames(5);
  engine::Input::ReleaseKey(engine::KeyCode::Escape);
  Frame();
  engine::Input::PressKey(engine::KeyCode::Escape);
  Frame();
  EXPECT_EQ(Calls(), "back,back");
}

TEST_F(GameManagerTest, PauseQuitAndLowMemoryReachTheScripts) {
  Frame();
  engine_->SetApplicationPaused(true);
  engine_->SetApplicationPaused(false);
  engine_->SimulateLowMemory();
  engine_->Quit();
  EXPECT_EQ(Calls(), "pause:true,pause:false,lowmem,quit");
  EXPECT_TRUE(log_.Contains("OnApplicationPause"));
  EXPECT_TRUE(log_.Contains("OnApplicationQuit"));
}

TEST_F(GameManagerTest, AScriptErrorInTheBackEventDelaysTheBusDrainByOneFrame) {
  struct Probe : Reflected<Probe> {
    int hits = 0;
    static void RegisterMethods(MethodTable<Probe>& t) { t.Add("Hit", &Probe::Hit); }
    void Hit() { hits++; }
  };
  auto probe = std::make_shared<Probe>();
  Event::registerOut("ping", probe, "Hit");
  lua->lua()->DoString("function OnBackEvent() error('back failed') end", "t");
  Frame();
  Event::fireOut("ping", {});
  engine::Input::PressKey(engine::KeyCode::Escape);
  Frame();
  EXPECT_EQ(probe->hits, 0);
  EXPECT_TRUE(log_.Contains("back failed"));
  Frame();
  EXPECT_EQ(probe->hits, 1);
}

TEST_F(GameManagerTest, MissingScriptFunctionsAreSkipped) {
  lua->lua()->DoString("OnBackEvent = nil OnApplicationPause = nil", "t");
  Frame();
  engine::Input::PressKey(engine::KeyCode::Escape);
  Frame();
  engine_->SetApplicationPaused(true);
  EXPECT_EQ(Calls(), "");
  EXPECT_TRUE(log_.Contains("OnApplicationPause"));
}
