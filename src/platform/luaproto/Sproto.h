// The "sproto.core" Lua library: schema objects made from their binary
// form, encode and decode between Lua tables and the sproto wire format,
// the zero-packing pack and unpack, protocols, shared schema slots and
// defaults. Handles given to scripts are light userdata; the script's
// wrapper frees a schema with deleteproto.
#pragma once

struct lua_State;

extern "C" int luaopen_sproto_core(lua_State* L);
