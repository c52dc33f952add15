// The Lua module "pb" and its submodules, as the host opens them: each
// open function returns the module's table.
#pragma once

struct lua_State;

extern "C" {
int luaopen_pb(lua_State* L);
int luaopen_pb_slice(lua_State* L);
int luaopen_pb_buffer(lua_State* L);
int luaopen_pb_conv(lua_State* L);
int luaopen_pb_io(lua_State* L);
}
