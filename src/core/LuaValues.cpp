// Conversions between Variant and Lua values.
#include "core/LuaValues.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <map>
#include <set>

#include <lua.hpp>

#include <fmt/format.h>

#include "core/EngineLocal.h"
#include "core/Json.h"
#include "luabind/LuaException.h"
#include "luabind/LuaRef.h"
#include "luabind/LuaState.h"

namespace TarnCore {

namespace {
std::shared_ptr<luabind::LuaState> StateOf(lua_State* L) {
  auto state = luabind::LuaState::From(L);
  if (!state) throw luabind::BindError("this Lua state is not owned by a LuaState");
  return state;
}

// A JSON value as the Lua value a script reads: objects become tables by
// member name, arrays sequences from 1, null nil (so a null member or element
// is absent, as it would be after a cjson decode with nulls dropped). The
// walk is recursive, so it stops at the depth every outside JSON is held to;
// the stack is restored by the caller when it throws.
void PushJson(lua_State* L, const rapidjson::Value& value, int depth) {
  switch (value.GetType()) {
    case rapidjson::kNullType: lua_pushnil(L); return;
    case rapidjson::kFalseType: lua_pushboolean(L, 0); return;
    case rapidjson::kTrueType: lua_pushboolean(L, 1); return;
    case rapidjson::kStringType: lua_pushlstring(L, value.GetString(), value.GetStringLength()); return;
    case rapidjson::kNumberType: lua_pushnumber(L, value.GetDouble()); return;
    case rapidjson::kArrayType:
    case rapidjson::kObjectType: break;
  }
  if (depth >= kMaxJsonDepth)
    throw std::runtime_error("a JSON value nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  if (!lua_checkstack(L, 3)) throw std::runtime_error("the Lua stack cannot grow for a nested JSON value");
  if (value.IsArray()) {
    lua_createtable(L, static_cast<int>(value.Size()), 0);
    int index = 0;
    for (const auto& element : value.GetArray()) {
      PushJson(L, element, depth + 1);
      lua_rawseti(L, -2, ++index);
    }
    return;
  }
  lua_createtable(L, 0, static_cast<int>(value.MemberCount()));
  for (const auto& member : value.GetObject()) {
    lua_pushlstring(L, member.name.GetString(), member.name.GetStringLength());
    PushJson(L, member.value, depth + 1);
    lua_rawset(L, -3);
  }
}
}  // namespace

namespace {

// Room on the Lua stack for one more level of a table walk (the table, a
// key and a value), which the C API does not make by itself.
void NeedStack(lua_State* L) {
  if (!lua_checkstack(L, 3)) throw std::runtime_error("the Lua stack cannot grow for a nested table");
}

[[noreturn]] void TooDeep() {
  throw std::runtime_error(fmt::format("the table nests deeper than {} levels", kMaxJsonDepth));
}

void PushValue(lua_State* L, const Variant& v, int depth) {
  using K = Variant::Kind;
  switch (v.kind()) {
    case K::Bool: lua_pushboolean(L, v.AsBool()); return;
    case K::Int32:
    case K::Int64:
    case K::Double: lua_pushnumber(L, v.AsDouble()); return;
    case K::Text: lua_pushlstring(L, v.AsText().data(), v.AsText().size()); return;
    case K::Object: luabind::PushObject(L, v.AsObject()); return;
    case K::Lua:
      if (v.AsLua() && v.AsLua()->state() == luabind::LuaState::From(L) && v.AsLua()->PushTo(L)) return;
      lua_pushnil(L);
      return;
    case K::Table: {
      if (depth >= kMaxJsonDepth) TooDeep();
      NeedStack(L);
      const auto& t = v.AsTable();
      lua_createtable(L, static_cast<int>(t.array.size()), static_cast<int>(t.hash.size()));
      for (size_t i = 0; i < t.array.size(); ++i) {
        PushValue(L, t.array[i], depth + 1);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
      }
      for (auto& [k, val] : t.hash) {
        if (k.IsNull()) continue;
        PushValue(L, k, depth + 1);
        PushValue(L, val, depth + 1);
        lua_rawset(L, -3);
      }
      return;
    }
    case K::Any:
      // A shared object of a registered class crosses as that class.
      if (const AnyObject* any = v.AnyValue()) {
        const luabind::ClassInfo* cls = luabind::Registry::Global().ByType(any->type);
        if (cls && cls->holder == luabind::Holder::Shared && any->object) {
          luabind::PushBox(L, cls, any->object.get(), nullptr, any->object);
          return;
        }
      }
      lua_pushnil(L);
      return;
    case K::Json: {
      const int top = lua_gettop(L);
      try {
        PushJson(L, v.AsJson(), 0);
      } catch (...) {
        lua_settop(L, top);
        throw;
      }
      return;
    }
    default: lua_pushnil(L); return;
  }
}

}  // namespace

void PushVariant(lua_State* L, const Variant& v) {
  const int top = lua_gettop(L);
  try {
    PushValue(L, v, 0);
  } catch (...) {
    lua_settop(L, top);
    throw;
  }
}

Variant ToVariant(lua_State* L, int index) {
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
    case LUA_TUSERDATA:
      if (auto* box = luabind::ToBox(L, index); box && box->live) {
        // An engine object: the weak handle, whether or not it still lives.
        engine::Object* o = box->live->object;
        return Variant(engine::Ref<engine::Object>(o));
      }
      [[fallthrough]];
    default:
      return Variant(
          std::shared_ptr<const luabind::LuaRef>(std::make_shared<luabind::LuaRef>(StateOf(L), L, index)));
  }
}

Variant ToVariant(const std::shared_ptr<luabind::LuaState>& state, int index) { return ToVariant(state->L(), index); }

namespace {
Variant SnapshotValue(lua_State* L, int index, std::set<const void*>& seen, int depth);

// depth: how many tables enclose this one.
std::shared_ptr<const VariantTable> SnapshotTable(lua_State* L, int index, std::set<const void*>& seen, int depth) {
  if (depth >= kMaxJsonDepth) TooDeep();
  NeedStack(L);
  index = index < 0 ? lua_gettop(L) + index + 1 : index;
  auto table = std::make_shared<VariantTable>();
  const void* id = lua_topointer(L, index);
  if (!seen.insert(id).second) return nullptr;
  size_t n = lua_objlen(L, index);
  for (size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, index, static_cast<int>(i));
    table->array.push_back(SnapshotValue(L, -1, seen, depth + 1));
    lua_pop(L, 1);
  }
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    bool inArray = false;
    if (lua_type(L, -2) == LUA_TNUMBER) {
      lua_Number k = lua_tonumber(L, -2);
      inArray = k >= 1 && k <= static_cast<lua_Number>(n) && std::floor(k) == k;
    }
    if (!inArray) table->hash.emplace_back(SnapshotValue(L, -2, seen, depth + 1), SnapshotValue(L, -1, seen, depth + 1));
    lua_pop(L, 1);
  }
  seen.erase(id);
  return table;
}

