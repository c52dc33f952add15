// The toolkit's per-engine state and what ticks in the frame loop: swipe
// gestures from the frame's touches, then the timers.
#include "uitk/State.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/EngineState.h"
#include "engine/Input.h"
#include "engine/Screen.h"
#include "engine/Time.h"

namespace uitk {

// Ties one UiState to the running engine and does the toolkit's work each frame. The first
// CurrentState call builds the state, whose constructor hooks Tick into the engine's Update phase;
// Tick then runs gestures before timers. Handlers may change either list while it is being walked,
// so the gesture loop works on a copy and the timer loop on indices and marks.
std::shared_ptr<UiState> CurrentState() {
  auto& slot = engine::Engine::Current().state().services[std::type_index(typeid(UiState))];
  if (!slot) slot = std::make_shared<UiState>();
  return std::static_pointer_cast<UiState>(slot);
}

UiState::UiState() : root(new Root()) {
  engine::Engine::Current().AddFrameHook(engine::FramePhase::Update, [this] { Tick(); });
}

UiState::~UiState() {
  // Windows and gestures may outlive the engine: cut their ties to the root.
  for (Window* w : windows) w->parent_ = nullptr;
  root->shown_.clear();
  // Members are destroyed in reverse order of declaration, which would take root before packages.
  // Clearing here lets the packages go while the root still exists.
  packages.clear();
}

void UiState::Tick() {
  root->RefreshScale();
  // A timer that an onMove handler adds is not marked fresh, since ticking is still false, so it
  // already counts this frame's time.
  TickGestures();
  TickTimers(engine::Time::UnscaledDeltaTime());
}

void UiState::TickGestures() {
  if (gestures.empty()) return;
  for (const engine::Touch& t : engine::Input::Touches()) {
    auto list = gestures;  // an onMove handler may add or remove gestures
    for (SwipeGesture* g : list) {
      // An earlier handler may have destroyed g, so the pointer is looked up in the live list
      // before anything is read through it.
      if (std::find(gestures.begin(), gestures.end(), g) == gestures.end()) continue;
      switch (t.phase) {
        case engine::TouchPhase::Began:
          if (g->finger_ < 0 && g->host_->visible() && g->host_->IsSelfOrAncestorOf(Stage::HitTest(t.position)))
            g->finger_ = t.fingerId;
          break;
        case engine::TouchPhase::Moved:
          if (g->finger_ == t.fingerId) {
            g->delta_ = {t.deltaPosition.x, -t.deltaPosition.y};
            if (g->onMove) engine::Engine::Guard([&] { g->onMove(*g); });
          }
          break;
        case engine::TouchPhase::Ended:
        case engine::TouchPhase::Canceled:
          if (g->finger_ == t.fingerId) g->finger_ = -1;
          break;
        case engine::TouchPhase::Stationary: break;
      }
    }
  }
}

void UiState::TickTimers(double dt) {
  ticking = true;
  const size_t n = timers.size();
  for (size_t i = 0; i < n; ++i) {
    // Entries may be appended (never erased) while ticking, so index, not reference.
    if (timers[i].removed || timers[i].fresh) continue;
    timers[i].elapsed += dt;
    if (timers[i].elapsed < timers[i].interval) continue;
    // With interval 1 and a frame of 3.5, elapsed goes to 2.5 and is then capped at 1: the timer
    // fires now and once more next frame, and the rest is dropped.
    timers[i].elapsed -= timers[i].interval;
    // A long frame fires a timer once, not once per interval it covered.
    if (timers[i].elapsed > timers[i].interval) timers[i].elapsed = timers[i].interval;
    // Marked before the call, so in its last run Exists is already false and re-adding the same
    // callback appends a new entry instead of being lost.
    if (timers[i].remaining > 0 && --timers[i].remaining == 0) timers[i].removed = true;
    // Copied out because the callback may add timers, which can reallocate the vector or overwrite
    // this very entry.
    auto call = timers[i].callback.call;
    void* param = timers[i].param;
    if (call) engine::Engine::Guard([&] { call(param); });
  }
  ticking = false;
  std::erase_if(timers, [](const TimerEntry& e) { return e.removed; });
  for (auto& e : timers) e.fresh = false;
}

// --- timers --------------------------------------------------------------------

void Timers::Add(float interval, int repeat, TimerCallback callback, void* param) {
  auto& st = S();
  auto it = std::find_if(st.timers.begin(), st.timers.end(),
                         [&](const UiState::TimerEntry& e) { return !e.removed && e.callback == callback; });
  UiState::TimerEntry entry{std::move(callback), param, interval < 0 ? 0 : interval, 0, repeat < 0 ? 0 : repeat,
                            false, st.ticking};
  if (it != st.timers.end()) *it = std::move(entry);
  else st.timers.push_back(std::move(entry));
}

void Timers::AddUpdate(TimerCallback callback, void* param) { Add(0, 0, std::move(callback), param); }

void Timers::Remove(const TimerCallback& callback) {
  auto& st = S();
  for (auto& e : st.timers)
    if (e.callback == callback) e.removed = true;
  // Erasing during a tick would shift the indices TickTimers is using; it erases the marked
  // entries itself afterwards.
  if (!st.ticking) std::erase_if(st.timers, [](const UiState::TimerEntry& e) { return e.removed; });
}

bool Timers::Exists(const TimerCallback& callback) {
  for (auto& e : S().timers)
    if (!e.removed && e.callback == callback) return true;
  return false;
}

size_t Timers::Count() {
  size_t n = 0;
  for (auto& e : S().timers) n += e.removed ? 0 : 1;
  return n;
}

// --- swipe gesture ------------------------------------------------------------------

SwipeGesture::SwipeGesture(UiObject* host) : host_(host) {
  auto st = CurrentState();
  state_ = st;
  st->gestures.push_back(this);
}

SwipeGesture::~SwipeGesture() {
  if (auto st = state_.lock()) std::erase(st->gestures, this);
}

}  // namespace uitk
