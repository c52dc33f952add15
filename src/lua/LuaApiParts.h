// The registration of each subsystem's Lua-visible classes, one function per
// subsystem, called in order by RegisterLuaApi (LuaApi.cpp). Internal to the
// Lua host.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/Error.h"
#include "luabind/Callback.h"
#include "luabind/LuaRef.h"

namespace TarnCore {

void RegisterNet();
void RegisterSdk();

namespace lua_api {

// How a handler's argument reaches Lua: an absent Error is nil, a present one
// a fresh TarnCore Error the script may keep; everything else as it is.
inline std::shared_ptr<Error> ForLua(const std::optional<Error>& error) {
  return error ? std::make_shared<Error>(*error) : nullptr;
}
template <class T>
const T& ForLua(const T& value) {
  return value;
}

// A script's function behind a typed framework callback. Calling it is a
// protected call through the binding layer, so a Lua error comes back to
// the framework code that called the handler as a LuaException. The
// function is kept as it is, so the property that set it reads it back.
template <class... A>
struct LuaHandler {
  std::shared_ptr<luabind::LuaRef> fn;
  void operator()(A... args) const { luabind::CallRef<void>(*fn, ForLua(args)...); }
};

template <class Fn>
struct HandlerOf;
template <class... A>
struct HandlerOf<std::function<void(A...)>> {
  using type = LuaHandler<A...>;
};

// A Lua function (or nil) as a callback of kind Fn (or an empty one).
template <class Fn>
Fn Adapt(std::shared_ptr<luabind::LuaRef> fn) {
  if (!fn) return {};
  return typename HandlerOf<Fn>::type{std::move(fn)};
}

// The Lua function behind a callback; nil for none, and for a handler that
// C++ code set, which has no Lua function to give back.
template <class Fn>
std::shared_ptr<luabind::LuaRef> Unadapt(const Fn& callback) {
  const auto* handler = callback.template target<typename HandlerOf<Fn>::type>();
  return handler ? handler->fn : nullptr;
}

// The member that names a callback kind: given a Lua function it answers that
// function, checked, which is then a callback of the kind wherever one is
// taken; anything else is an error at the call.
inline std::shared_ptr<luabind::LuaRef> CallbackKind(std::shared_ptr<luabind::LuaRef> fn) {
  if (!fn) throw luabind::BindError("expected a function, got nil");
  return fn;
}

}  // namespace lua_api
}  // namespace TarnCore
