// The main-thread queue of LoomManager as an object of its own, so that a
// worker can hold a share of it. A worker finishing its job hands the result
// to the main thread through this, never through the manager: the main
// thread may destroy the manager at any moment (quit, an engine reset), and
// a worker that reached it through a handle could then lock a freed mutex.
//
// Any thread posts; the main thread drains, once per frame: the immediate
// actions first, then the delayed ones that are due, each outside the locks.
// The manager's teardown closes the queue (main thread): what is queued is
// destroyed then and there, unrun, and what is posted later is kept unrun
// until the main thread destroys it (the next drain or close of any queue;
// at the end of the process it is left). So an action, and whatever it holds
// (a request and the Lua callback it stores), is never destroyed on a worker
// thread.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace TarnCore {

class MainThreadQueue {
 public:
  using Action = std::function<void()>;

  // Any thread: run on the main thread at its next drain, or at the first
  // drain when the game clock has reached due.
  void Post(Action action);
  void PostAt(Action action, double due);

  // Main thread. Runs what is due by now, in order. When an action throws,
  // the ones after it stay queued for the next drain and the exception
  // goes on to the caller.
  void Drain(double now);
  // Main thread: no action runs any more; what is queued is destroyed now.
  void Close();
  bool closed() const;

  // Main thread: destroys the actions posted to queues already closed.
  static void DestroyStranded();

 private:
  struct Delayed {
    double due;
    Action action;
  };
  // Moves action to the process-wide list of stranded actions.
  static void Strand(Action action);

  mutable std::mutex lock_;
  bool closed_ = false;
  std::vector<Action> actions_;
  std::vector<Delayed> delayed_;
  // The main thread's buffers for a drain, kept for their capacity.
  std::vector<Action> running_;
  std::vector<Delayed> runningDelayed_;
};

}  // namespace TarnCore
