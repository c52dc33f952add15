// The delayed removal: one routine per object, waiting game time.
#include "scenes/DelayedDestroy.h"

#include "core/InstanceManager.h"
#include "engine/Template.h"
#include "scenes/RecycleManager.h"

namespace TarnCore {

void DelayedDestroy::DelayDestroy(float delayTime) {
  // Nothing here clears bDoing, so the first delay stands: after a call with 2, a call with 5
  // changes neither the wait nor destroyDelay.
  if (bDoing) return;
  destroyDelay = delayTime;
  bDoing = true;
  StartRoutine(RecycleAfter(delayTime));
}

void DelayedDestroy::ScheduleOn(engine::SceneObject* object, float delayTime) {
  if (!object) return;
  auto* delayed = object->GetComponent<DelayedDestroy>();
  // Reusing an existing component keeps its bDoing in force, so an object gets one scheduled
  // removal.
  if (!delayed) delayed = object->AddComponent<DelayedDestroy>();
  delayed->DelayDestroy(delayTime);
}

// The delay is a by-value parameter kept in the routine's frame, so later writes to destroyDelay
// do not affect a wait in progress.
engine::Routine DelayedDestroy::RecycleAfter(float seconds) {
  co_await engine::Seconds{seconds};
  InstanceManager::Recycle()->RecycleTran(sceneObject());
}

void DelayedDestroy::OnStart() {
  // Does nothing if DelayDestroy was already called before the start.
  if (bWhenStart) DelayDestroy(destroyDelay);
}

void DelayedDestroy::RegisterTemplateType() {
  engine::Templates::RegisterComponent(
      "DelayedDestroy", [](engine::SceneObject& object, const engine::TemplateFields& fields) -> engine::Component* {
        auto* d = object.AddComponent<DelayedDestroy>();
        d->bWhenStart = fields.GetBool("bWhenStart", false);
        d->destroyDelay = fields.GetFloat("destroyDelay", 2.5f);
        return d;
      });
}

}  // namespace TarnCore
