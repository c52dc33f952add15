// The recording vibrator of the simulated phone (see VibrateUtil.h).
#include "android/VibrateUtil.h"

namespace com::android::vibrate {

VibrateUtil& VibrateUtil::GetInstance() {
  // Built on the first call and shared by the whole process, so requests pile up across users
  // until Clear.
  static VibrateUtil instance;
  return instance;
}

void VibrateUtil::SetVibrator(const std::vector<int64_t>& pattern, int32_t repeat) {
  std::lock_guard<std::mutex> hold(lock_);
  vibrations_.push_back(Vibration{pattern, repeat});
}

// Returns a copy, which the caller can read without the lock while new requests arrive.
std::vector<Vibration> VibrateUtil::Vibrations() const {
  std::lock_guard<std::mutex> hold(lock_);
  return vibrations_;
}

int64_t VibrateUtil::TotalVibrationMs() const {
  std::lock_guard<std::mutex> hold(lock_);
  int64_t total = 0;
  // Odd indexes are the vibrations: {0, 100, 50, 200} adds 100 + 200 = 300. Negative durations add
  // nothing.
  for (const Vibration& v : vibrations_)
    for (size_t i = 1; i < v.pattern.size(); i += 2)
      if (v.pattern[i] > 0) total += v.pattern[i];
  return total;
}

void VibrateUtil::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  vibrations_.clear();
}

}  // namespace com::android::vibrate
