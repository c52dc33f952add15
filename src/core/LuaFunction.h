// LuaFunction: the framework's handle on a Lua function. Framework code of
// every layer keeps Lua callbacks this way (an HTTP completion, a script's
// handler), so it lives with Variant, whose values cross into Lua the same
// way (core/LuaValues.h).
//
// A handle holds its function one of three ways: a registry reference of its
// own, a shared reference (luabind::LuaRef) it was given, or a slot of the
// Lua manager's function cache (core/LuaFunctionCache.h). Calling it is a
// protected call: a Lua error comes back as a LuaException with the message
// and traceback, the stack restored. A handle whose state has closed reads
// as not alive and throws std::logic_error when called. Main thread only,
// like the state.
#pragma once

#include <memory>
#include <optional>

#include "core/Variant.h"
#include "luabind/LuaRef.h"

namespace luabind {
class LuaState;
}

namespace TarnCore {

class LuaFunctionCache;

// A handle on a Lua function. Call it, then Dispose it (or let it go).
class LuaFunction {
 public:
  explicit LuaFunction(std::shared_ptr<luabind::LuaRef> ref);
  // Takes the function at index of the state's stack, held inline.
  LuaFunction(const std::shared_ptr<luabind::LuaState>& state, int index);
  // A slot of a function cache, so a handle fetched, called and released
  // makes no registry reference and no heap allocation.
  struct CacheSlot {
    LuaFunctionCache* cache;
    int slot;
  };
  explicit LuaFunction(CacheSlot slot) : cache_(slot.cache), slot_(slot.slot) {}
  ~LuaFunction();
  LuaFunction(const LuaFunction&) = delete;
  LuaFunction& operator=(const LuaFunction&) = delete;

  VariantList Call(const VariantList& args = {}) const;
  // Calls without arguments and drops the results: no allocation.
  void Call0() const;
  void Dispose();
  bool IsAlive() const;
  // A shared reference to the same function (null once disposed).
  std::shared_ptr<luabind::LuaRef> ref() const;

 private:
  const luabind::LuaRef* Ref() const;
  // Pushes the traceback handler and the function (or throws when the
  // handle was released or its state closed); the handler's index.
  int PushForCall(int nargs, luabind::LuaState*& state) const;
  std::optional<luabind::LuaRef> own_;
  std::shared_ptr<luabind::LuaRef> ref_;
  LuaFunctionCache* cache_ = nullptr;
  int slot_ = -1;
};

}  // namespace TarnCore
