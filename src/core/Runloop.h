// The run loop: a locked first-in first-out queue of observers that any
// thread may post and that the main thread drains once per frame, with a pool
// per concrete observer type so frequent events reuse their objects.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "core/BaseManager.h"
#include "core/RunloopObserver.h"

class Runloop : public TarnCore::BaseManager {
 public:
  static constexpr int MaxRecycle = 64;

  // Posts to the live run loop; any thread, also while an engine goes. With
  // no run loop (before start-up made it, or once its engine is gone) the
  // observer is dropped and the answer is false: a post never creates one.
  static bool Add(std::unique_ptr<RunloopObserver> observer);
  void AddObserver(std::unique_ptr<RunloopObserver> observer);

  // The oldest pooled object of exactly that type, or null.
  std::unique_ptr<RunloopObserver> CreateObserverFromRecycle(std::type_index type);
  template <class T>
  std::unique_ptr<T> CreateObserverFromRecycle() {
    return std::unique_ptr<T>(static_cast<T*>(CreateObserverFromRecycle(typeid(T)).release()));
  }

  size_t PooledCount(std::type_index type);

 protected:
  void OnCreate() override;
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  void Recycle(std::unique_ptr<RunloopObserver> observer);

  std::mutex m_lock;  // the pools
  // Under the lock posters take to find the live run loop (Runloop.cpp).
  std::deque<std::unique_ptr<RunloopObserver>> m_queue;
  std::unordered_map<std::type_index, std::deque<std::unique_ptr<RunloopObserver>>> m_recycleDict;
};
