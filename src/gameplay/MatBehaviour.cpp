// Look switching and the UI tint.
#include "gameplay/MatBehaviour.h"

#include "engine/SceneObject.h"

namespace TarnGame {

// Searched once: a renderer added below the object later is not picked up, and SwitchMat then
// keeps returning early.
void MatBehaviour::OnCreate() {
  mSkinnedMeshRenderer = sceneObject()->GetComponentInChildren<engine::SkinnedMeshRenderer>();
}

void MatBehaviour::SwitchMat(bool isUI) {
  engine::SkinnedMeshRenderer* renderer = mSkinnedMeshRenderer.get();
  const engine::Ref<engine::Material>& look = isUI ? uiMat : battleMat;
  if (!renderer || !look) return;
  renderer->material = look;
}

// Writes to the material and not the renderer, so it also works while battleMat is worn.
void MatBehaviour::SetUIMatColor(float r, float g, float b, float a) {
  if (engine::Material* mat = uiMat.get()) mat->color = {r, g, b, a};
}

}  // namespace TarnGame
