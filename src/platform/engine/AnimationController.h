// The animation controller of an object: named states, each playing one clip
// for a length of time, on a single layer (layer 0). Nothing is posed; the
// controller keeps the clock of the playing state, reports it, and raises the
// events placed on its clip's timeline.
//
// Time advances by the scaled frame delta times speed, once a frame after the
// per-frame hooks of components. Normalised time is the time in the state
// over its length and is not wrapped: 1 or more means it has played through
// once, looping or not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Component.h"

namespace engine {

// An event on a clip's timeline: at time seconds into the clip, the
// controller calls OnAnimationEvent(function, param) on the components of its
// object. Events of a looping clip fire on every cycle.
struct AnimationEvent {
  float time = 0;
  std::string function;
  std::string param;
};

struct AnimationState {
  std::string name;
  float length = 1;   // seconds; 0 makes a state that is over as it starts
  bool loop = false;
  std::string clip;   // the clip it plays; empty: the state's own name
  std::vector<AnimationEvent> events;
};

struct AnimationStateInfo {
  std::string name;  // empty while no state plays
  float normalizedTime = 0;
  float length = 0;
  bool loop = false;
};

class AnimationController final : public Component {
 public:
  float speed = 1;

  // Adds a state, or replaces the one of the same name.
  void AddState(AnimationState state);
  bool HasState(const std::string& name) const;
  // Plays the state on layer 0 from normalizedTime (0 is its beginning), at
  // once; a state already playing restarts. False for an unknown state.
  bool Play(const std::string& state, float normalizedTime = 0);
  AnimationStateInfo GetCurrentStateInfo() const;
  // The names of the clips playing on layer 0: the current state's clip.
  std::vector<std::string> GetCurrentClipNames() const;

 protected:
  void OnCreate() override;  // makes sure the animation clock runs

 private:
  struct Clock;
  void Advance(float dt);
  void RaiseEvent(const AnimationEvent& event);
  const AnimationState* current() const;

  std::vector<AnimationState> states_;
  int current_ = -1;
  float time_ = 0;        // seconds into the current state
  uint64_t playCount_ = 0;  // tells an event that a Play replaced its state
};

}  // namespace engine
