// What the Lua functions of "protobuf.c" share across their files: handle
// and data arguments, and the pattern and one-pass decode functions.
#pragma once

#include <cstddef>

#include <lua.hpp>

namespace luaproto::pbc {

// The handle at index; a missing or NULL one raises "userdata %d is nil".
void* CheckHandle(lua_State* L, int index);

// A data argument: a string, or a userdata followed by its length. Returns
// false (nothing raised) when the argument is neither.
bool ToData(lua_State* L, int index, const unsigned char*& data, size_t& size);

struct Pattern;
void DeletePattern(Pattern* pattern);

int PatternNew(lua_State* L);
int PatternDelete(lua_State* L);
int PatternSize(lua_State* L);
int PatternPack(lua_State* L);
int PatternUnpack(lua_State* L);
int DecodeInto(lua_State* L);

}  // namespace luaproto::pbc
