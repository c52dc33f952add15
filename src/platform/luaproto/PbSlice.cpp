// pb.slice: a read cursor over a copy of some bytes, with a stack of views
// so that a script can enter a length-delimited value, read it, and leave.
#include <new>

#include "luaproto/PbInternal.h"
#include "luaproto/PbLua.h"
#include "luaproto/Wire.h"

namespace luaproto {

namespace {

PbSlice* Check(lua_State* L, int idx) {
  return static_cast<PbSlice*>(luaL_checkudata(L, idx, kPbSliceMeta));
}

// Binds the slice to the data at idx (range i..j from idx+1).
void Bind(lua_State* L, PbSlice& s, int idx) {
  s.data.clear();
  s.views.clear();
  if (!lua_isnoneornil(L, idx)) {
    const uint8_t* data;
    size_t size;
    PbCheckData(L, idx, data, size);
    size_t begin, end;
    PbRange(L, idx + 1, size, begin, end);
    // The bytes are copied, so the slice does not depend on the Lua value they came from. For
    // "hello" with range 2, 4 PbRange gives begin 1 and end 4, and the copy is "ell".
    s.data.assign(reinterpret_cast<const char*>(data) + begin, end - begin);
  }
  // This bottom view spans the whole copy. Leave never pops it, so top() has a view to return.
  s.views.push_back({0, 0, s.data.size()});
}

int New(lua_State* L) {
  // A table in first place is skipped, as when the call arrives through a metatable's __call.
  int from = lua_istable(L, 1) ? 2 : 1;
  void* p = lua_newuserdata(L, sizeof(PbSlice));
  // Lua owns the memory, so the object is built in place and Gc runs only the destructor.
  PbSlice* s = new (p) PbSlice();
  s->views.push_back({0, 0, 0});
  luaL_getmetatable(L, kPbSliceMeta);
  lua_setmetatable(L, -2);
  // Each argument moves up by one, hence from + 1 below: for new("abc") the data is now at 2 and
  // its range at 3 and 4.
  lua_insert(L, 1);  // the arguments follow the new slice
  Bind(L, *s, from + 1);
  lua_settop(L, 1);
  return 1;
}

int Gc(lua_State* L) {
  Check(L, 1)->~PbSlice();
  return 0;
}

int Delete(lua_State* L) {
  PbSlice* s = Check(L, 1);
  // Swapping with an empty string gives the memory back, which clear() need not do. One empty view
  // stays, so a deleted slice still answers, with length 0.
  std::string().swap(s->data);
  s->views.assign(1, {0, 0, 0});
  return 0;
}

int ToString(lua_State* L) {
  lua_pushfstring(L, "pb.Slice: %p", lua_touserdata(L, 1));
  return 1;
}

int Len(lua_State* L) {
  PbSlice* s = Check(L, 1);
  // Counts what is left from the cursor to the end of the current view, not the size of the view.
  lua_pushnumber(L, static_cast<double>(s->top().end - s->top().pos));
  return 1;
}

int Reset(lua_State* L) {
  Bind(L, *Check(L, 1), 2);
  lua_settop(L, 1);
  return 1;
}

int Result(lua_State* L) {
  PbSlice* s = Check(L, 1);
  const PbSlice::View& v = s->top();
  size_t begin, end;
  // The range counts from the start of the view, not from the cursor, so bytes already read are
  // included and the cursor stays put.
  PbRange(L, 2, v.end - v.start, begin, end);
  lua_pushlstring(L, s->data.data() + v.start + begin, end - begin);
  return 1;
}

// level(): the depth; level(n): cursor, first and last byte of level n,
// 1-based in the bound bytes.
int Level(lua_State* L) {
  PbSlice* s = Check(L, 1);
  if (lua_isnoneornil(L, 2)) {
    lua_pushnumber(L, static_cast<double>(s->views.size()));
    return 1;
  }
  lua_Integer n = luaL_checkinteger(L, 2);
  lua_Integer depth = static_cast<lua_Integer>(s->views.size());
  // Negative levels count from the innermost: at depth 3, -1 is level 3 and -3 is level 1. A level
  // outside 1..depth returns nothing.
  if (n < 0) n += depth + 1;
  if (n < 1 || n > depth) return 0;
  const PbSlice::View& v = s->views[static_cast<size_t>(n - 1)];
  lua_pushnumber(L, static_cast<double>(v.pos + 1));
  lua_pushnumber(L, static_cast<double>(v.start + 1));
  // No + 1 here: the 0-based end is exclusive, so it equals the 1-based last byte. A view with
  // start 2 and end 5 reports 3 and 5.
  lua_pushnumber(L, static_cast<double>(v.end));
  return 3;
}

int Enter(lua_State* L) {
  PbSlice* s = Check(L, 1);
  PbSlice::View& v = s->top();
  PbSlice::View inner;
  if (lua_isnoneornil(L, 2)) {
    // The reader gets only the rest of this view, so a value cannot reach into the enclosing one.
    // With bytes 03 61 62 63 at cursor 0, the inner view is 1..4 and the outer cursor moves to 4.
    WireReader r(s->data.data() + v.pos, v.end - v.pos);
    const uint8_t* p;
    size_t n;
    if (!r.bytes(p, n))
      return luaL_error(L, "invalid length-delimited value at offset %d", static_cast<int>(v.pos - v.start) + 1);
    size_t at = static_cast<size_t>(p - reinterpret_cast<const uint8_t*>(s->data.data()));
    inner = {at, at, at + n};
    v.pos = at + n;  // the outer view continues after the value
  } else {
    size_t begin, end;
    PbRange(L, 2, v.end - v.start, begin, end);
    // An explicit range is relative to the start of the view and leaves the outer cursor where it
    // was.
    inner = {v.start + begin, v.start + begin, v.start + end};
  }
  if (s->views.size() > 1000) return luaL_error(L, "slice nested too deep");
  s->views.push_back(inner);
  lua_settop(L, 1);
  return 1;
}

int Leave(lua_State* L) {
  PbSlice* s = Check(L, 1);
  lua_Integer n = luaL_optinteger(L, 2, 1);
  while (n-- > 0 && s->views.size() > 1) s->views.pop_back();
  lua_settop(L, 1);
  lua_pushnumber(L, static_cast<double>(s->views.size()));
  return 2;
}

int Unpack(lua_State* L) {
  PbSlice* s = Check(L, 1);
  return PbUnpackFormat(L, *s, luaL_checkstring(L, 2), 3);
}

const luaL_Reg kMethods[] = {{"new", New},       {"delete", Delete}, {"reset", Reset}, {"result", Result},
                             {"level", Level},   {"enter", Enter},   {"leave", Leave}, {"unpack", Unpack},
                             {"len", Len},       {nullptr, nullptr}};

}  // namespace

// Returns null for other values instead of raising as Check does, so PbCheckData can try one kind
// after another.
PbSlice* PbTestSlice(lua_State* L, int idx) {
  return static_cast<PbSlice*>(PbTestUserdata(L, idx, kPbSliceMeta));
}

void PbOpenSlice(lua_State* L) { PbOpenUserdata(L, kPbSliceMeta, kMethods, Gc, ToString, Len); }

}  // namespace luaproto

extern "C" int luaopen_pb_slice(lua_State* L) {
  luaproto::PbOpenSlice(L);
  return 1;
}
