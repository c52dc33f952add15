// pb.conv: the integer and floating-point conversions of the wire format as
// plain functions (zigzag, two's complement truncation, IEEE bit patterns).
// 64-bit results follow the state's int64 option, as decode does.
#include <bit>

#include "luaproto/PbInternal.h"
#include "luaproto/PbLua.h"
#include "luaproto/Wire.h"

namespace luaproto {

namespace {

PbInt64Mode Mode(lua_State* L) { return PbCurrent(L).options.int64; }

int EncodeInt32(lua_State* L) {
  // The cast keeps the low 32 bits, so -1 becomes 4294967295.
  lua_pushnumber(L, static_cast<uint32_t>(PbCheckInt64(L, 1)));
  return 1;
}
int DecodeInt32(lua_State* L) {
  // Cuts to 32 bits first and then reads them as signed, so 4294967295 comes back as -1.
  lua_pushnumber(L, static_cast<int32_t>(static_cast<uint32_t>(PbCheckInt64(L, 1))));
  return 1;
}
int EncodeUint32(lua_State* L) {
  lua_pushnumber(L, static_cast<uint32_t>(PbCheckInt64(L, 1)));
  return 1;
}
// Both directions are the same truncation to the low 32 bits.
int DecodeUint32(lua_State* L) { return EncodeUint32(L); }
int EncodeSint32(lua_State* L) {
  // Zigzag puts the sign in the lowest bit: 0, -1, 1, -2 become 0, 1, 2, 3.
  lua_pushnumber(L, ZigZag32(static_cast<int32_t>(PbCheckInt64(L, 1))));
  return 1;
}
int DecodeSint32(lua_State* L) {
  lua_pushnumber(L, UnZigZag32(static_cast<uint32_t>(PbCheckInt64(L, 1))));
  return 1;
}
int EncodeSint64(lua_State* L) {
  // Pushed as unsigned, because the zigzag form can use the top bit: the smallest int64 becomes
  // 2^64 - 1.
  PbPushInt64(L, ZigZag64(PbCheckInt64(L, 1)), true, Mode(L));
  return 1;
}
int DecodeSint64(lua_State* L) {
  PbPushInt64(L, static_cast<uint64_t>(UnZigZag64(static_cast<uint64_t>(PbCheckInt64(L, 1)))), false, Mode(L));
  return 1;
}
int EncodeFloat(lua_State* L) {
  // Narrows to float before taking the bits, so precision beyond a float is lost here. 1.0 gives
  // 0x3F800000, which is 1065353216; a Lua number holds any 32-bit pattern exactly.
  lua_pushnumber(L, std::bit_cast<uint32_t>(static_cast<float>(luaL_checknumber(L, 1))));
  return 1;
}
int DecodeFloat(lua_State* L) {
  lua_pushnumber(L, std::bit_cast<float>(static_cast<uint32_t>(PbCheckInt64(L, 1))));
  return 1;
}
int EncodeDouble(lua_State* L) {
  // A 64-bit pattern can exceed the 2^53 up to which a double holds each integer, so it goes
  // through PbPushInt64 in the state's mode instead of lua_pushnumber.
  PbPushInt64(L, std::bit_cast<uint64_t>(static_cast<double>(luaL_checknumber(L, 1))), false, Mode(L));
  return 1;
}
int DecodeDouble(lua_State* L) {
  lua_pushnumber(L, std::bit_cast<double>(static_cast<uint64_t>(PbCheckInt64(L, 1))));
  return 1;
}

const luaL_Reg kFunctions[] = {
    {"encode_int32", EncodeInt32},   {"decode_int32", DecodeInt32},   {"encode_uint32", EncodeUint32},
    {"decode_uint32", DecodeUint32}, {"encode_sint32", EncodeSint32}, {"decode_sint32", DecodeSint32},
    {"encode_sint64", EncodeSint64}, {"decode_sint64", DecodeSint64}, {"encode_float", EncodeFloat},
    {"decode_float", DecodeFloat},   {"encode_double", EncodeDouble}, {"decode_double", DecodeDouble},
    {nullptr, nullptr}};

}  // namespace

}  // namespace luaproto

extern "C" int luaopen_pb_conv(lua_State* L) {
  lua_newtable(L);
  // With a null library name luaL_register fills the table on top of the stack and creates no
  // global.
  luaL_register(L, nullptr, luaproto::kFunctions);
  return 1;
}
