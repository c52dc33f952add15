// The worker runner and the main-thread queue.
#include "core/LoomManager.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <semaphore>

#include "engine/Engine.h"
#include "engine/Time.h"

namespace TarnCore {

namespace {
// The process's workers. Each idle worker sleeps on a semaphore of its own,
// and an action goes to the worker that went idle last: actions that follow
// one another (an HTTP request after the previous one's completion) land on
// the same thread, whose CPU, caches and sockets are still warm, instead of
// rotating through every sleeping thread of the pool. Threads start on
// demand, up to the cap; a worker action may block (an HTTP transfer does),
// so the pool grows to the cap rather than queueing behind a blocked one.
// Never destroyed, so an action still running at exit finds its pool.
class WorkerPool {
 public:
  void Post(LoomManager::Action action) {
    std::unique_lock lock(lock_);
    if (!idle_.empty()) {
      // A worker still watching for work takes it without a wake-up.
      auto pick = std::find_if(idle_.rbegin(), idle_.rend(),
                               [](Worker* w) { return w->spinning.load(std::memory_order_relaxed); });
      auto it = pick == idle_.rend() ? idle_.end() - 1 : std::next(pick).base();
      Worker* worker = *it;
      idle_.erase(it);
      lock.unlock();
      worker->action = std::move(action);
      worker->wake.release();
      return;
    }
    if (threads_ < std::max(LoomManager::maxThreads, 1)) {
      ++threads_;
      lock.unlock();
      auto* worker = new Worker();
      worker->action = std::move(action);
      std::thread([this, worker] { Run(*worker); }).detach();
      return;
    }
    backlog_.push_back(std::move(action));
  }

 private:
  struct Worker {
    LoomManager::Action action;
    std::binary_semaphore wake{0};
    std::atomic<bool> spinning{false};
  };

  [[noreturn]] void Run(Worker& worker) {
    for (;;) {
      LoomManager::Action action = std::move(worker.action);
      worker.action = nullptr;
      action();
      action = nullptr;
      {
        std::lock_guard lock(lock_);
        if (!backlog_.empty()) {
          worker.action = std::move(backlog_.front());
          backlog_.pop_front();
          continue;
        }
        worker.spinning.store(spinners_.fetch_add(1, std::memory_order_relaxed) < kMaxSpinners,
                              std::memory_order_relaxed);
        if (!worker.spinning.load(std::memory_order_relaxed)) spinners_.fetch_sub(1, std::memory_order_relaxed);
        idle_.push_back(&worker);
      }
      if (!SpinFor(worker)) worker.wake.acquire();
    }
  }

  // A worker that just went idle is the next one to get an action, and the
  // next action often comes right away (a request started from the previous
  // one's completion). Watching for it a few microseconds spares both sides
  // the sleep and the wake-up. Only a couple of workers watch at a time, so
  // a burst of finished actions does not keep many cores busy.
  bool SpinFor(Worker& worker) {
    if (!worker.spinning.load(std::memory_order_relaxed)) return false;
    bool woken = false;
    const auto until = std::chrono::steady_clock::now() + kSpin;
    do {
      for (int i = 0; i < 64 && !woken; ++i) {
        woken = worker.wake.try_acquire();
        if (!woken) CpuRelax();
      }
    } while (!woken && std::chrono::steady_clock::now() < until);
    worker.spinning.store(false, std::memory_order_relaxed);
    spinners_.fetch_sub(1, std::memory_order_relaxed);
    return woken;
  }

  static void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield");
#endif
  }

  static constexpr int kMaxSpinners = 2;
  static constexpr std::chrono::microseconds kSpin{50};
  std::atomic<int> spinners_{0};

  std::mutex lock_;
  std::vector<Worker*> idle_;  // the one idle longest first
  std::deque<LoomManager::Action> backlog_;
  int threads_ = 0;
};

WorkerPool& Pool() {
  static auto* pool = new WorkerPool();
  return *pool;
}

// Written by the main thread at the start of each frame, read by any thread
// that queues a delayed action.
std::atomic<double> g_gameClock{0};
}  // namespace

double LoomManager::GameClock() { return g_gameClock.load(std::memory_order_acquire); }

std::thread* LoomManager::RunAsync(Action action) {
  while (numThreads.load() >= maxThreads) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  numThreads.fetch_add(1);
  Pool().Post([action = std::move(action)] {
    try {
      action();
    } catch (...) {
      // Worker errors are the action's own business; the slot is released.
    }
    numThreads.fetch_sub(1);
  });
  return nullptr;
}

void LoomManager::QueueOnMainThread(Action action) { queue_->Post(std::move(action)); }

void LoomManager::QueueOnMainThread(Action action, float time) {
  if (time != 0) queue_->PostAt(std::move(action), GameClock() + time);
  else queue_->Post(std::move(action));
}

void LoomManager::OnCreate() {
  g_gameClock.store(engine::Time::GameTime());
  clockHook_ = engine::Engine::Current().AddFrameHook(engine::FramePhase::FrameStart,
                                                      [] { g_gameClock.store(engine::Time::GameTime()); });
}

void LoomManager::OnDestroy() {
  queue_->Close();
  if (engine::Engine::HasCurrent()) engine::Engine::Current().RemoveFrameHook(clockHook_);
}

// An exception ends this frame's drain; the frame loop reports it.
void LoomManager::OnUpdate() { queue_->Drain(engine::Time::GameTime()); }

}  // namespace TarnCore
