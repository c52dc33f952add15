// DelayedDestroy: a component that recycles its object (RecycleManager) a
// number of seconds of game time after it is asked to, or after the object
// starts when authored so. Once scheduled, a removal cannot be moved or
// cancelled, only overtaken by destroying the object earlier: a second
// DelayDestroy is ignored.
//
// In object templates: { "type": "DelayedDestroy", "bWhenStart": true,
// "destroyDelay": 2.5 } (RegisterTemplateType, done at start-up).
//
// Main thread only.
#pragma once

#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/SceneObject.h"

namespace TarnCore {

class DelayedDestroy : public engine::Component {
 public:
  bool bDoing = false;      // a removal is scheduled
  bool bWhenStart = false;  // schedule it when the object starts
  float destroyDelay = 2.5f;

  void DelayDestroy(float delayTime);
  // DelayDestroy on the object's DelayedDestroy, added when it has none.
  static void ScheduleOn(engine::SceneObject* object, float delayTime);

  static void RegisterTemplateType();

 protected:
  void OnStart() override;

 private:
  engine::Routine RecycleAfter(float seconds);
};

}  // namespace TarnCore
