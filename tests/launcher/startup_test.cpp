// The start-up sequence and the game manager's forwarding of life-cycle
// events to real scripts.
#include <cmath>

#include <lua.hpp>

#include "EngineTest.h"
#include "TestArchives.h"
#include "core/DebugManager.h"
#include "core/Event.h"
#include "core/InstanceManager.h"
#include "core/LoomManager.h"
#include "core/Runloop.h"
#include "engine/Application.h"
#include "engine/Input.h"
#include "engine/Prefs.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "gameplay/SoundManager.h"
#include "hotupdate/UrlManager.h"
#include "launcher/DownloadView.h"
#include "launcher/GameMain.h"
#include "launcher/GameManager.h"
#include "lua/LuaManager.h"
#include "lua/SQLite.h"
#include "luabind/LuaState.h"
#include "resources/FileUtils.h"
#include "resources/ResourceLoad.h"
#include "scenes/LevelManager.h"
#include "scenes/RecycleManager.h"
#include "uitk/Root.h"

// After lua/SQLite.h, whose constants the C interface's macros would hide.
#include <sqlite3.h>

using namespace TarnCore;
using TarnGame::GameMain;

namespace {
// Each test prepares what start-up reads, such as preferences, the package or the splash player,
// and then calls Boot.
class StartupTest : public tarn_test::EngineTest {
 protected:
  // Start-up runs within AddComponent: the tests look at its results without a frame in between.
  // Anything it should see must therefore be set before this call.
  GameMain* Boot() { return engine::SceneObject::Create("Main")->AddComponent<GameMain>(); }
};
}  // namespace

