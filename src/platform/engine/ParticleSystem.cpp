// Play state of particle systems, read from the game clock like the audio
// player's, so an effect that has run its duration reads as stopped without
// any per-frame work.
#include "engine/ParticleSystem.h"

#include "engine/SceneObject.h"
#include "engine/Time.h"

namespace engine {

void ParticleSystem::Play(bool withChildren) {
  if (!withChildren) {
    playing_ = true;
    startedAt_ = Time::GameTime();
    return;
  }
  Play(false);
  for (auto* p : sceneObject()->GetComponentsInChildren<ParticleSystem>())
    if (p != this) p->Play(false);
}

void ParticleSystem::Stop(bool withChildren) {
  playing_ = false;
  if (withChildren)
    for (auto* p : sceneObject()->GetComponentsInChildren<ParticleSystem>()) p->playing_ = false;
}

bool ParticleSystem::isPlaying() const {
  return playing_ && (loop || Time::GameTime() < startedAt_ + duration);
}

}  // namespace engine
