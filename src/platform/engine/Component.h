// A piece of behaviour attached to a scene object. The engine calls its hooks:
// creation (inside AddComponent), start (before its first frame), each fixed
// step, each frame, late in each frame, application pause and quit, and
// destruction. Hooks run on the main thread; an exception escaping a hook is
// reported by the engine and the frame goes on.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Object.h"
#include "engine/Routine.h"

namespace engine {

class SceneObject;
class BoxCollider;

class Component : public Object {
 public:
  Component() = default;
  ~Component() override = default;

  SceneObject* sceneObject() const { return owner_; }
  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled) { enabled_ = enabled; }
  // Enabled and on an object that is active in the hierarchy.
  bool isActiveAndEnabled() const;
  bool started() const { return started_; }

  // Routines run on this component: they stop when it is destroyed or its
  // object is inactive. The routine runs up to its first wait inside the call.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(RoutineHandle handle);
  void StopAllRoutines();

  std::string ToString() const override;

 protected:
  friend class Engine;
  friend class SceneObject;
  friend class Physics;
  friend class AnimationController;
  virtual void OnCreate() {}
  virtual void OnStart() {}
  virtual void OnFixedUpdate() {}
  virtual void OnUpdate() {}
  virtual void OnLateUpdate() {}
  virtual void OnApplicationPause(bool /*paused*/) {}
  virtual void OnApplicationQuit() {}
  virtual void OnDestroy() {}
  // Trigger contacts, on the fixed step, to the components of both objects:
  // enter on the step an overlap begins, stay on every later step while it
  // lasts, exit on the step it ends (or either side is disabled, deactivated or
  // destroyed). other is the other object's collider; null in an exit when
  // that collider was destroyed.
  virtual void OnTriggerEnter(BoxCollider* /*other*/) {}
  virtual void OnTriggerStay(BoxCollider* /*other*/) {}
  virtual void OnTriggerExit(BoxCollider* /*other*/) {}
  // A clip event of the object's animation: function names the receiving
  // method, param is the event's text. True when this component handled it.
  virtual bool OnAnimationEvent(const std::string& /*function*/, const std::string& /*param*/) {
    return false;
  }

 private:
  SceneObject* owner_ = nullptr;
  bool enabled_ = true;
  bool started_ = false;
  bool destroying_ = false;
};

// Destroys an object (scene object or component) at the end of the frame.
void Destroy(Object* object);
// Destroys at once; for teardown and tools, not for gameplay code.
void DestroyImmediate(Object* object);

}  // namespace engine
