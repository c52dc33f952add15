// Scripts on the whole API, as start-up gives it to them: the registry and
// its managers, the life-cycle notifications of the game manager, and a
// scene switch with the script's own callbacks.
#include "EngineTest.h"
#include "LuaGlobals.h"
#include "TestArchives.h"
#include "core/InstanceManager.h"
#include "core/Variant.h"
#include "engine/Application.h"
#include "engine/Scenes.h"
#include "launcher/GameManager.h"
#include "launcher/LuaApi.h"
#include "lua/LuaManager.h"
#include "luabind/LuaState.h"
#include "resources/FileUtils.h"

using namespace TarnCore;

namespace {

// Tests that need script files write them with Package, then call Host and run the scripts, whose
// results they read back from Lua globals as text. The engine and the captured log come from
// EngineTest.
class ScriptsTest : public tarn_test::EngineTest {
 protected:
  // files: (name relative to the package's pkg folder, content).
  void Package(const tarn_test::ZipEntries& files) { tarn_test::WritePackage(engine_->deviceDir().string(), files); }
  // The Lua host with the whole API, the package as its search root.
  LuaManager* Host() {
    // With this root a package file written as Lua/Main.lua is found under that same name.
    FileUtils::Instance().AddSearchPath(engine::Application::StreamingAssetsPath() + "/pkg", false);
    // The API is registered before any script of these tests can run, so InstanceManager and
    // TarnCore are there from its first line.
    RegisterLuaApi();
    return InstanceManager::Lua();
  }
  std::string Global(LuaManager* lua, const char* name) { return tarn_test::GlobalText(lua->lua()->L(), name); }
};

TEST_F(ScriptsTest, LifeCycleNotificationsReachScriptFunctions) {
  Package({{"Lua/Main.lua",
            "events = ''\n"
            "function Main() end\n"
            "function OnApplicationPause(p) events = events .. 'pause:' .. tostring(p) .. ' ' end\n"
            "function OnLowMemoryWarning() events = events .. 'low ' end\n"}});
  auto* lua = Host();
  // Host sets up only the Lua side; the game manager that passes the notifications on is added
  // here.
  InstanceManager::AddManager<GameManager>(InstanceManager::GameName);
  // Main.lua must have run before the first notification, since it defines both the handlers and
  // the string they append to.
  lua->InitStart();
  Frame();
  engine_->SetApplicationPaused(true);
  engine_->SetApplicationPaused(false);
  engine_->SimulateLowMemory();
  Frame();
  // Each handler appends its own trailing space, so the last one belongs to the expected text. The
  // single string proves order and count at once.
  EXPECT_EQ(Global(lua, "events"), "pause:true pause:false low ");
}

TEST_F(ScriptsTest, ScriptsReachTheManagerAndTheRegistryThroughTheApi) {
  // Arguments go into CallFunction as a table and results come back as one, so twice turns { 21 }
  // into r[1] = 42. Methods of the manager are called with a colon, ContainManager on the class
  // with a dot.
  Package({{"Lua/Main.lua",
            "function twice(x) return x * 2 end\n"
            "function Main()\n"
            "  local lua = InstanceManager.Lua\n"
            "  local r = lua:CallFunction('twice', { 21 })\n"
            "  answer = r[1]\n"
            "  has = tostring(InstanceManager.ContainManager(InstanceManager.LuaName))\n"
            "  fnType = type(lua:GetLuaFunction('twice'))\n"
            "  TarnCore.LogUtil.Log('from lua ' .. tostring(lua))\n"
            "  same = tostring(lua == InstanceManager.Lua)\n"
            "end\n"}});
  auto* lua = Host();
  lua->InitStart();
  // No frame runs after InitStart, so Main has to have finished inside that call.
  EXPECT_EQ(Global(lua, "answer"), "42");
  EXPECT_EQ(Global(lua, "has"), "true");
  EXPECT_EQ(Global(lua, "fnType"), "function");
  // The script fetched the manager twice, and both values must compare equal in Lua.
  EXPECT_EQ(Global(lua, "same"), "true");
  EXPECT_TRUE(log_.Contains("from lua "));
  // In Lua, "and" yields its right operand when the left one is true, so value becomes LuaName
  // itself and not a boolean.
  lua->lua()->DoString("value = tostring(InstanceManager.Lua) ~= nil and InstanceManager.LuaName", "t");
  EXPECT_EQ(Global(lua, "value"), "LuaManager");
}

TEST_F(ScriptsTest, AScriptSwitchesScenesWithItsOwnCallbacksWhichAreReleasedWhenDoneOrReplaced) {
  // Order matters: Main takes index 0 and Game index 1, the level the script loads.
  engine::Scenes::Add("Main", [] {});
  engine::Scenes::Add("Game", [] {});
  auto* lua = Host();
  // The two tables have weak keys, so they count callbacks without keeping them alive: after a
  // collection, whatever is left is still held elsewhere. The second LoadLevel comes before any
  // frame and replaces the callbacks of the first. One call passes a plain function for progress,
  // the other wraps it in UpdateProgressCall, so both forms are covered.
  lua->lua()->DoString(R"(
    events = {}
    local function Count(t) local n = 0 for _ in pairs(t) do n = n + 1 end return n end
    local replaced = setmetatable({}, {__mode = 'k'})
    local current = setmetatable({}, {__mode = 'k'})
    local function Track(t, f) t[f] = true return f end
    local level = InstanceManager.Level
    level:LoadLevel(1, Track(replaced, function(p) events[#events + 1] = 'old ' .. p end),
                    Track(replaced, function() events[#events + 1] = 'old done' end))
    level:LoadLevel(1, TarnCore.LevelManager.UpdateProgressCall(Track(current, function(p)
                      events[#events + 1] = tostring(p)
                      if p == 50 then error('progress handler failed') end
                    end)),
                    Track(current, function()
                      events[#events + 1] = 'done in ' .. level:GetSceneName() .. ' ' .. level.currentMapID
                    end))
    collectgarbage('collect')
    replacedLeft = Count(replaced)
    function Report() collectgarbage('collect') currentLeft = Count(current) return table.concat(events, ', ') end
  )", "switch");
  lua_State* L = lua->lua()->L();
  // Read before any frame runs, so the old callbacks must be let go at the replacement and not
  // when the load ends.
  EXPECT_EQ(tarn_test::GlobalText(L, "replacedLeft"), "0");
  Frames(4);
  EXPECT_TRUE(log_.Contains("progress handler failed"));  // reported by the frame loop; the load went on
  auto report = lua->CallFunction("Report");
  ASSERT_TRUE(report.has_value());
  // The handler records 50 before it raises its error, and 75 still follows. No entry starts with
  // "old", so the replaced callbacks never ran. The last entry joins the scene name Game and the
  // map id 1.
  EXPECT_EQ((*report)[0], TarnCore::Variant("50, 75, done in Game 1"));
  // Report sets currentLeft after its own collection, so this is meaningful only after the call
  // above.
  EXPECT_EQ(tarn_test::GlobalText(L, "currentLeft"), "0");
}

}  // namespace
