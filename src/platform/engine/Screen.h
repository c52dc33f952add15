// Facts of the device's screen. The size is settable, for tests and for the
// command line; the sleep time-out is what the framework asks of the phone.
#pragma once

namespace engine {

class Screen {
 public:
  static constexpr int NeverSleep = -1;
  static constexpr int SystemSetting = -2;

  static int Width();
  static int Height();
  static void SetSize(int width, int height);
  static int SleepTimeout();
  static void SetSleepTimeout(int timeout);
};

}  // namespace engine
