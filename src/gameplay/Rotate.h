// Rotate: spins its object about the vertical axis at 100 degrees per second
// of game time, so it follows the time scale (stops at 0, doubles at 2). The
// other two angles stay as they were when it started. Main thread only.
#pragma once

#include "engine/Component.h"
#include "engine/Math.h"

namespace TarnGame {

class Rotate : public engine::Component {
 public:
  static constexpr float kDegreesPerSecond = 100;

 protected:
  void OnStart() override;
  void OnUpdate() override;

 private:
  engine::Vector3 angle{};  // world Euler angles, degrees
};

}  // namespace TarnGame
