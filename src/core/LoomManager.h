// Work that crosses threads: RunAsync runs an action on a worker of the
// process-wide pool (at most maxThreads at once), QueueOnMainThread queues
// one for the main thread, now or after a delay of game time. The main thread
// drains the queue once per frame: immediate actions first, then the due
// delayed ones. Actions always run outside the queue locks.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/BaseManager.h"

namespace TarnCore {

class LoomManager : public BaseManager {
 public:
  using Action = std::function<void()>;
  struct DelayedQueueItem {
    double time;  // game clock at which the action is due
    Action action;
  };

  static inline int maxThreads = 32;
  static inline std::atomic<int> numThreads{0};

  // Blocks (1 ms sleeps) while maxThreads actions run. An error raised by
  // the action is swallowed. Returns null: there is no thread to hand out.
  static std::thread* RunAsync(Action action);
  void QueueOnMainThread(Action action);
  void QueueOnMainThread(Action action, float time);

  // The game clock as of this frame, readable from any thread.
  static double GameClock();

 protected:
  void OnCreate() override;
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  std::mutex _actionsLock;
  std::vector<Action> _actions;
  std::mutex _delayedLock;
  std::vector<DelayedQueueItem> _delayed;
  std::vector<DelayedQueueItem> _currentDelayed;
  std::vector<Action> _currentActions;
  int clockHook_ = 0;
};

}  // namespace TarnCore