TEST_F(StartupTest, SetsTheSwitchesAndCreatesTheManagersInOrder) {
  // Logging is switched on first so that the check for it being off shows a change made by
  // start-up.
  engine::EngineLog::SetEnabled(true);
  auto* main = Boot();
  auto lines = log_.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().text, "Framework version is 190921");
  EXPECT_FALSE(engine::EngineLog::Enabled());
  EXPECT_EQ(engine::Screen::SleepTimeout(), engine::Screen::NeverSleep);
  EXPECT_EQ(engine::Application::TargetFrameRate(), 60);
  EXPECT_TRUE(ResourceLoad::EnableAssetBundle());
  // Components keep creation order: the run loop first of all managers;
  // the scene, recycling and sound managers after the game manager.
  auto& components = InstanceManager::HostObject()->components();
  // An ASSERT, because fixed positions are read next. A manager added to start-up changes this
  // count and perhaps the positions below.
  ASSERT_EQ(components.size(), 9u);
  EXPECT_NE(dynamic_cast<Runloop*>(components[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<LoomManager*>(components[1].get()), nullptr);
  EXPECT_NE(dynamic_cast<LuaManager*>(components[2].get()), nullptr);
  EXPECT_NE(dynamic_cast<DebugManager*>(components[3].get()), nullptr);
  EXPECT_NE(dynamic_cast<UrlManager*>(components[4].get()), nullptr);
  EXPECT_NE(dynamic_cast<GameManager*>(components[5].get()), nullptr);
  EXPECT_NE(dynamic_cast<LevelManager*>(components[6].get()), nullptr);
  EXPECT_NE(dynamic_cast<RecycleManager*>(components[7].get()), nullptr);
  EXPECT_NE(dynamic_cast<SoundManager*>(components[8].get()), nullptr);
  // The Lua state already exists although no script has been started in it.
  EXPECT_NE(InstanceManager::Lua()->lua(), nullptr);
  EXPECT_FALSE(InstanceManager::Lua()->started()) << "no script runs at start-up";
  // No splash code: the launcher on the start-up object runs at once,
  // beginning with the configuration exchange.
  ASSERT_TRUE(main->gameStarted());
  ASSERT_NE(main->launcher(), nullptr);
  EXPECT_EQ(main->launcher()->sceneObject(), main->sceneObject());
  EXPECT_TRUE(DownloadView::EnableGM());
  EXPECT_EQ(main->launcher()->stage(), DownloadView::Stage::Configuration);
  // The UI is laid out for 750 x 1334, scaled so that all of it shows.
  auto& root = uitk::Root::Instance();
  // One side must match the design size and the other may be larger. On a 1500 x 1334 screen, for
  // example, the scale is the smaller of 2 and 1, which gives a root of 1500 x 1334. Half a unit
  // allows for rounding.
  EXPECT_TRUE(std::abs(root.rootWidth() - 750) < 0.5f || std::abs(root.rootHeight() - 1334) < 0.5f)
      << root.rootWidth() << " x " << root.rootHeight();
  // Neither side may fall short, which rules out a scale that fills the screen by cropping the
  // layout.
  EXPECT_GE(root.rootWidth(), 749.5f);
  EXPECT_GE(root.rootHeight(), 1333.5f);
}

TEST_F(StartupTest, OnlyTheTwoUpdatedGameKeysTurnTheUpdateCheckOn) {
  // The near misses differ by a last digit, a space at either end or a trailing newline, so the
  // key has to match exactly, without trimming.
  const std::pair<const char*, bool> cases[] = {
      {"110_110_1_1", true},   {"210_210_1_1", true},  {"110_110_1_2", false}, {" 110_110_1_1", false},
      {"210_210_1_1 ", false}, {"110_110_1_1\n", false}, {"", false},
  };
  for (const auto& [key, enabled] : cases) {
    SCOPED_TRACE(std::string("\"") + key + "\"");
    // The old engine is destroyed before the next is built. Assigning the new one directly would
    // construct it while the old one still existed.
    engine_.reset();
    engine_ = std::make_unique<engine::Engine>();
    std::string config = R"({"gameKey":")";
    // A raw newline is not allowed inside a JSON string, so it is written as a backslash and an n,
    // which the parser turns back into one character.
    for (char c : std::string(key)) config += c == '\n' ? std::string("\\n") : std::string(1, c);
    // The closing quote and brace are added here, giving {"gameKey":"110_110_1_1"} for the first
    // case. The archive must be in place before Boot reads it.
    tarn_test::WriteZip((engine_->deviceDir() / "base.apk").string(), {{"assets/gameconfig.json", config + "\"}"}});
    // The flag starts out as the opposite of the expected value, so start-up has to write it in
    // both directions and a value left by the previous case cannot pass.
    DownloadView::SetEnableUpdate(!enabled);
    Boot();
    // The key must come back unchanged, spaces and newline included; otherwise the near misses
    // would test a different string.
    EXPECT_EQ(InstanceManager::Url()->GetGameKey(), key);
    EXPECT_EQ(DownloadView::EnableUpdate(), enabled);
  }
}
TEST_F(StartupTest, ASplashCodeDefersTheLauncherToTheSplashFinishedCallback) {
  engine::Prefs::SetString("splash_code", "ad-42");
  std::string played;
  std::function<void()> finish;
  // This player only records the code and keeps the callback, so the test decides when the splash
  // ends. It has to be set before Boot, which plays the splash.
  GameMain::SetSplashPlayer([&](const std::string& code, std::function<void()> onFinished) {
    played = code;
    finish = std::move(onFinished);
  });
  auto* main = Boot();
  EXPECT_EQ(played, "ad-42");
  EXPECT_FALSE(main->gameStarted());
  // Passing frames alone must not start the launcher.
  Frames(3);
  EXPECT_FALSE(main->gameStarted());
  EXPECT_EQ(main->launcher(), nullptr);
  finish();
  EXPECT_TRUE(main->gameStarted());
  EXPECT_NE(main->launcher(), nullptr);
  finish();  // a splash that reports twice starts one launcher
  // Counting the components would reveal a second launcher, which launcher() alone would not show.
  EXPECT_EQ(main->sceneObject()->GetComponents<DownloadView>().size(), 1u);
}

