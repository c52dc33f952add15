// Conversions between Variant and Lua values.
#include "lua/LuaValues.h"

#include <cmath>
#include <set>

#include <lua.hpp>

#include "luabind/LuaRef.h"
#include "luabind/LuaState.h"

namespace TarnCore {

// Converts between Variant and values on the Lua stack. PushVariant adds one value per call, and
// its recursion for tables counts on that when it addresses the new table at -2 or -3. ToVariant
// copies booleans, numbers and strings, and wraps tables, functions and the like in a LuaRef.
// Snapshot instead copies a table deeply: SnapshotTable and SnapshotValue call each other for
// nested tables, and other values go through ToVariant.
void PushVariant(lua_State* L, const Variant& v) {
  using K = Variant::Kind;
  switch (v.kind()) {
    case K::Bool: lua_pushboolean(L, v.AsBool()); return;
    case K::Int32:
    case K::Int64:
    case K::Double: lua_pushnumber(L, v.AsDouble()); return;
    case K::Text: lua_pushlstring(L, v.AsText().data(), v.AsText().size()); return;
    case K::Lua:
      // A reference is pushed only into the very lua_State it reports as its own; otherwise nil
      // takes its place, so the caller still gets one value.
      if (v.AsLua() && v.AsLua()->L() == L && v.AsLua()->Push()) return;
      lua_pushnil(L);
      return;
    case K::Table: {
      const auto& t = v.AsTable();
      lua_createtable(L, static_cast<int>(t.array.size()), static_cast<int>(t.hash.size()));
      for (size_t i = 0; i < t.array.size(); ++i) {
        PushVariant(L, t.array[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
      }
      for (auto& [k, val] : t.hash) {
        // Lua raises an error when nil is used as a table key.
        if (k.IsNull()) continue;
        PushVariant(L, k);
        PushVariant(L, val);
        lua_rawset(L, -3);
      }
      return;
    }
    default: lua_pushnil(L); return;
  }
}

Variant ToVariant(const std::shared_ptr<luabind::LuaState>& state, int index) {
  lua_State* L = state->L();
  switch (lua_type(L, index)) {
    case LUA_TBOOLEAN: return Variant(lua_toboolean(L, index) != 0);
    case LUA_TNUMBER: return Variant(static_cast<double>(lua_tonumber(L, index)));
    case LUA_TSTRING: {
      size_t n = 0;
      const char* s = lua_tolstring(L, index, &n);
      return Variant(std::string(s, n));
    }
    case LUA_TNIL:
    case LUA_TNONE: return Variant();
    default: return Variant(std::shared_ptr<const luabind::LuaRef>(std::make_shared<luabind::LuaRef>(state, index)));
  }
}

namespace {
Variant SnapshotValue(const std::shared_ptr<luabind::LuaState>& state, int index, std::set<const void*>& seen);

std::shared_ptr<const VariantTable> SnapshotTable(const std::shared_ptr<luabind::LuaState>& state, int index,
                                                  std::set<const void*>& seen) {
  lua_State* L = state->L();
  // Made absolute because the pushes below shift negative indices: with five values on the stack,
  // -1 becomes 5.
  index = index < 0 ? lua_gettop(L) + index + 1 : index;
  auto table = std::make_shared<VariantTable>();
  const void* id = lua_topointer(L, index);
  // The set holds the tables on the path from the root, so a repeat is a cycle: for t.self = t the
  // copy holds "self" with a null value.
  if (!seen.insert(id).second) return nullptr;
  size_t n = lua_objlen(L, index);
  for (size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, index, static_cast<int>(i));
    table->array.push_back(SnapshotValue(state, -1, seen));
    lua_pop(L, 1);
  }
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    bool inArray = false;
    // The type test comes first because converting a key in place to a string would confuse
    // lua_next. Keys 1 to n were copied above: {10, 20, x = 5} has n = 2, so only x reaches the
    // hash.
    if (lua_type(L, -2) == LUA_TNUMBER) {
      lua_Number k = lua_tonumber(L, -2);
      inArray = k >= 1 && k <= static_cast<lua_Number>(n) && std::floor(k) == k;
    }
    if (!inArray) table->hash.emplace_back(SnapshotValue(state, -2, seen), SnapshotValue(state, -1, seen));
    lua_pop(L, 1);
  }
  // Taken off the path again, so a table reached twice without a cycle is copied both times.
  seen.erase(id);
  return table;
}

Variant SnapshotValue(const std::shared_ptr<luabind::LuaState>& state, int index, std::set<const void*>& seen) {
  if (lua_type(state->L(), index) == LUA_TTABLE) {
    auto t = SnapshotTable(state, index, seen);
    return t ? Variant(t) : Variant();
  }
  return ToVariant(state, index);
}
}  // namespace

// The value at index must be a table; only nested values have their type checked.
std::shared_ptr<const VariantTable> Snapshot(const std::shared_ptr<luabind::LuaState>& state, int index) {
  std::set<const void*> seen;
  return SnapshotTable(state, index, seen);
}

}  // namespace TarnCore
