// The timer service: callbacks that fire after an interval of unscaled time,
// a number of times or for ever, driven once per frame by TimersEngine.
// Main thread only; no locks.
//
// Active timers are visited in the order they were adopted. A timer added
// during an update is adopted at its end and counts time from the next one.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "core/TimerCallback.h"
#include "core/Variant.h"
#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/SceneObject.h"

namespace TarnCore {

// One timer entry. The fields every update reads come first, in one cache
// line; the callback and its parameter are read only when the timer fires.
struct Anymous_T {
  float interval = 0;
  int repeat = 0;  // firings left; 0 or less: for ever
  float elapsed = 0;
  bool deleted = false;
  TimerCallback callback;
  Variant param;

  void set(float interval_, int repeat_, TimerCallback callback_, Variant param_) {
    interval = interval_;
    repeat = repeat_;
    callback = std::move(callback_);
    param = std::move(param_);
  }
};

class TimersEngine : public engine::Component {
 protected:
  void OnUpdate() override;
};

class GameTimers {
 public:
  static GameTimers& inst();
  // During a callback: the firing timer's repeat after this firing was counted.
  static int repeat;
  static bool catchCallbackExceptions;

  void Add(float interval, int repeat, TimerCallback callback, Variant callbackParam = {});
  void CallLater(TimerCallback callback, Variant callbackParam = {});
  void AddUpdate(TimerCallback callback, Variant callbackParam = {});
  bool Exists(const TimerCallback& callback) const;
  void Remove(const TimerCallback& callback);
  engine::RoutineHandle StartRoutine(engine::Routine routine);
  void UpdateTimers();

  size_t ActiveCount() const { return _items.size(); }
  size_t PoolSize() const { return _pool.size(); }

 private:
  GameTimers();
  Anymous_T* TakeFromPool();
  void ReturnToPool(Anymous_T* entry);

  using Index = std::unordered_map<TimerCallback, Anymous_T*, TimerCallback::Hash>;
  Index _items;
  std::vector<Anymous_T*> _order;  // the entries of _items, in adoption order
  Index _toAdd;
  std::vector<TimerCallback> _toAddOrder;
  std::vector<Anymous_T*> _toRemove;
  std::vector<Anymous_T*> _pool;
  // Owns every entry, in chunks so addresses stay put and entries made one
  // after another sit side by side (an update walks them in that order).
  static constexpr size_t kChunk = 1024;
  std::vector<std::unique_ptr<Anymous_T[]>> _storage;
  size_t _storageUsed = 0;
  engine::Ref<TimersEngine> _engine;
  engine::Ref<engine::SceneObject> hostObject;
};

}  // namespace TarnCore
