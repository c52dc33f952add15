// The "protobuf.c" Lua library: the low-level functions a game's
// protobuf.lua wrapper drives (type environments loaded from descriptor
// sets, readers and writers of messages, positional patterns, enums, the
// one-pass decode and its errors). Handles are light userdata; the only
// owner that Lua collects is the object _gc gives.
#pragma once

struct lua_State;

// Also sets the global table "protobuf" with field "c", as the wrapper's
// module "protobuf" expects.
extern "C" int luaopen_protobuf_c(lua_State* L);
