// Test support for the gameplay components: the bundle fixture (resources
// served from real .abx archives), and a Lua state with the gameplay API
// installed for the script callbacks the components call.
#pragma once

#include <memory>
#include <string>

#include "LuaGlobals.h"
#include "ResourceTestSupport.h"
#include "gameplay/GameplayLua.h"
#include "luabind/Binding.h"
#include "luabind/LuaRef.h"
#include "luabind/LuaState.h"

namespace tarn_test {

class GameplayTest : public BundleTest {
 protected:
  GameplayTest() {
    TarnCore::RegisterGameplayLua();
    lua_ = std::make_shared<luabind::LuaState>();
    luabind::Install(lua_->L());
  }

  void Run(const std::string& code) { lua_->DoString(code, "test.lua"); }
  // The function an expression evaluates to, held as the framework holds
  // script functions.
  std::shared_ptr<luabind::LuaRef> LuaFn(const std::string& expression) {
    Run("__fn = " + expression);
    lua_getglobal(lua_->L(), "__fn");
    auto ref = std::make_shared<luabind::LuaRef>(lua_, -1);
    lua_pop(lua_->L(), 1);
    Run("__fn = nil");
    return ref;
  }
  std::string Global(const char* name) { return GlobalText(lua_->L(), name); }

  std::shared_ptr<luabind::LuaState> lua_;
};

}  // namespace tarn_test
