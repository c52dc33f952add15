// EngineLocal<T>: state that lives for one engine. The framework's static
// services (a registry, a table of loaded bundles, the file locator) keep
// their state in one; a fresh engine, as every test makes, finds all of them
// fresh, and they all reset the same way:
//
//   namespace { struct Registry { ... }; EngineLocal<Registry> g_registry; }
//   g_registry->field ...  // or g_registry.Get(), *g_registry
//
// The first Get under an engine makes a value-initialised T (new T()). When
// the engine goes away, after its objects were destroyed, every T made under
// it is deleted, newest first; the next Get makes a fresh one. A destructor
// that uses another local during that reset gets a value that is deleted in
// the same reset. A T that must outlive a reset, because other threads keep
// using it (a queue with its lock), stays a plain static and puts its
// clearing in the destructor of a T held here instead.
//
// Values made while no engine has run yet (a program's set-up) carry into the
// first engine; after that, each engine starts with fresh values, including
// when something made one while the previous engine was tearing down. One
// engine runs at a time.
//
// Threads: Get may be called from any thread. Its fast path is three atomic
// loads; making a value (the first Get of each local under an engine) and
// hooking the engine's teardown run under one process-wide lock, so two
// threads asking at once get the same value and the engine gets one
// teardown function. The reset runs on the main thread: a worker must be done
// with a value by the time its engine goes away, as with the engine itself.
// An EngineLocal is constant-initialised and never frees its value at exit.
#pragma once

#include <atomic>

#include "engine/Engine.h"

namespace TarnCore {

namespace engine_local {

// One EngineLocal as the holder sees it: something to delete at teardown.
class Slot {
 public:
  // Deletes the value, if any; the next Get makes a fresh one.
  virtual void Reset() = 0;

 protected:
  constexpr Slot() = default;
  ~Slot() = default;
};

// The engine whose teardown the holder has hooked, null when none.
inline std::atomic<engine::Engine*> g_hooked{nullptr};

// Under the holder's lock: hooks the current engine (resetting what a
// previous engine left behind) and calls make, which returns whether it made
// a value for slot, so that the holder resets it with its engine.
void MakeUnderLock(Slot* slot, bool (*make)(Slot*));

}  // namespace engine_local

template <class T>
class EngineLocal final : private engine_local::Slot {
 public:
  constexpr EngineLocal() = default;
  EngineLocal(const EngineLocal&) = delete;
  EngineLocal& operator=(const EngineLocal&) = delete;

  T& Get() {
    T* value = value_.load(std::memory_order_acquire);
    if (value && engine::Engine::CurrentOrNull() == engine_local::g_hooked.load(std::memory_order_acquire))
      return *value;
    engine_local::MakeUnderLock(this, &Make);
    return *value_.load(std::memory_order_acquire);
  }
  T* operator->() { return &Get(); }
  T& operator*() { return Get(); }

 private:
  static bool Make(engine_local::Slot* slot) {
    auto* self = static_cast<EngineLocal*>(slot);
    if (self->value_.load(std::memory_order_relaxed)) return false;
    self->value_.store(new T(), std::memory_order_release);
    return true;
  }
  void Reset() override { delete value_.exchange(nullptr, std::memory_order_acq_rel); }

  std::atomic<T*> value_{nullptr};
};

}  // namespace TarnCore
