// Hierarchy helpers.
#include "scenes/SceneObjectUtil.h"

#include <vector>

#include "engine/ParticleSystem.h"
#include "resources/ResourceLoad.h"
#include "scenes/DelayedDestroy.h"

namespace TarnCore {

// Changes whole object hierarchies in one call and makes short-lived template instances; a null
// object is ignored, and a failed load gives null back.
void SceneObjectUtil::SetAllLayer(engine::SceneObject* trans, int newLayer) {
  if (!trans) return;
  // A work list, not recursion: a deep hierarchy cannot exhaust the stack.
  std::vector<engine::SceneObject*> todo{trans};
  // Each object is taken from the back before its children are added, so a parent gets its layer
  // before them, and the loop ends once the last leaves add nothing.
  while (!todo.empty()) {
    engine::SceneObject* o = todo.back();
    todo.pop_back();
    o->set_layer(newLayer);
    todo.insert(todo.end(), o->children().begin(), o->children().end());
  }
}

void SceneObjectUtil::PlayAllParticle(engine::SceneObject* trans) {
  if (!trans) return;
  for (auto* system : trans->GetComponentsInChildren<engine::ParticleSystem>()) system->Play(true);
}

engine::SceneObject* SceneObjectUtil::CreateAndDelayDestroy(const std::string& resPath, float delayTime) {
  engine::SceneObject* instance = ResourceLoad::LoadTemplate(resPath);
  if (!instance) return nullptr;
  DelayedDestroy::ScheduleOn(instance, delayTime);
  return instance;
}

}  // namespace TarnCore
