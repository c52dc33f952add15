// AnimatorExBehaviour: plays a named state of its object's animation
// controller and says once when it has played through; forwards the text
// events its clips raise. Characters and props carry it in their templates.
//
// Play starts the state from its beginning (restarting it when it already
// plays) and keeps one completion: the frame hook calls it, once, in the
// first frame that sees that state at normalised time 1 or more (a looping
// state completes at the end of its first cycle). A new Play drops a
// completion still pending without calling it; a state replaced before its
// end never completes. A completion is cleared before it is called, so a
// Play from inside it sets the next one, which waits for a later frame.
//
// Clip events that name the function "OnAnimationClipEvent" reach every
// trigger callback with (the current clip's name, the event's text).
// Callbacks are told apart by their target, so the same one is added once.
//
// The controller is the one on the component's own object when it is
// created (a template lists the controller first); with none, Play refuses.
// Main thread only: frame hooks, the controller's events, scripts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/AnimationController.h"
#include "engine/Component.h"

class AnimatorExBehaviour : public engine::Component {
 public:
  static constexpr const char* kEventFunction = "OnAnimationClipEvent";

  using AnimationDoneCall = std::function<void()>;
  struct TriggerEventCall {
    const void* target = nullptr;  // what tells callbacks apart
    std::function<void(const std::string& aniName, const std::string& eventParam)> call;
  };

  // The first clip playing on layer 0; "" without a controller or clip.
  std::string GetCurrentAniName() const;
  // False without a controller (nothing stored). Otherwise starts aniName
  // from its beginning with doneCall (may be empty) pending, and is true;
  // asking for "" while no clip plays changes nothing.
  bool Play(const std::string& aniName, AnimationDoneCall doneCall);
  void AddTriggerCall(TriggerEventCall call);
  void RemoveTriggerCall(const void* target);
  void OnAnimationClipEvent(const std::string& eventParam);

  const std::string& playName() const { return _playName; }
  bool completionPending() const { return static_cast<bool>(_animationDoneCall); }
  size_t triggerCallCount() const { return _triggerEventCall.size(); }

 protected:
  void OnCreate() override;
  void OnUpdate() override;
  bool OnAnimationEvent(const std::string& function, const std::string& param) override;

 private:
  engine::Ref<engine::AnimationController> _animator;
  std::string _playName;
  std::vector<TriggerEventCall> _triggerEventCall;
  AnimationDoneCall _animationDoneCall;
};
