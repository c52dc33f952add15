// pb.io: whole-file binary reads and writes for scripts that load
// descriptor sets or dump encoded messages. Failures return nil and a message.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "luaproto/PbInternal.h"
#include "luaproto/PbLua.h"

namespace luaproto {

namespace {

int Failure(lua_State* L, const char* what, const char* name) {
  lua_pushnil(L);
  lua_pushfstring(L, "%s%s%s: %s", what, name ? " " : "", name ? name : "", std::strerror(errno));
  return 2;
}

int Read(lua_State* L) {
  const char* name = luaL_optstring(L, 1, nullptr);
  FILE* f = name ? std::fopen(name, "rb") : stdin;
  if (!f) return Failure(L, "cannot open", name);
  std::string data;
  char chunk[8192];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
  bool failed = std::ferror(f) != 0;
  if (name) std::fclose(f);
  if (failed) return Failure(L, "cannot read", name);
  lua_pushlstring(L, data.data(), data.size());
  return 1;
}

// Writes every argument from `from` on (strings, numbers, buffers, slices).
bool WriteAll(lua_State* L, FILE* f, int from) {
  for (int i = from, top = lua_gettop(L); i <= top; ++i) {
    const uint8_t* data;
    size_t size;
    if (lua_type(L, i) == LUA_TNUMBER) {
      const char* s = lua_tolstring(L, i, &size);
      data = reinterpret_cast<const uint8_t*>(s);
    } else {
      PbCheckData(L, i, data, size);
    }
    if (std::fwrite(data, 1, size, f) != size) return false;
  }
  return true;
}

int Write(lua_State* L) {
  if (!WriteAll(L, stdout, 1) || std::fflush(stdout) != 0) return Failure(L, "cannot write", "stdout");
  lua_pushboolean(L, 1);
  return 1;
}

int Dump(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  for (int i = 2, top = lua_gettop(L); i <= top; ++i) {  // a bad argument raises before the file is made
    const uint8_t* data;
    size_t size;
    if (lua_type(L, i) != LUA_TNUMBER) PbCheckData(L, i, data, size);
  }
  FILE* f = std::fopen(name, "wb");
  if (!f) return Failure(L, "cannot open", name);
  bool ok = WriteAll(L, f, 2);
  ok = std::fclose(f) == 0 && ok;
  if (!ok) return Failure(L, "cannot write", name);
  lua_pushboolean(L, 1);
  return 1;
}

const luaL_Reg kFunctions[] = {{"read", Read}, {"write", Write}, {"dump", Dump}, {nullptr, nullptr}};

}  // namespace

}  // namespace luaproto

extern "C" int luaopen_pb_io(lua_State* L) {
  lua_newtable(L);
  luaL_register(L, nullptr, luaproto::kFunctions);
  return 1;
}
