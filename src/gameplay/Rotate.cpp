// The spin, on the game clock.
#include "gameplay/Rotate.h"

#include <cmath>

#include "engine/SceneObject.h"
#include "engine/Time.h"

namespace TarnGame {

void Rotate::OnStart() { angle = sceneObject()->eulerAngles(); }

void Rotate::OnUpdate() {
  // Kept within a turn, so hours of spinning lose no precision.
  angle.y = std::fmod(angle.y + kDegreesPerSecond * engine::Time::DeltaTime(), 360.0f);
  sceneObject()->SetRotation(engine::Quaternion::Euler(angle));
}

}  // namespace TarnGame
