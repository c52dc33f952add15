// Between Lua tables and the sproto wire format, for one schema type.
// Both directions raise Lua errors with the library's own texts.
#pragma once

#include <cstddef>
#include <string>

#include "luaproto/SprotoSchema.h"

struct lua_State;

namespace luaproto::sproto {

// The most an encoded object may take, and the deepest nesting of structs.
constexpr size_t kMaxEncoded = 0x1000000;
constexpr int kMaxDepth = 64;

// Encodes the table at index into out, which is cleared first.
void Encode(lua_State* L, const Type& type, int index, std::string& out);

// Sets the fields found in data on the table at index; returns the bytes of
// the struct consumed. Malformed data raises "decode error".
size_t Decode(lua_State* L, const Type& type, const unsigned char* data, size_t size, int index);

// Pushes the table of field defaults of type.
void PushDefault(lua_State* L, const Type& type);

// The zero-packing of data into out (cleared first), and its inverse;
// Unpack gives false on a truncated stream.
void Pack(const unsigned char* data, size_t size, std::string& out);
bool Unpack(const unsigned char* data, size_t size, std::string& out);

}  // namespace luaproto::sproto
