// The scripts' view of the frame loop: the per-frame driver component, the
// routines that wait on the engine, and the base script that gives both a
// script-side API.
//
// Script-side API (the base script defines it; docs/lua-api.md repeats it):
//
//   FrameEvents.AddUpdate(fn [, owner])      each frame:       fn([owner,] deltaTime)
//   FrameEvents.AddLateUpdate(fn [, owner])  late each frame:  fn([owner,] deltaTime)
//   FrameEvents.AddFixedUpdate(fn [, owner]) each fixed step:  fn([owner,] fixedDeltaTime)
//       each returns a handle; FrameEvents.Remove(handle) stops it (also from
//       inside a handler: a removed handler is not called again).
//   StartRoutine(fn, ...)  runs fn(...) as a routine up to its first wait and
//                          returns the routine; StopRoutine(routine) ends it.
//   Inside a routine: WaitForSeconds(t) (game time), WaitForNextFrame(),
//   WaitForFixedUpdate(), WaitForEndOfFrame().
//
// The handlers run in the order they were added. An error in one ends that
// event for the frame and reaches the engine's frame loop as a LuaException;
// an error in a routine ends the routine the same way.
#pragma once

#include <memory>
#include <unordered_map>

#include "engine/Component.h"

struct lua_State;

namespace luabind {

class LuaState;
class LuaRef;

// Defines FrameEvents (and nothing else) in the state. Run once at start.
void LoadBaseScript(LuaState& state);

// Raises FrameEvents' three events from the engine's hooks. Attached to the
// host object once the scripts have started.
class LuaLoop : public engine::Component {
 public:
  void SetState(std::shared_ptr<LuaState> state);
  const std::shared_ptr<LuaState>& state() const { return state_; }

 protected:
  void OnUpdate() override;
  void OnLateUpdate() override;
  void OnFixedUpdate() override;

 private:
  void Raise(int event, float dt);
  std::shared_ptr<LuaState> state_;
  std::shared_ptr<LuaRef> raise_;
};

// The routine helpers of one state; runner is the component whose engine
// routines do the waiting (routines end when it is destroyed).
class Routines : public std::enable_shared_from_this<Routines> {
 public:
  static std::shared_ptr<Routines> Install(const std::shared_ptr<LuaState>& state, engine::Component* runner);
  // Routines currently waiting.
  size_t Running() const { return waits_.size(); }

 private:
  static int Start(lua_State* L);
  static int Stop(lua_State* L);
  static int Wait(lua_State* L);
  void Resume(const void* key, int nargs);
  void Schedule(const void* key, int kind, float seconds);

  std::weak_ptr<LuaState> state_;
  engine::Ref<engine::Component> runner_;
  struct Entry {
    int threadRef = 0;
    engine::RoutineHandle wait;
  };
  std::unordered_map<const void*, Entry> waits_;  // by thread identity
};

}  // namespace luabind
