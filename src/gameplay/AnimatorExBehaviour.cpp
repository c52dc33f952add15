// Named states with a completion, and the clip events.
#include "gameplay/AnimatorExBehaviour.h"

#include <algorithm>

#include "core/LogUtil.h"
#include "engine/SceneObject.h"

// Starts a state on the controller and polls it every frame until it has played through, and
// passes clip events on to registered callbacks. OnCreate looks the controller up once; the other
// methods test that handle on each use. Play stores the name and completion that OnUpdate later
// compares and consumes, while the trigger list is independent of both.
void AnimatorExBehaviour::OnCreate() { _animator = sceneObject()->GetComponent<engine::AnimationController>(); }

std::string AnimatorExBehaviour::GetCurrentAniName() const {
  const engine::AnimationController* animator = _animator.get();
  if (!animator) return "";
  auto clips = animator->GetCurrentClipNames();
  return clips.empty() ? "" : clips.front();
}

bool AnimatorExBehaviour::Play(const std::string& aniName, AnimationDoneCall doneCall) {
  engine::AnimationController* animator = _animator.get();
  if (!animator) return false;
  // Returns before anything is stored, so a completion already pending stays and the doneCall
  // passed here is dropped.
  if (aniName.empty() && GetCurrentAniName().empty()) return true;
  _playName = aniName;
  _animationDoneCall = std::move(doneCall);
  animator->Play(aniName, 0);
  return true;
}

void AnimatorExBehaviour::OnUpdate() {
  if (!_animationDoneCall) return;
  const engine::AnimationController* animator = _animator.get();
  if (!animator) return;
  const engine::AnimationStateInfo state = animator->GetCurrentStateInfo();
  // The name test stops another state's time from completing this one: "idle" at 1.2 does not
  // finish a pending "run".
  if (state.name != _playName || state.normalizedTime < 1) return;
  TarnCore::LogUtil::Log("animator done");
  AnimationDoneCall done = std::move(_animationDoneCall);
  // A moved-from std::function has an unspecified value, so it is emptied explicitly.
  _animationDoneCall = nullptr;
  done();
}

void AnimatorExBehaviour::AddTriggerCall(TriggerEventCall call) {
  if (!call.call) return;
  // For a repeated target the earlier callback stays and the new one is dropped.
  auto same = [&](const TriggerEventCall& c) { return c.target == call.target; };
  if (std::none_of(_triggerEventCall.begin(), _triggerEventCall.end(), same))
    _triggerEventCall.push_back(std::move(call));
}

void AnimatorExBehaviour::RemoveTriggerCall(const void* target) {
  std::erase_if(_triggerEventCall, [&](const TriggerEventCall& c) { return c.target == target; });
}

void AnimatorExBehaviour::OnAnimationClipEvent(const std::string& eventParam) {
  if (_triggerEventCall.empty()) return;
  const std::string aniName = GetCurrentAniName();
  // A copy: a callback may add or remove callbacks.
  const auto calls = _triggerEventCall;
  for (const auto& c : calls) c.call(aniName, eventParam);
}

bool AnimatorExBehaviour::OnAnimationEvent(const std::string& function, const std::string& param) {
  if (function != kEventFunction) return false;
  OnAnimationClipEvent(param);
  return true;
}
