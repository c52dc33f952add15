// The engine's clocks, as of the current frame. Scaled values follow the time
// scale (0 pauses the game clock); unscaled values follow the frames as they
// were stepped; real time is the wall clock since the engine started.
#pragma once

#include <cstdint>

namespace engine {

class Time {
 public:
  static float DeltaTime();          // scaled length of this frame
  static float UnscaledDeltaTime();  // length of this frame as stepped
  static float TimeScale();
  static void SetTimeScale(float scale);
  static double GameTime();          // scaled seconds since start-up
  static double UnscaledTime();      // unscaled seconds since start-up
  static double RealtimeSinceStartup();
  static float FixedDeltaTime();     // 0.02 s unless changed
  static void SetFixedDeltaTime(float dt);
  static int64_t FrameCount();
};

}  // namespace engine
