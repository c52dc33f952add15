// Lua functions where C++ takes a typed callback. The function is held by a
// registry reference of its state; calling the callback is a protected call,
// so a Lua error comes back as a LuaException (message and traceback) in the
// C++ code that called it. A callback whose state has closed throws
// std::logic_error instead of touching freed memory.
//
// Adapt and Unadapt serve callback properties: Adapt wraps a Lua function as
// a typed callback that keeps the function, so the property's getter can
// give back what the script set (Unadapt).
#pragma once

#include <functional>
#include <memory>

#include "luabind/Binding.h"
#include "luabind/LuaException.h"
#include "luabind/LuaRef.h"
#include "luabind/LuaState.h"

namespace luabind {

// Calls the referenced function with args and converts its first result.
template <class R, class... A>
R CallRef(const LuaRef& ref, const A&... args) {
  lua_State* L = ref.L();
  if (!ref.Push()) throw std::logic_error("the Lua callback's state is closed");
  int base = lua_gettop(L) - 1;
  struct Restore {
    lua_State* L;
    int base;
    ~Restore() { lua_settop(L, base); }
  } restore{L, base};
  (Stack<Plain<A>>::Push(L, args), ...);
  ref.state()->PCall(static_cast<int>(sizeof...(A)), std::is_void_v<R> ? 0 : 1);
  if constexpr (!std::is_void_v<R>) return Stack<Plain<R>>::Get(L, -1);
}

// A Lua function kept as a value (for code that calls it with a varying
// number of arguments, or compares it).
template <>
struct Stack<std::shared_ptr<LuaRef>> {
  static bool Is(lua_State* L, int i) { return lua_isnoneornil(L, i) || lua_isfunction(L, i); }
  static std::shared_ptr<LuaRef> Get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return nullptr;
    if (!lua_isfunction(L, i)) ThrowExpected(L, i, "function");
    auto state = LuaState::From(L);
    if (!state) throw BindError("this Lua state cannot hold callbacks");
    return std::make_shared<LuaRef>(state, L, i);
  }
  static void Push(lua_State* L, const std::shared_ptr<LuaRef>& v) {
    if (!v || LuaState::From(L) != v->state() || !v->PushTo(L)) lua_pushnil(L);
  }
  static std::string Name() { return "function"; }
};

template <class R, class... A>
struct Stack<std::function<R(A...)>> {
  using Fn = std::function<R(A...)>;
  static bool Is(lua_State* L, int i) { return lua_isnoneornil(L, i) || lua_isfunction(L, i); }
  static Fn Get(lua_State* L, int i) {
    auto ref = Stack<std::shared_ptr<LuaRef>>::Get(L, i);
    if (!ref) return {};
    return [ref](A... args) -> R { return CallRef<R>(*ref, args...); };
  }
  // A C++ callback handed to Lua becomes a callable userdata.
  static void Push(lua_State* L, const Fn& fn) {
    if (!fn) return lua_pushnil(L);
    void* mem = lua_newuserdata(L, sizeof(Fn));
    new (mem) Fn(fn);
    lua_createtable(L, 0, 2);
    lua_pushcfunction(L, [](lua_State* L2) -> int {
      static_cast<Fn*>(lua_touserdata(L2, 1))->~Fn();
      return 0;
    });
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, &CallThunk);
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, -2);
  }
  static std::string Name() { return "function(" + ParamNames<A...>() + ")"; }

 private:
  static int CallThunk(lua_State* L) {
    std::string error;
    try {
      Fn& fn = *static_cast<Fn*>(lua_touserdata(L, 1));
      CheckCount(L);
      return Invoke(L, fn, std::index_sequence_for<A...>{});
    } catch (const std::exception& e) {
      error = std::string("callback: ") + e.what();
    } catch (...) {
      error = "callback: " + ThrownObjectText();
    }
    lua_pushlstring(L, error.data(), error.size());
    return lua_error(L);
  }
  static void CheckCount(lua_State* L) {
    if (lua_gettop(L) - 1 != static_cast<int>(sizeof...(A)))
      throw BindError("expected " + std::to_string(sizeof...(A)) + " argument(s) (" + ParamNames<A...>() + ")");
  }
  template <size_t... I>
  static int Invoke(lua_State* L, Fn& fn, std::index_sequence<I...>) {
    std::tuple<Plain<A>...> args{Stack<Plain<A>>::Get(L, 2 + static_cast<int>(I))...};
    return PushResult<R>(L, [&]() -> R { return fn(std::get<I>(args)...); });
  }
};

// A script's function behind a typed callback. Each argument reaches Lua
// as its Stack pushes it. The function is kept as it is, so the property
// that set it reads it back.
template <class... A>
struct LuaHandler {
  std::shared_ptr<LuaRef> fn;
  void operator()(A... args) const { CallRef<void>(*fn, args...); }
};

template <class Fn>
struct HandlerOf;
template <class... A>
struct HandlerOf<std::function<void(A...)>> {
  using type = LuaHandler<A...>;
};

// A Lua function (or nil) as a callback of kind Fn (or an empty one).
template <class Fn>
Fn Adapt(std::shared_ptr<LuaRef> fn) {
  if (!fn) return {};
  return typename HandlerOf<Fn>::type{std::move(fn)};
}

// The Lua function behind a callback; nil for none, and for a handler that
// C++ code set, which has no Lua function to give back.
template <class Fn>
std::shared_ptr<LuaRef> Unadapt(const Fn& callback) {
  const auto* handler = callback.template target<typename HandlerOf<Fn>::type>();
  return handler ? handler->fn : nullptr;
}

// The member that names a callback kind: given a Lua function it answers that
// function, checked, which is then a callback of the kind wherever one is
// taken; anything else is an error at the call.
inline std::shared_ptr<LuaRef> CallbackKind(std::shared_ptr<LuaRef> fn) {
  if (!fn) throw BindError("expected a function, got nil");
  return fn;
}

}  // namespace luabind
