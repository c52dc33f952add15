// The timer service's bookkeeping: adoption, firing and the entry pool.
#include "core/GameTimers.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "core/EngineLocal.h"
#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "engine/Time.h"

namespace TarnCore {

int GameTimers::repeat = 0;
bool GameTimers::catchCallbackExceptions = false;

namespace {
// Made on first use under each engine (its constructor is private, so the
// local holds a pointer).
EngineLocal<std::unique_ptr<GameTimers>> g_instance;
}  // namespace

GameTimers& GameTimers::inst() {
  // The holder makes an empty pointer for each engine, so this null check builds the service once
  // per engine.
  auto& instance = *g_instance;
  if (!instance) instance.reset(new GameTimers);
  return *instance;
}

void TimersEngine::OnUpdate() { GameTimers::inst().UpdateTimers(); }

GameTimers::GameTimers() {
  _pool.reserve(100);
  auto* host = engine::SceneObject::Create("[GameTimers]");
  host->KeepAcrossLoads();
  hostObject = host;
  _engine = host->AddComponent<TimersEngine>();
}

Anymous_T* GameTimers::TakeFromPool() {
  if (_pool.empty()) {
    // `_storageUsed` counts the entries ever handed out from the chunks, so the last chunk is the
    // one with room. At 1024 the remainder is 0: a second chunk is added and its slot 0 is
    // returned.
    if (_storageUsed % kChunk == 0) _storage.push_back(std::make_unique<Anymous_T[]>(kChunk));
    return &_storage.back()[_storageUsed++ % kChunk];
  }
  Anymous_T* entry = _pool.back();
  _pool.pop_back();
  // Only these two fields are reset here; the caller's `set` overwrites all the others.
  entry->deleted = false;
  entry->elapsed = 0;
  return entry;
}

void GameTimers::ReturnToPool(Anymous_T* entry) {
  // The empty callback marks an entry as pooled, and the sweep in `UpdateTimers` relies on that.
  entry->callback = nullptr;
  entry->param = {};
  _pool.push_back(entry);
}

void GameTimers::Add(float interval, int repeat_, TimerCallback callback, Variant param) {
  if (!callback) {
    engine::EngineLog::Warning(fmt::format("timer callback is null, {},{}", interval, repeat_));
    return;
  }
  // A callback is in `_items` or in `_toAdd`, never both. Adding an active one again restarts its
  // entry in place, keeping its turn in `_order`, and clearing `deleted` rescues an entry already
  // listed for removal.
  if (auto it = _items.find(callback); it != _items.end()) {
    it->second->set(interval, repeat_, std::move(callback), std::move(param));
    it->second->elapsed = 0;
    it->second->deleted = false;
    return;
  }
  if (auto it = _toAdd.find(callback); it != _toAdd.end()) {
    it->second->set(interval, repeat_, std::move(callback), std::move(param));
    return;
  }
  Anymous_T* entry = TakeFromPool();
  entry->set(interval, repeat_, callback, std::move(param));
  // The callback is copied into the entry and the map first, because the next line moves it away.
  _toAdd.emplace(callback, entry);
  _toAddOrder.push_back(std::move(callback));
}

void GameTimers::CallLater(TimerCallback callback, Variant param) { Add(0.001f, 1, std::move(callback), std::move(param)); }
void GameTimers::AddUpdate(TimerCallback callback, Variant param) { Add(0.001f, 0, std::move(callback), std::move(param)); }

bool GameTimers::Exists(const TimerCallback& callback) const {
  if (_toAdd.count(callback)) return true;
  auto it = _items.find(callback);
  return it != _items.end() && !it->second->deleted;
}

void GameTimers::Remove(const TimerCallback& callback) {
  if (auto it = _toAdd.find(callback); it != _toAdd.end()) {
    Anymous_T* entry = it->second;
    _toAdd.erase(it);
    // Adoption looks up each callback of this list in `_toAdd`, so both must lose it together.
    std::erase(_toAddOrder, callback);
    ReturnToPool(entry);
    return;
  }
  // Marked only, since an update may be walking `_order`; the entry stays in `_items` until a
  // later sweep.
  if (auto it = _items.find(callback); it != _items.end()) it->second->deleted = true;
}

engine::RoutineHandle GameTimers::StartRoutine(engine::Routine routine) {
  return _engine->StartRoutine(std::move(routine));
}

void GameTimers::UpdateTimers() {
  const float dt = engine::Time::UnscaledDeltaTime();
  if (!_items.empty()) {
    // Index loop: a callback may add timers, which only touches _toAdd, or
    // remove them, which only marks entries.
    for (size_t i = 0; i < _order.size(); ++i) {
      Anymous_T* t = _order[i];
      if (t->deleted) {
        _toRemove.push_back(t);
        continue;
      }
      t->elapsed += dt;
      if (t->elapsed < t->interval) continue;
      t->elapsed -= t->interval;
      // With interval 1, an elapsed time of 1.01 carries about 0.01 over, while 1.5 leaves 0.5 and
      // restarts from 0. A timer fires at most once per update.
      if (t->elapsed < 0 || t->elapsed > 0.03f) t->elapsed = 0;  // no catch-up
      if (t->repeat > 0) {
        t->repeat--;
        if (t->repeat == 0) {
          // Marked before the call, so during its last firing `Exists` is already false and the
          // mark can still be cleared by `Add`.
          t->deleted = true;
          _toRemove.push_back(t);
        }
      }
      repeat = t->repeat;
      if (!t->callback) continue;
      if (!catchCallbackExceptions) {
        // An exception here leaves the update at once; `_toRemove` keeps its entries, and the next
        // walk may list a marked one twice.
        t->callback(t->param);
        continue;
      }
      try {
        t->callback(t->param);
      } catch (const std::exception& e) {
        // The next walk collects this entry, unless its last firing has already listed it.
        t->deleted = true;
        engine::EngineLog::Error(fmt::format("Glint: timer(internal={}, repeat={}) callback error > {}",
                                             t->interval, t->repeat, e.what()));
      }
    }
  }

  bool removed = false;
  for (Anymous_T* t : _toRemove) {
    if (!t->deleted || !t->callback) continue;  // revived, or already pooled
    // The index entry must go first, because `ReturnToPool` clears the callback used as its key.
    if (auto it = _items.find(t->callback); it != _items.end() && it->second == t) _items.erase(it);
    ReturnToPool(t);
    removed = true;
  }
  _toRemove.clear();
  // Pooled entries have no callback; one pass drops them all from the order.
  if (removed) std::erase_if(_order, [](const Anymous_T* t) { return !t->callback; });

  if (!_toAdd.empty()) {
    for (auto& cb : _toAddOrder) {
      auto it = _toAdd.find(cb);
      _items[cb] = it->second;
      _order.push_back(it->second);
    }
    _toAdd.clear();
    _toAddOrder.clear();
  }
}

}  // namespace TarnCore
