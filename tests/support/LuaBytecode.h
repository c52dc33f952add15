// Precompiled chunks for the tests of text-only loading: what LuaJIT's
// string.dump makes of a source, and the same with its instructions
// overwritten (bytes LuaJIT would run unverified, and crash on).
#pragma once

#include <lua.hpp>

#include <cstddef>
#include <string>

namespace tarn_test {

inline std::string LuaBytecode(const std::string& source, bool mutated = false) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  std::string dumped;
  if (luaL_loadstring(L, source.c_str()) == 0) {
    lua_getglobal(L, "string");
    lua_getfield(L, -1, "dump");
    lua_pushvalue(L, -3);
    if (lua_pcall(L, 1, 1, 0) == 0) dumped.assign(lua_tostring(L, -1), lua_objlen(L, -1));
  }
  lua_close(L);
  if (mutated)
    for (std::size_t i = dumped.size() / 2; i < dumped.size(); i += 3) dumped[i] = static_cast<char>(0xff - dumped[i]);
  return dumped;
}

}  // namespace tarn_test
