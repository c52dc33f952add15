// The toolkit's own timer service, ticking once a frame with the engine's
// unscaled frame time, and its per-frame callbacks (timers with interval 0).
//
// A callback is identified by its target and function name, so code can
// remove or re-add "the same" callback without keeping a handle. Adding a
// callback that is already there restarts it with the new interval and
// repeat count. A timer fires at most once a frame; one added or restarted
// while the timers tick waits for the next frame, one removed then does not
// fire again.
#pragma once

#include <functional>
#include <string>

namespace uitk {

struct TimerCallback {
  const void* target = nullptr;
  std::string function;
  std::function<void(void* param)> call;
  friend bool operator==(const TimerCallback& a, const TimerCallback& b) {
    return a.target == b.target && a.function == b.function;
  }
};

class Timers {
 public:
  // Every interval seconds; repeat times, or for ever when repeat is 0.
  static void Add(float interval, int repeat, TimerCallback callback, void* param = nullptr);
  // Every frame, until removed.
  static void AddUpdate(TimerCallback callback, void* param = nullptr);
  static void Remove(const TimerCallback& callback);
  static bool Exists(const TimerCallback& callback);
  static size_t Count();
};

}  // namespace uitk
