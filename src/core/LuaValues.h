// Moving framework values in and out of Lua: Variant to a Lua value and
// back. Tables come back as references (they stay live in Lua); Snapshot
// copies one into a VariantTable for code that keeps it off the Lua state.
// Engine objects cross as the binding layer's weak userdata.
//
// Also the binding layer's marshalling of Variant (any Lua value), of
// event-bus targets (a Lua table whose functions are called by name) and of
// an optional Error (a handler's failure argument).
#pragma once

#include <memory>
#include <optional>

#include "core/Error.h"
#include "core/MethodTarget.h"
#include "core/Variant.h"
#include "luabind/Binding.h"

struct lua_State;
namespace luabind {
class LuaState;
}

namespace TarnCore {

// Pushes v; a JSON document becomes Lua tables (a server's message, as a
// listener reads it); values Lua cannot hold (shared C++ objects of no
// registered class) push nil. JSON documents and tables nest at most
// kMaxJsonDepth deep (core/Json.h), here and in Snapshot: deeper is a
// std::runtime_error, with the Lua stack left as it was.
void PushVariant(lua_State* L, const Variant& v);
// L may be a coroutine of the state.
Variant ToVariant(lua_State* L, int index);
Variant ToVariant(const std::shared_ptr<luabind::LuaState>& state, int index);
// A copy of the table at index, nested tables included (cycles read as null).
std::shared_ptr<const VariantTable> Snapshot(const std::shared_ptr<luabind::LuaState>& state, int index);
std::shared_ptr<const VariantTable> Snapshot(lua_State* L, int index);

// A Lua table as a method target: FindMethod(name) calls table[name](table, args...).
// The same table gives the same target while the target lives.
std::shared_ptr<MethodTarget> LuaTableTarget(lua_State* L, int index);

// The sequence at index as arguments that may cross threads: nested tables
// are snapshots (VariantTable), so no one touches the Lua state off the
// main thread; other values as ToVariant gives them.
VariantList SnapshotArgs(lua_State* L, int index);

// A parameter type for bound calls that take such arguments.
struct ArgList {
  VariantList items;
};

}  // namespace TarnCore

namespace luabind {

template <>
struct Stack<TarnCore::Variant> {
  static bool Is(lua_State*, int) { return true; }
  static TarnCore::Variant Get(lua_State* L, int i) { return TarnCore::ToVariant(L, i); }
  static void Push(lua_State* L, const TarnCore::Variant& v) { TarnCore::PushVariant(L, v); }
  static std::string Name() { return "any"; }
};

template <>
struct Stack<TarnCore::ArgList> {
  static bool Is(lua_State* L, int i) { return lua_isnoneornil(L, i) || lua_istable(L, i); }
  static TarnCore::ArgList Get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return {};
    if (!lua_istable(L, i)) ThrowExpected(L, i, "table");
    return {TarnCore::SnapshotArgs(L, i)};
  }
  static void Push(lua_State* L, const TarnCore::ArgList& a) {
    lua_createtable(L, static_cast<int>(a.items.size()), 0);
    for (size_t k = 0; k < a.items.size(); ++k) {
      TarnCore::PushVariant(L, a.items[k]);
      lua_rawseti(L, -2, static_cast<int>(k + 1));
    }
  }
  static std::string Name() { return "{any}"; }
};

// Event-bus and reflection targets: a bound object that is a MethodTarget is
// not needed by scripts; a Lua table is what they pass.
template <>
struct Stack<std::shared_ptr<TarnCore::MethodTarget>> {
  static bool Is(lua_State* L, int i) { return lua_istable(L, i); }
  static std::shared_ptr<TarnCore::MethodTarget> Get(lua_State* L, int i) {
    if (!lua_istable(L, i)) ThrowExpected(L, i, "table");
    return TarnCore::LuaTableTarget(L, i);
  }
  static void Push(lua_State* L, const std::shared_ptr<TarnCore::MethodTarget>&) { lua_pushnil(L); }
  static std::string Name() { return "table"; }
};

// A handler's failure argument: an absent Error is nil, a present one a fresh
// Error the script may keep.
template <>
struct Stack<std::optional<Error>> {
  static bool Is(lua_State* L, int i) { return Stack<std::shared_ptr<Error>>::Is(L, i); }
  static std::optional<Error> Get(lua_State* L, int i) {
    auto error = Stack<std::shared_ptr<Error>>::Get(L, i);
    if (!error) return std::nullopt;
    return *error;
  }
  static void Push(lua_State* L, const std::optional<Error>& error) {
    Stack<std::shared_ptr<Error>>::Push(L, error ? std::make_shared<Error>(*error) : nullptr);
  }
  static std::string Name() { return Stack<std::shared_ptr<Error>>::Name() + "?"; }
};

}  // namespace luabind
