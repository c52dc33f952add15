// pb.buffer: a growable write buffer for scripts that build wire bytes by
// hand (buffer:pack) or collect several encodes (pb.encode into a buffer).
#include <new>

#include "luaproto/PbInternal.h"
#include "luaproto/PbLua.h"

namespace luaproto {

namespace {

PbBuffer* Check(lua_State* L, int idx) {
  return static_cast<PbBuffer*>(luaL_checkudata(L, idx, kPbBufferMeta));
}

// Appends every argument from `from` on: strings, numbers, buffers, slices.
void Append(lua_State* L, PbBuffer& b, int from, int to) {
  // The number test comes first, so a number is appended as the text Lua gives it: 12 adds the two
  // characters "12", not a byte of value 12. An empty range, from above to, adds nothing.
  for (int i = from; i <= to; ++i) {
    const uint8_t* data;
    size_t size;
    if (lua_type(L, i) == LUA_TNUMBER) {
      size_t n;
      const char* s = lua_tolstring(L, i, &n);
      b.data.append(s, n);
      continue;
    }
    PbCheckData(L, i, data, size);
    b.data.append(reinterpret_cast<const char*>(data), size);
  }
}

int New(lua_State* L) {
  // buffer.new(...) and buffer(...) alike: a first argument that is the module is skipped.
  int from = lua_istable(L, 1) ? 2 : 1, top = lua_gettop(L);
  // top was read before this push, so the new userdata is not among the arguments that Append
  // walks.
  void* p = lua_newuserdata(L, sizeof(PbBuffer));
  // The object is built before the metatable is attached, so __gc cannot run the destructor on raw
  // memory. The metatable is in place before Append, which may raise an error; the collector then
  // still frees the string.
  PbBuffer* b = new (p) PbBuffer();
  luaL_getmetatable(L, kPbBufferMeta);
  lua_setmetatable(L, -2);
  Append(L, *b, from, top);
  return 1;
}

int Gc(lua_State* L) {
  // Only the C++ object is destroyed here; the memory block belongs to Lua, which frees it itself.
  Check(L, 1)->~PbBuffer();
  return 0;
}

int Delete(lua_State* L) {
  PbBuffer* b = Check(L, 1);
  // Swapping with a temporary gives the storage back at once, and the buffer stays valid and empty
  // until Gc runs.
  std::string().swap(b->data);
  return 0;
}

int ToString(lua_State* L) {
  lua_pushfstring(L, "pb.Buffer: %p", lua_touserdata(L, 1));
  return 1;
}

int Len(lua_State* L) {
  lua_pushnumber(L, static_cast<double>(Check(L, 1)->data.size()));
  return 1;
}

int Reset(lua_State* L) {
  PbBuffer* b = Check(L, 1);
  b->data.clear();
  Append(L, *b, 2, lua_gettop(L));
  // Drops the arguments so that the buffer itself is returned and calls can be chained.
  lua_settop(L, 1);
  return 1;
}

int Result(lua_State* L) {
  PbBuffer* b = Check(L, 1);
  size_t begin, end;
  PbRange(L, 2, b->data.size(), begin, end);
  lua_pushlstring(L, b->data.data() + begin, end - begin);
  return 1;
}

int ToHex(lua_State* L) {
  PbBuffer* b = Check(L, 1);
  size_t begin, end;
  PbRange(L, 2, b->data.size(), begin, end);
  std::string hex = PbHex(reinterpret_cast<const uint8_t*>(b->data.data()) + begin, end - begin);
  lua_pushlstring(L, hex.data(), hex.size());
  return 1;
}

int Pack(lua_State* L) {
  PbBuffer* b = Check(L, 1);
  // The format string is argument 2, and the values it consumes start at argument 3.
  PbPackFormat(L, b->data, luaL_checkstring(L, 2), 3);
  lua_settop(L, 1);
  return 1;
}

const luaL_Reg kMethods[] = {{"new", New},       {"delete", Delete}, {"reset", Reset}, {"result", Result},
                             {"tohex", ToHex},   {"pack", Pack},     {"len", Len},     {nullptr, nullptr}};

}  // namespace

PbBuffer* PbTestBuffer(lua_State* L, int idx) {
  return static_cast<PbBuffer*>(PbTestUserdata(L, idx, kPbBufferMeta));
}

void PbOpenBuffer(lua_State* L) { PbOpenUserdata(L, kPbBufferMeta, kMethods, Gc, ToString, Len); }

}  // namespace luaproto

extern "C" int luaopen_pb_buffer(lua_State* L) {
  luaproto::PbOpenBuffer(L);
  return 1;
}
