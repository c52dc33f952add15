// Reading a script's global from a test: its text, "true"/"false", "nil" when
// unset, or its type name for values with no text form; and the message of
// the error a chunk raises.
#pragma once

#include <string>

#include <lua.hpp>

#include "luabind/LuaException.h"
#include "luabind/LuaState.h"

namespace tarn_test {

inline std::string GlobalText(lua_State* L, const char* name) {
  lua_getglobal(L, name);
  std::string s = lua_isnil(L, -1) ? "nil" : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                   : lua_tostring(L, -1)          ? lua_tostring(L, -1)
                                                                  : luaL_typename(L, -1);
  lua_pop(L, 1);
  return s;
}

// The message of the Lua error code raises; "(no error)" when it runs.
inline std::string LuaErrorOf(luabind::LuaState& state, const std::string& code) {
  try {
    state.DoString(code, "test.lua");
  } catch (const luabind::LuaException& e) {
    return e.message();
  }
  return "(no error)";
}

}  // namespace tarn_test
