// Work that crosses threads: RunAsync runs an action on a worker of the
// process-wide pool (at most maxThreads at once), QueueOnMainThread queues
// one for the main thread, now or after a delay of game time. The main thread
// drains the queue once per frame: immediate actions first, then the due
// delayed ones. Actions always run outside the queue locks. A worker that
// must hand back to the main thread takes a share of the queue itself
// (MainQueue(), on the main thread) rather than a handle on this manager,
// which goes with its engine (core/MainThreadQueue.h).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/BaseManager.h"
#include "core/MainThreadQueue.h"

namespace TarnCore {

class LoomManager : public BaseManager {
 public:
  using Action = MainThreadQueue::Action;

  static inline int maxThreads = 32;
  static inline std::atomic<int> numThreads{0};

  // Blocks (1 ms sleeps) while maxThreads actions run. An error raised by
  // the action is swallowed. Returns null: there is no thread to hand out.
  static std::thread* RunAsync(Action action);
  void QueueOnMainThread(Action action);
  void QueueOnMainThread(Action action, float time);
  // The queue the two above post to; it outlives this manager, closed.
  const std::shared_ptr<MainThreadQueue>& MainQueue() const { return queue_; }

  // The game clock as of this frame, readable from any thread.
  static double GameClock();

 protected:
  void OnCreate() override;
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  std::shared_ptr<MainThreadQueue> queue_ = std::make_shared<MainThreadQueue>();
  int clockHook_ = 0;
};

}  // namespace TarnCore
