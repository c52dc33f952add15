// The callback thread of libvantcore. A phone SDK reports outcomes from its
// own threads, later than the call that caused them; the framework is built
// for that (its bridge carries every callback to the main thread), so the
// simulation must behave the same or the framework's hand-over is never
// exercised. One worker thread, started on the first event, runs the queued
// callbacks one at a time in posting order, holding no lock of the library.
//
// One thread rather than a detached thread per event: events keep their
// order, and the library can join the thread when it is unloaded instead of
// leaving a thread running code that is no longer mapped.
#include <condition_variable>
#include <cstdio>
#include <thread>

#include "internal.h"

namespace vantcore {
namespace {

class Dispatcher {
 public:
  ~Dispatcher() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    if (!worker_.joinable()) return;
    // Unloading from inside a callback (a callback that exits the process):
    // the thread cannot join itself.
    if (worker_.get_id() == std::this_thread::get_id()) {
      worker_.detach();
    } else {
      worker_.join();
    }
  }

  void Post(std::function<void()> call) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (stopping_) return;
      queue_.push_back(std::move(call));
      if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
    }
    wake_.notify_one();
  }

  bool Flush(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(lock_);
    if (OnWorker()) return false;  // it would wait for itself
    return idle_.wait_for(guard, timeout, [this] { return queue_.empty() && !running_; });
  }

  void Drop() {
    std::unique_lock<std::mutex> guard(lock_);
    queue_.clear();
    if (OnWorker()) return;
    idle_.wait(guard, [this] { return !running_; });
  }

 private:
  bool OnWorker() const { return worker_.joinable() && worker_.get_id() == std::this_thread::get_id(); }

  void Run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      std::function<void()> call = std::move(queue_.front());
      queue_.pop_front();
      running_ = true;
      guard.unlock();
      try {
        call();
      } catch (...) {
        // A C callback has no way to report an exception; losing the thread
        // would silence every later callback, so say so and go on.
        std::fputs("vantcore: a callback threw an exception; ignored\n", stderr);
      }
      call = nullptr;  // the copied texts go before the next event runs
      guard.lock();
      running_ = false;
      idle_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

Dispatcher& TheDispatcher() {
  static Dispatcher dispatcher;
  return dispatcher;
}

}  // namespace

void PostCallback(std::function<void()> call) { TheDispatcher().Post(std::move(call)); }

bool FlushCallbacks(std::chrono::milliseconds timeout) { return TheDispatcher().Flush(timeout); }

void DropCallbacks() { TheDispatcher().Drop(); }

}  // namespace vantcore
