// The clock and the events of animation controllers. One frame hook advances
// every controller, so controllers advance after all components' per-frame
// hooks whatever their creation order, and code that reads a state in its
// per-frame hook sees the time of the frame before.
#include "engine/AnimationController.h"

#include <cmath>

#include "engine/EngineLog.h"
#include "engine/HostService.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"

namespace engine {

struct AnimationController::Clock {
  Clock() {
    Engine::Current().AddFrameHook(FramePhase::Update, [] {
      float dt = Time::DeltaTime();
      ForEachActiveComponent<AnimationController>([dt](AnimationController* a) {
        Engine::Guard([&] { a->Advance(dt * a->speed); });
      });
    });
  }
};

void AnimationController::OnCreate() { HostService<Clock>(); }

void AnimationController::AddState(AnimationState state) {
  if (state.clip.empty()) state.clip = state.name;
  for (auto& s : states_)
    if (s.name == state.name) {
      s = std::move(state);
      return;
    }
  states_.push_back(std::move(state));
}

bool AnimationController::HasState(const std::string& name) const {
  for (auto& s : states_)
    if (s.name == name) return true;
  return false;
}

bool AnimationController::Play(const std::string& state, float normalizedTime) {
  for (size_t i = 0; i < states_.size(); ++i)
    if (states_[i].name == state) {
      current_ = static_cast<int>(i);
      time_ = normalizedTime * states_[i].length;
      playCount_++;
      return true;
    }
  EngineLog::Warning("animation state '" + state + "' not found on " + ToString());
  return false;
}

const AnimationState* AnimationController::current() const {
  return current_ >= 0 && current_ < static_cast<int>(states_.size()) ? &states_[current_] : nullptr;
}

AnimationStateInfo AnimationController::GetCurrentStateInfo() const {
  const AnimationState* s = current();
  if (!s) return {};
  float normalized = s->length > 0 ? time_ / s->length : 1.0f;
  return {s->name, normalized, s->length, s->loop};
}

std::vector<std::string> AnimationController::GetCurrentClipNames() const {
  const AnimationState* s = current();
  return s ? std::vector<std::string>{s->clip} : std::vector<std::string>{};
}

void AnimationController::Advance(float dt) {
  const AnimationState* s = current();
  if (!s || dt <= 0) return;
  const float from = time_, to = time_ + dt;
  time_ = to;
  // Events in [from, to): one at the start fires on the first advance, one at
  // the very end fires when the clock passes it. The state is copied because
  // a receiver may add states (moving the vector) or play another one.
  const AnimationState state = *s;
  const uint64_t play = playCount_;
  const bool cycles = state.loop && state.length > 0;
  const long firstCycle = cycles ? static_cast<long>(std::floor(from / state.length)) : 0;
  const long lastCycle = cycles ? static_cast<long>(std::floor(to / state.length)) : 0;
  for (long k = firstCycle; k <= lastCycle; ++k)
    for (auto& e : state.events) {
      float at = static_cast<float>(k) * state.length + e.time;
      if (at < from || at >= to) continue;
      RaiseEvent(e);
      if (playCount_ != play) return;  // the rest belongs to a state no longer playing
    }
}

void AnimationController::RaiseEvent(const AnimationEvent& event) {
  std::vector<Ref<Component>> receivers;
  for (auto* c : sceneObject()->GetComponents<Component>()) receivers.emplace_back(c);
  bool handled = false;
  for (auto& ref : receivers) {
    Component* c = ref.get();
    if (!c || !c->enabled()) continue;
    Engine::Guard([&] { handled = c->OnAnimationEvent(event.function, event.param) || handled; });
  }
  if (!handled)
    EngineLog::Warning("animation event '" + event.function + "' of " + ToString() + " has no receiver");
}

}  // namespace engine
