// The run-loop drain and its pools.
#include "core/Runloop.h"


namespace {
// Where other threads post: the live run loop, published under a lock of
// its own. The slot lives for the whole process, so a poster never reaches a
// run loop being freed: the run loop's teardown waits here for a post in
// progress and then empties the slot. Posting threads never touch the
// registry (never create a manager) either: with no run loop, a post is
// dropped. The same lock guards the run loop's queue, so a post takes one
// lock: holding the slot's while waiting for a second one made posters from
// several threads queue up behind each other (a third of a plain locked
// queue's rate with four posters).
struct PostSlot {
  std::mutex lock;
  Runloop* loop = nullptr;
};
PostSlot& Slot() {
  static auto* slot = new PostSlot();
  return *slot;
}
}  // namespace

bool Runloop::Add(std::unique_ptr<RunloopObserver> observer) {
  PostSlot& slot = Slot();
  std::lock_guard lock(slot.lock);
  if (!slot.loop) return false;
  if (observer) slot.loop->m_queue.push_back(std::move(observer));
  return true;
}

void Runloop::AddObserver(std::unique_ptr<RunloopObserver> observer) {
  if (!observer) return;
  std::lock_guard lock(Slot().lock);
  m_queue.push_back(std::move(observer));
}

std::unique_ptr<RunloopObserver> Runloop::CreateObserverFromRecycle(std::type_index type) {
  std::lock_guard lock(m_lock);
  auto it = m_recycleDict.find(type);
  if (it == m_recycleDict.end() || it->second.empty()) return nullptr;
  auto observer = std::move(it->second.front());
  it->second.pop_front();
  return observer;
}

size_t Runloop::PooledCount(std::type_index type) {
  std::lock_guard lock(m_lock);
  auto it = m_recycleDict.find(type);
  return it == m_recycleDict.end() ? 0 : it->second.size();
}

void Runloop::OnCreate() {
  PostSlot& slot = Slot();
  std::lock_guard lock(slot.lock);
  slot.loop = this;
}

void Runloop::OnDestroy() {
  PostSlot& slot = Slot();
  std::lock_guard lock(slot.lock);
  if (slot.loop == this) slot.loop = nullptr;
}

void Runloop::OnUpdate() {
  // Observers posted during the drain, by Operate itself too, run in it. An
  // exception from Operate ends the drain; the rest run next frame.
  for (;;) {
    std::unique_ptr<RunloopObserver> observer;
    {
      std::lock_guard lock(Slot().lock);
      if (m_queue.empty()) return;
      observer = std::move(m_queue.front());
      m_queue.pop_front();
    }
    observer->Operate();
    if (observer->recycle) Recycle(std::move(observer));
  }
}

void Runloop::Recycle(std::unique_ptr<RunloopObserver> observer) {
  RunloopObserver& kept = *observer;
  std::type_index type = typeid(kept);
  {
    std::lock_guard lock(m_lock);
    if (static_cast<int>(m_recycleDict[type].size()) >= MaxRecycle) return;  // dropped
  }
  observer->Reset();  // outside the lock: it is the observer's own code
  std::lock_guard lock(m_lock);
  auto& pool = m_recycleDict[type];
  if (static_cast<int>(pool.size()) < MaxRecycle) pool.push_back(std::move(observer));
}
