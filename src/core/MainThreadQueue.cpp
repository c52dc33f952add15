// MainThreadQueue: the two lists, the drain and the stranded actions.
#include "core/MainThreadQueue.h"

namespace TarnCore {

namespace {

// Actions posted after their queue closed: destroyed by the main thread.
struct Stranded {
  std::mutex lock;
  std::vector<MainThreadQueue::Action> actions;
};
// Kept for the whole process: at exit, what is still stranded stays (the
// libraries its actions would call into may be gone by then).
Stranded& StrandedActions() {
  static auto* stranded = new Stranded();
  return *stranded;
}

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

void MainThreadQueue::Strand(Action action) {
  Stranded& stranded = StrandedActions();
  std::lock_guard lock(stranded.lock);
  stranded.actions.push_back(std::move(action));
}

void MainThreadQueue::Post(Action action) {
  {
    std::lock_guard lock(lock_);
    if (!closed_) {
      actions_.push_back(std::move(action));
      return;
    }
  }
  Strand(std::move(action));
}

void MainThreadQueue::PostAt(Action action, double due) {
  {
    std::lock_guard lock(lock_);
    if (!closed_) {
      delayed_.push_back({due, std::move(action)});
      return;
    }
  }
  Strand(std::move(action));
}

void MainThreadQueue::Drain(double now) {
  DestroyStranded();
  {
    std::lock_guard lock(lock_);
    running_.clear();
    running_.swap(actions_);
  }
  RunAll(running_, actions_, lock_, [](Action& a) { a(); });

  {
    std::lock_guard lock(lock_);
    runningDelayed_.clear();
    std::vector<Delayed> waiting;
    for (auto& item : delayed_) (item.due <= now ? runningDelayed_ : waiting).push_back(std::move(item));
    delayed_.swap(waiting);
  }
  RunAll(runningDelayed_, delayed_, lock_, [](Delayed& item) { item.action(); });
}

void MainThreadQueue::Close() {
  std::vector<Action> actions;
  std::vector<Delayed> delayed;
  {
    std::lock_guard lock(lock_);
    closed_ = true;
    actions.swap(actions_);
    delayed.swap(delayed_);
  }
  DestroyStranded();
}

bool MainThreadQueue::closed() const {
  std::lock_guard lock(lock_);
  return closed_;
}

void MainThreadQueue::DestroyStranded() {
  std::vector<Action> gone;
  {
    Stranded& stranded = StrandedActions();
    std::lock_guard lock(stranded.lock);
    gone.swap(stranded.actions);
  }
}

}  // namespace TarnCore