namespace {
// It lives at namespace scope because lua_pushcfunction takes a plain function pointer, so the
// lambda passed to it cannot capture a local.
std::shared_ptr<SQLite> g_database;  // the one the script asks about

// The handlers are defined straight in the Lua state, with no package and no InitStart. Each one
// notes its event in the calls table, and a test may redefine a handler at any time before the
// event.
class GameManagerTest : public tarn_test::EngineTest {
 protected:
  GameManagerTest() {
    // Called for its effect: the game manager has to exist to forward events, and the returned
    // value is not needed.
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
  // Joins the notes in Lua and reads them back, so an empty list gives an empty string. The text
  // is copied before the pop, because Lua guarantees the pointer only while the value is on the
  // stack.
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
  // Holding the key for five frames must count as one press.
  Frames(5);
  // The release gets a frame of its own, so the next PressKey is seen as a new press.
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
  // Calls still runs Lua after Quit, so the state must outlive the quit notification.
  EXPECT_EQ(Calls(), "pause:true,pause:false,lowmem,quit");
  EXPECT_TRUE(log_.Contains("OnApplicationPause"));
  EXPECT_TRUE(log_.Contains("OnApplicationQuit"));
}

TEST_F(GameManagerTest, PauseAndResumePauseAndResumeTheDatabasesAfterTheScriptsHeard) {
  const std::string path = engine::Application::PersistentDataPath() + "/config.db";
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  // The file is made through the C interface and closed again, so SQLite::Create finds an existing
  // database to open.
  ASSERT_EQ(sqlite3_exec(raw, "create table t(a)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
  // Create is given a bare file name, which is found through this search path.
  FileUtils::Instance().AddSearchPath(engine::Application::PersistentDataPath(), true);
  g_database = SQLite::Create("config.db");
  ASSERT_TRUE(g_database && g_database->IsOpen());
  lua_State* L = lua->lua()->L();
  // What the database says while the script hears of the pause.
  lua_pushcfunction(L, [](lua_State* state) -> int {
    // Runs inside the pause handler, so g_database must be set whenever the script hears of a
    // pause in this test.
    lua_pushboolean(state, g_database->isPause());
    return 1;
  });
  lua_setglobal(L, "database_paused");
  // Replaces the handler from the fixture, so each note now pairs the pause argument with the
  // state of the database at that moment.
  lua->lua()->DoString("function OnApplicationPause(p) note(tostring(p) .. ':' .. tostring(database_paused())) end", "t");
  Frame();
  engine_->SetApplicationPaused(true);
  EXPECT_TRUE(g_database->isPause());
  engine_->SetApplicationPaused(false);
  EXPECT_FALSE(g_database->isPause());
  // On pause the script gets true while the database is still running, noted as true:false. On
  // resume it gets false while the database is still paused, noted as false:true.
  EXPECT_EQ(Calls(), "true:false,false:true");
  // The global would otherwise keep the database open beyond the engine of this test.
  g_database.reset();
}

TEST_F(GameManagerTest, AScriptErrorInTheBackEventDelaysTheBusDrainByOneFrame) {
  struct Probe : Reflected<Probe> {
    int hits = 0;
    // The bus calls Hit by its name, so the name added here must equal the one given to
    // registerOut.
    static void RegisterMethods(MethodTable<Probe>& t) { t.Add("Hit", &Probe::Hit); }
    void Hit() { hits++; }
  };
  auto probe = std::make_shared<Probe>();
  Event::registerOut("ping", probe, "Hit");
  lua->lua()->DoString("function OnBackEvent() error('back failed') end", "t");
  Frame();
  // The event is only queued here; a later frame delivers it.
  Event::fireOut("ping", {});
  engine::Input::PressKey(engine::KeyCode::Escape);
  Frame();
  // The back event is handled before the bus is drained, so its error ends the work of that frame
  // and the ping stays queued.
  EXPECT_EQ(probe->hits, 0);
  EXPECT_TRUE(log_.Contains("back failed"));
  // Escape is still held, which is no new press, so the failing handler is not called again and
  // the drain is reached.
  Frame();
  // Exactly one hit: the delayed event is neither lost nor delivered twice.
  EXPECT_EQ(probe->hits, 1);
}

TEST_F(GameManagerTest, MissingScriptFunctionsAreSkipped) {
  // Only these two handlers go; calls and note remain, so Calls still works.
  lua->lua()->DoString("OnBackEvent = nil OnApplicationPause = nil", "t");
  Frame();
  engine::Input::PressKey(engine::KeyCode::Escape);
  Frame();
  engine_->SetApplicationPaused(true);
  EXPECT_EQ(Calls(), "");
  // The log entry shows that the pause was handled even though no script function took it.
  EXPECT_TRUE(log_.Contains("OnApplicationPause"));
}
