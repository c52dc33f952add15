// The native Lua libraries of this build, linked as static archives built
// for the Lua 5.1 API (LuaJIT's), never against a second Lua library.
#include "luabind/Libraries.h"

#include <lua.hpp>

#include "luaproto/Pbc.h"
#include "luaproto/PbLua.h"
#include "luaproto/Sproto.h"

extern "C" {
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
int luaopen_lpeg(lua_State* L);
int luaopen_socket_core(lua_State* L);
}

namespace luabind {

namespace {
struct Library {
  const char* name;
  lua_CFunction open;  // null: not in this build
};

// "pb" (with its submodules), "sproto.core" and "protobuf.c" have no Debian
// package to link: they are ours (luaproto/).
const Library kLibraries[] = {
    {"pb", luaopen_pb},
    {"pb.slice", luaopen_pb_slice},
    {"pb.buffer", luaopen_pb_buffer},
    {"pb.conv", luaopen_pb_conv},
    {"pb.io", luaopen_pb_io},
    {"sproto.core", luaopen_sproto_core},
    {"protobuf.c", luaopen_protobuf_c},
    {"lpeg", luaopen_lpeg},
    {"bit", luaopen_bit},
    {"socket.core", luaopen_socket_core},
};
}  // namespace

bool HasNativeLibrary(const std::string& name) {
  for (const Library& lib : kLibraries)
    if (name == lib.name) return lib.open != nullptr;
  return name == "cjson" || name == "cjson.safe";
}

void OpenNativeLibraries(lua_State* L, const std::function<void(const std::string&)>& log) {
  int top = lua_gettop(L);
  for (const Library& lib : kLibraries) {
    if (!lib.open) {
      if (log) log(std::string("Lua library ") + lib.name + " is not in this build");
      continue;
    }
    lua_pushcfunction(L, lib.open);
    lua_pushstring(L, lib.name);
    lua_call(L, 1, 1);
    // A library that only returns its table (as socket.core does) would be
    // out of reach once the stack is emptied: require finds it by its name.
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    lua_getfield(L, -1, lib.name);
    if (lua_isnil(L, -1) && lua_istable(L, -4)) {
      lua_pushvalue(L, -4);
      lua_setfield(L, -3, lib.name);
    }
    lua_settop(L, top);
  }
  const Library json[] = {{"cjson", luaopen_cjson}, {"cjson.safe", luaopen_cjson_safe}};
  for (const Library& lib : json) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    lua_pushcfunction(L, lib.open);
    lua_pushstring(L, lib.name);
    lua_call(L, 1, 1);
    lua_setfield(L, -2, lib.name);
    lua_settop(L, top);
  }
}

}  // namespace luabind
