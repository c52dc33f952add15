// The holder of every EngineLocal: the values made under the running engine,
// in the order they were made, and the one teardown function per engine that
// deletes them.
#include "core/EngineLocal.h"

#include <mutex>
#include <vector>

namespace TarnCore::engine_local {

namespace {

struct Holder {
  // Recursive: a value's constructor may use another local.
  std::recursive_mutex lock;
  std::vector<Slot*> made;  // oldest first
  // Set once an engine has gone: whatever is in `made` when the next engine
  // hooks was made after that (while it was still going, or between
  // engines) and is not the newcomer's. Before the first engine, values
  // carry into it.
  bool stale = false;
};

// Never destroyed: a thread may still ask for a value while the process exits.
Holder& TheHolder() {
  static auto* holder = new Holder();
  return *holder;
}

// Deletes the values newest first, each outside the lock (its destructor may
// use other locals; what it makes is deleted in this loop too).
void ResetAll(Holder& h) {
  for (;;) {
    Slot* slot;
    {
      std::lock_guard guard(h.lock);
      if (h.made.empty()) return;
      slot = h.made.back();
      h.made.pop_back();
    }
    slot->Reset();
  }
}

void Teardown(engine::Engine* engine) {
  Holder& h = TheHolder();
  ResetAll(h);
  std::lock_guard guard(h.lock);
  engine::Engine* expected = engine;
  g_hooked.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  h.stale = true;
}

// Under the lock: makes sure the current engine's teardown will reset what is
// made from now on.
void Hook(Holder& h) {
  engine::Engine* current = engine::Engine::CurrentOrNull();
  if (!current || current == g_hooked.load(std::memory_order_acquire)) return;
  if (!current->AtTeardown([current] { Teardown(current); })) {
    h.stale = true;  // made while this engine goes away: the next one resets it
    return;
  }
  if (h.stale) {
    h.stale = false;
    ResetAll(h);
  }
  g_hooked.store(current, std::memory_order_release);
}

}  // namespace

void MakeUnderLock(Slot* slot, bool (*make)(Slot*)) {
  Holder& h = TheHolder();
  std::lock_guard guard(h.lock);
  Hook(h);
  if (make(slot)) h.made.push_back(slot);
}

}  // namespace TarnCore::engine_local
