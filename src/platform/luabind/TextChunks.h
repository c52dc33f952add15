// Scripts are compiled from source text only. LuaJIT runs its bytecode
// without verifying it, so a few mutated bytes of a precompiled chunk can
// take over or crash the process; every chunk a game loads arrives from a
// server or the device's storage and is therefore loaded in text mode.
#pragma once

#include <cstddef>
#include <string>

#include <lua.hpp>

namespace luabind {

// luaL_loadbufferx in text mode: 0 with the chunk pushed, or a Lua error
// code with the message pushed. A precompiled chunk gives
// "<name>: attempt to load a binary chunk (scripts are loaded as text only)",
// name being chunkName without its leading "@" or "=".
int LoadTextChunk(lua_State* L, const char* bytes, size_t size, const char* chunkName);

// Replaces the base library's load, loadstring, loadfile and dofile with
// versions that take source text only and say so, naming the chunk, when
// given a precompiled one. Call after the base library is open.
void InstallTextOnlyLoaders(lua_State* L);

// The message part after "<name>: " of a refused binary chunk.
inline constexpr const char* kBinaryChunkRefused = "attempt to load a binary chunk (scripts are loaded as text only)";

}  // namespace luabind
