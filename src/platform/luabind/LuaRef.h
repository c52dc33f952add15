// A reference to a Lua value held in the registry of its state, so C++ can
// keep a function or table alive and push it back later. The reference knows
// its state: once the state is closed it reads as invalid instead of touching
// freed memory. Main thread only, like the state.
#pragma once

#include <memory>
#include <string>

struct lua_State;

namespace luabind {

class LuaState;

class LuaRef {
 public:
  // Takes the value at index (it stays on the stack).
  LuaRef(std::shared_ptr<LuaState> state, int index);
  // Takes the value at index of from, a thread of the same state.
  LuaRef(std::shared_ptr<LuaState> state, lua_State* from, int index);
  ~LuaRef();
  LuaRef(const LuaRef&) = delete;
  LuaRef& operator=(const LuaRef&) = delete;

  bool IsValid() const;
  // Pushes the value; false (and nothing pushed) when the state is closed.
  bool Push() const;
  // Pushes onto L, a thread of the same state (a coroutine).
  bool PushTo(lua_State* L) const;
  int LuaType() const;  // LUA_T* of the value, LUA_TNONE when invalid
  lua_State* L() const;
  const std::shared_ptr<LuaState>& state() const { return state_; }
  // Identity of the referenced value (tables and functions compare by it).
  const void* Identity() const { return identity_; }
  std::string ToString() const;

 private:
  std::shared_ptr<LuaState> state_;
  int ref_;
  const void* identity_;
};

}  // namespace luabind
