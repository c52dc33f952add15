// What the pieces of the "pb" module share: the current state of a Lua
// state, the data arguments, 64-bit values in LuaJIT's doubles, the format
// strings of pack and unpack, and the codec between tables and the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <lua.hpp>

#include "luaproto/PbState.h"

namespace luaproto {

inline constexpr const char* kPbStateMeta = "pb.State";
inline constexpr const char* kPbBufferMeta = "pb.Buffer";
inline constexpr const char* kPbSliceMeta = "pb.Slice";
inline constexpr int kPbMaxDepth = 100;

// The state pb's functions act on (pb.state swaps it), made on first use.
PbState& PbCurrent(lua_State* L);
// The metatables of pb.Buffer and pb.Slice (made once per Lua state), with
// their methods in the table left on the stack.
void PbOpenBuffer(lua_State* L);
void PbOpenSlice(lua_State* L);

struct PbBuffer {
  std::string data;
};

struct PbSlice {
  struct View {
    size_t pos, start, end;
  };
  std::string data;
  std::vector<View> views;  // never empty while the slice is live
  View& top() { return views.back(); }
};

PbBuffer* PbTestBuffer(lua_State* L, int idx);
PbSlice* PbTestSlice(lua_State* L, int idx);

// The userdata at idx when its metatable is the one registered as meta, else null.
void* PbTestUserdata(lua_State* L, int idx, const char* meta);
// Registers meta (once per Lua state) with __gc, __tostring, __len and an
// __index of a new table of methods, which is left on the stack.
void PbOpenUserdata(lua_State* L, const char* meta, const luaL_Reg* methods, lua_CFunction gc,
                    lua_CFunction tostring, lua_CFunction len);
// Lua's string.sub rules for the range i..j (arguments idx, idx+1) of n bytes, as [begin, end).
void PbRange(lua_State* L, int idx, size_t n, size_t& begin, size_t& end);

// A data argument: a string, a pb.Slice (its unread bytes) or a pb.Buffer.
void PbCheckData(lua_State* L, int idx, const uint8_t*& data, size_t& size);

// 64-bit values: numbers (integral) or "#"-prefixed decimal or hex strings
// ("#-0x8000000000000000"), plain numeric strings too.
int64_t PbCheckInt64(lua_State* L, int idx);
bool PbToInt64(lua_State* L, int idx, int64_t& out, bool is_unsigned);
// Pushes v as the state's option says: a number, or when it leaves
// [INT32_MIN, UINT32_MAX] in a string mode, "#" and its digits.
void PbPushInt64(lua_State* L, uint64_t v, bool is_unsigned, PbInt64Mode mode);

// buffer:pack / slice:unpack formats. Pack appends the values from argument
// `arg` on; unpack pushes values and returns how many.
void PbPackFormat(lua_State* L, std::string& out, const char* fmt, int arg);
int PbUnpackFormat(lua_State* L, PbSlice& slice, const char* fmt, int arg);

// The codec. Encode appends the message at stack index idx (a table) to out;
// decode fills the table at idx (or pushes a new table when idx is 0) and
// leaves the result on top. Both raise Lua errors on bad input.
void PbEncodeMessage(lua_State* L, PbState& S, const PbType& type, int idx, std::string& out);
void PbDecodeMessage(lua_State* L, PbState& S, const PbType& type, const uint8_t* data, size_t size, int idx);

// The default of a field as decode stores it; false when it has none.
bool PbPushDefault(lua_State* L, const PbState& S, const PbField& field);
// The defaults table of a type (cached in the state), pushed.
void PbPushDefaults(lua_State* L, PbState& S, const PbType& type);

std::string PbHex(const uint8_t* data, size_t size);

}  // namespace luaproto