Variant SnapshotValue(lua_State* L, int index, std::set<const void*>& seen, int depth) {
  if (lua_type(L, index) == LUA_TTABLE) {
    if (auto t = SnapshotTable(L, index, seen, depth)) return Variant(std::move(t));
    return Variant();
  }
  return ToVariant(L, index);
}

class TableTarget : public MethodTarget {
 public:
  explicit TableTarget(std::shared_ptr<luabind::LuaRef> table) : table_(std::move(table)) {}
  Method FindMethod(const std::string& name) override {
    lua_State* L = table_->L();
    if (!table_->Push()) return {};
    lua_getfield(L, -1, name.c_str());
    bool found = lua_isfunction(L, -1);
    lua_pop(L, 2);
    if (!found) return {};
    auto table = table_;
    return [table, name](const VariantList& args) {
      lua_State* L = table->L();
      if (!table->Push()) throw std::logic_error("the Lua state of this listener is closed");
      int base = lua_gettop(L) - 1;
      lua_getfield(L, -1, name.c_str());
      lua_insert(L, -2);  // fn, table
      try {
        for (const auto& a : args) PushVariant(L, a);
        table->state()->PCall(static_cast<int>(args.size()) + 1, 0);
      } catch (...) {
        lua_settop(L, base);
        throw;
      }
    };
  }
  std::string ToString() const override { return table_->ToString(); }

 private:
  std::shared_ptr<luabind::LuaRef> table_;
};
}  // namespace

std::shared_ptr<const VariantTable> Snapshot(lua_State* L, int index) {
  std::set<const void*> seen;
  const int top = lua_gettop(L);
  try {
    return SnapshotTable(L, index, seen, 0);
  } catch (...) {
    lua_settop(L, top);
    throw;
  }
}

std::shared_ptr<const VariantTable> Snapshot(const std::shared_ptr<luabind::LuaState>& state, int index) {
  return Snapshot(state->L(), index);
}

namespace {
// One target per table while anything holds it: the event bus finds and
// removes listeners by target identity, so registering and deregistering
// the same table must hand it the same target. By (state, table). Main
// thread, like the states.
using LiveTargets = std::map<std::pair<const void*, const void*>, std::weak_ptr<MethodTarget>>;
EngineLocal<LiveTargets> g_liveTargets;
}  // namespace

std::shared_ptr<MethodTarget> LuaTableTarget(lua_State* L, int index) {
  LiveTargets& live = *g_liveTargets;
  auto state = StateOf(L);
  std::pair<const void*, const void*> key{state.get(), lua_topointer(L, index)};
  if (auto found = live[key].lock()) return found;
  for (auto it = live.begin(); it != live.end();) it = it->second.expired() ? live.erase(it) : std::next(it);
  std::shared_ptr<MethodTarget> target = std::make_shared<TableTarget>(std::make_shared<luabind::LuaRef>(state, L, index));
  live[key] = target;
  return target;
}

VariantList SnapshotArgs(lua_State* L, int index) {
  index = index < 0 ? lua_gettop(L) + index + 1 : index;
  VariantList out;
  size_t n = lua_objlen(L, index);
  for (size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, index, static_cast<int>(i));
    if (lua_istable(L, -1)) {
      if (auto t = Snapshot(L, -1)) out.emplace_back(std::move(t));
      else out.emplace_back();
    } else {
      out.push_back(ToVariant(L, -1));
    }
    lua_pop(L, 1);
  }
  return out;
}

}  // namespace TarnCore
