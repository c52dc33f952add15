// Script bytes from a release or a script's loadstring: the host compiles
// them as source text only. Whatever loads was text (a precompiled chunk,
// valid or damaged, never loads), and nothing crashes the compiler.
#include <cstddef>
#include <cstdint>

#include <lua.hpp>

#include "FuzzSupport.h"
#include "luabind/TextChunks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lua_State* L = [] {
    lua_State* state = luaL_newstate();
    luaL_openlibs(state);
    return state;
  }();
  const auto text = tarn_fuzz::Text(data, size);
  const int rc = luabind::LoadTextChunk(L, text.data(), text.size(), "@Lua/Main.lua");
  // LuaJIT takes bytecode (ESC first, or after a "#" line) only in binary mode.
  size_t start = 0;
  if (size > 3 && data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf) start = 3;
  if (start < size && data[start] == '#') {
    while (start < size && data[start] != '\n' && data[start] != '\r') ++start;
    if (start < size) {
      const uint8_t eol = data[start++];
      if (start < size && (data[start] == '\n' || data[start] == '\r') && data[start] != eol) ++start;
    }
  }
  if (rc == 0 && start < size && data[start] == 0x1b) __builtin_trap();
  lua_settop(L, 0);
  return 0;
}
