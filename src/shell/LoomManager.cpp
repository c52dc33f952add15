// The worker runner and the main-thread queue.
#include "shell/LoomManager.h"

#include <chrono>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "engine/Engine.h"
#include "engine/Time.h"

namespace TarnCore {

namespace {
// One pool for the process, as large as the cap: a worker action may block
// (an HTTP transfer does), so fewer threads would cap the work below it.
// Never destroyed, so an action still running at exit finds its pool.
asio::thread_pool& Pool() {
  static auto* pool = new asio::thread_pool(static_cast<size_t>(LoomManager::maxThreads));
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
  asio::post(Pool(), [action = std::move(action)] {
    try {
      action();
    } catch (...) {
      // Worker errors are the action's own business; the slot is released.
    }
    numThreads.fetch_sub(1);
  });
  return nullptr;
}

void LoomManager::QueueOnMainThread(Action action) { QueueOnMainThread(std::move(action), 0); }

void LoomManager::QueueOnMainThread(Action action, float time) {
  if (time != 0) {
    std::lock_guard lock(_delayedLock);
    _delayed.push_back({GameClock() + time, std::move(action)});
  } else {
    std::lock_guard lock(_actionsLock);
    _actions.push_back(std::move(action));
  }
}

void LoomManager::OnCreate() {
  g_gameClock.store(engine::Time::GameTime());
  clockHook_ = engine::Engine::Current().AddFrameHook(engine::FramePhase::FrameStart,
                                                      [] { g_gameClock.store(engine::Time::GameTime()); });
}

void LoomManager::OnDestroy() {
  if (engine::Engine::HasCurrent()) engine::Engine::Current().RemoveFrameHook(clockHook_);
}

namespace {
// Runs each item in order. When one throws, the items after it go back to
// the front of the queue for the next drain, so a failing action never
// swallows the ones queued behind it (an HTTP completion among them).
template <class Item, class Run>
void RunAll(std::vector<Item>& items, std::vector<Item>& queue, std::mutex& lock, Run run) {
  for (size_t i = 0; i < items.size(); ++i) {
    try {
      run(items[i]);
    } catch (...) {
      std::lock_guard guard(lock);
      queue.insert(queue.begin(), std::make_move_iterator(items.begin() + static_cast<long>(i) + 1),
                   std::make_move_iterator(items.end()));
      items.clear();
      throw;
    }
  }
  items.clear();
}
}  // namespace

void LoomManager::OnUpdate() {
  {
    std::lock_guard lock(_actionsLock);
    _currentActions.clear();
    _currentActions.swap(_actions);
  }
  // An exception ends this frame's drain; the frame loop reports it.
  RunAll(_currentActions, _actions, _actionsLock, [](Action& a) { a(); });

  const double now = engine::Time::GameTime();
  {
    std::lock_guard lock(_delayedLock);
    _currentDelayed.clear();
    std::vector<DelayedQueueItem> waiting;
    for (auto& item : _delayed) (item.time <= now ? _currentDelayed : waiting).push_back(std::move(item));
    _delayed.swap(waiting);
  }
  RunAll(_currentDelayed, _delayed, _delayedLock, [](DelayedQueueItem& item) { item.action(); });
}

}  // namespace TarnCore
