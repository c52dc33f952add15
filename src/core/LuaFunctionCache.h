// LuaFunctionCache: the Lua manager's registry references of the functions
// it hands out as handles (core/LuaFunction.h), kept beside the handle
// because a cached handle reads its slot on every call. Inline: fetching,
// calling and releasing a global function is the framework's hot path into
// Lua.
#pragma once

#include <cstdint>
#include <memory>

#include <lua.hpp>

#include "luabind/LuaState.h"

namespace TarnCore {

// Registry references of the functions GetLuaFunction handed out lately,
// by function identity: fetching the same global again, the framework's
// usual pattern, makes no registry reference. A slot keeps its function
// alive until the slot is taken by another function, LuaGC or Close; a
// slot in use by a live handle is never taken (the newcomer then gets a
// handle of its own). Counted by the manager and by each live handle, so a
// handle may outlive the manager. Main thread only, like the state.
class LuaFunctionCache {
 public:
  static constexpr int kSlots = 32;
  struct Slot {
    const void* fn = nullptr;
    int ref = LUA_NOREF;
    int users = 0;
  };

  std::shared_ptr<luabind::LuaState> state;  // null once closed
  Slot slots[kSlots];

  // The slot of the function on top of L's stack (left there), counted as
  // used; -1 when the slot it maps to is in use by another function.
  int Acquire(lua_State* L) {
    const void* fn = lua_topointer(L, -1);
    auto bits = reinterpret_cast<uintptr_t>(fn);
    int i = static_cast<int>(((bits >> 4) ^ (bits >> 9)) & (kSlots - 1));
    Slot& s = slots[i];
    if (s.fn != fn) {
      if (s.users > 0) return -1;
      if (s.ref != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, s.ref);
      lua_pushvalue(L, -1);
      s.ref = luaL_ref(L, LUA_REGISTRYINDEX);
      s.fn = fn;
    }
    ++s.users;
    ++holders_;
    return i;
  }
  void Release(int slot) {
    --slots[slot].users;
    Unhold();
  }
  bool IsOpen() const { return state && state->IsOpen(); }
  // Lets go of the slots no handle uses.
  void Flush() {
    lua_State* L = IsOpen() ? state->L() : nullptr;
    for (Slot& s : slots) {
      if (s.users > 0 || s.ref == LUA_NOREF) continue;
      if (L) luaL_unref(L, LUA_REGISTRYINDEX, s.ref);
      s.fn = nullptr;
      s.ref = LUA_NOREF;
    }
  }
  // The state goes away: handles still held read as not alive.
  void Detach() {
    Flush();
    state.reset();
  }
  void Unhold() {
    if (--holders_ == 0) delete this;
  }

 private:
  int holders_ = 1;  // the manager
};

}  // namespace TarnCore
