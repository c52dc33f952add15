// com.android.vibrate.VibrateUtil: the platform class of the application
// package that drives the phone's vibrator. The simulated phone has no
// vibrator, so this stand-in records every pattern it is asked to play and
// how often it would play it, for tests and hosts to read back.
//
// Vibrator semantics: the pattern alternates waits and vibrations in
// milliseconds, starting with a wait; repeat is the index in the pattern to
// loop back to, or -1 to play it once.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace com::android::vibrate {

struct Vibration {
  std::vector<int64_t> pattern;
  int32_t repeat = -1;
};

class VibrateUtil {
 public:
  static constexpr const char* ClassName = "com.android.vibrate.VibrateUtil";

  static VibrateUtil& GetInstance();

  void SetVibrator(const std::vector<int64_t>& pattern, int32_t repeat);

  // The requests since the last Clear, oldest first.
  std::vector<Vibration> Vibrations() const;
  // How long the requests would have vibrated, in milliseconds; a repeating
  // pattern counts one pass.
  int64_t TotalVibrationMs() const;
  void Clear();

 private:
  VibrateUtil() = default;
  mutable std::mutex lock_;
  std::vector<Vibration> vibrations_;
};

}  // namespace com::android::vibrate
