// What pb.Buffer and pb.Slice share as Lua userdata: the string.sub range
// rules of their methods, the identity test against their metatable, and the
// metatable itself.
#include "luaproto/PbInternal.h"

namespace luaproto {

void PbRange(lua_State* L, int idx, size_t n, size_t& begin, size_t& end) {
  lua_Integer i = luaL_optinteger(L, idx, 1), j = luaL_optinteger(L, idx + 1, -1);
  lua_Integer size = static_cast<lua_Integer>(n);
  if (i < 0) i = i < -size ? 1 : size + i + 1;
  if (j < 0) j = size + j + 1;
  if (i < 1) i = 1;
  if (j > size) j = size;
  begin = static_cast<size_t>(i - 1);
  end = j < i ? begin : static_cast<size_t>(j);
}

void* PbTestUserdata(lua_State* L, int idx, const char* meta) {
  void* p = lua_touserdata(L, idx);
  if (!p || !lua_getmetatable(L, idx)) return nullptr;
  luaL_getmetatable(L, meta);
  bool same = lua_rawequal(L, -1, -2);
  lua_pop(L, 2);
  return same ? p : nullptr;
}

void PbOpenUserdata(lua_State* L, const char* meta, const luaL_Reg* methods, lua_CFunction gc,
                    lua_CFunction tostring, lua_CFunction len) {
  lua_newtable(L);
  luaL_register(L, nullptr, methods);
  if (luaL_newmetatable(L, meta)) {
    lua_pushcfunction(L, gc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, tostring);
    lua_setfield(L, -2, "__tostring");
    lua_pushcfunction(L, len);
    lua_setfield(L, -2, "__len");
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "__index");
  }
  lua_pop(L, 1);
}

}  // namespace luaproto
