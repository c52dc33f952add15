// The run-loop drain and its pools.
#include "core/Runloop.h"

#include "core/InstanceManager.h"

namespace {
// Posting threads must not touch the registry's map while the main thread
// may be adding managers, so the live run loop is also published here.
std::atomic<Runloop*> g_runloop{nullptr};
}  // namespace

void Runloop::Add(std::unique_ptr<RunloopObserver> observer) {
  Runloop* loop = g_runloop.load(std::memory_order_acquire);
  if (!loop) loop = InstanceManager::Runloop();
  loop->AddObserver(std::move(observer));
}

void Runloop::AddObserver(std::unique_ptr<RunloopObserver> observer) {
  if (!observer) return;
  std::lock_guard lock(m_lock);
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

void Runloop::OnCreate() { g_runloop.store(this, std::memory_order_release); }

void Runloop::OnDestroy() {
  Runloop* self = this;
  g_runloop.compare_exchange_strong(self, nullptr);
}

void Runloop::OnUpdate() {
  // Observers posted during the drain, by Operate itself too, run in it. An
  // exception from Operate ends the drain; the rest run next frame.
  for (;;) {
    std::unique_ptr<RunloopObserver> observer;
    {
      std::lock_guard lock(m_lock);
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
