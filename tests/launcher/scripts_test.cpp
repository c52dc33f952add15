// Scripts on the whole API, as start-up gives it to them: the registry and
// its managers, and the life-cycle notifications of the game manager.
#include "EngineTest.h"
#include "LuaGlobals.h"
#include "TestArchives.h"
#include "core/InstanceManager.h"
#include "engine/Application.h"
#include "launcher/GameManager.h"
#include "launcher/LuaApi.h"
#include "lua/LuaManager.h"
#include "luabind/LuaState.h"
#include "resources/FileUtils.h"

using namespace TarnCore;

namespace {

class ScriptsTest : public tarn_test::EngineTest {
 protected:
  // files: (name relative to the package's pkg folder, content).
  void Package(const tarn_test::ZipEntries& files) { tarn_test::WritePackage(engine_->deviceDir().string(), files); }
  // The Lua host with the whole API, the package as its search root.
  LuaManager* Host() {
    FileUtils::Instance().AddSearchPath(engine::Application::StreamingAssetsPath() + "/pkg", false);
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
  InstanceManager::AddManager<GameManager>(InstanceManager::GameName);
  lua->InitStart();
  Frame();
  engine_->SetApplicationPaused(true);
  engine_->SetApplicationPaused(false);
  engine_->SimulateLowMemory();
  Frame();
  EXPECT_EQ(Global(lua, "events"), "pause:true pause:false low ");
}

TEST_F(ScriptsTest, ScriptsReachTheManagerAndTheRegistryThroughTheApi) {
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
  EXPECT_EQ(Global(lua, "answer"), "42");
  EXPECT_EQ(Global(lua, "has"), "true");
  EXPECT_EQ(Global(lua, "fnType"), "function");
  EXPECT_EQ(Global(lua, "same"), "true");
  EXPECT_TRUE(log_.Contains("from lua "));
  lua->lua()->DoString("value = tostring(InstanceManager.Lua) ~= nil and InstanceManager.LuaName", "t");
  EXPECT_EQ(Global(lua, "value"), "LuaManager");
}

}  // namespace
