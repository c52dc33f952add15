// Keys and touches as the device reports them. Tests and the command line feed
// input with Press/Release/SetTouches; it takes effect at the start of the next
// frame, so "went down this frame" is true for exactly one frame.
#pragma once

#include <vector>

#include "engine/Math.h"

namespace engine {

enum class KeyCode : int {
  None = 0,
  Backspace = 8,
  Return = 13,
  Escape = 27,  // also the Android back button
  Space = 32,
  Alpha0 = 48,
  A = 97,
  Z = 122,
};

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  Vector2 position{};
  Vector2 deltaPosition{};
  TouchPhase phase = TouchPhase::Began;
};

class Input {
 public:
  static bool GetKeyDown(KeyCode key);  // went down in this frame
  static bool GetKey(KeyCode key);      // is held
  static int TouchCount();
  static Touch GetTouch(int index);
  static const std::vector<Touch>& Touches();

  // Feeding, for tests and the command line.
  static void PressKey(KeyCode key);
  static void ReleaseKey(KeyCode key);
  static void SetTouches(std::vector<Touch> touches);  // for the next frame only
};

}  // namespace engine
