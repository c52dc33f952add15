// The gameplay classes for the scripts.
#include "gameplay/GameplayLua.h"

#include <memory>
#include <string>

#include "core/LuaValues.h"
#include "engine/AudioPlayer.h"
#include "engine/BoxCollider.h"
#include "gameplay/AnimatorExBehaviour.h"
#include "gameplay/BattleBehaviour.h"
#include "gameplay/BattleUnit.h"
#include "gameplay/CameraAdapter.h"
#include "gameplay/CollisionDetection.h"
#include "gameplay/Ex3DHolder.h"
#include "gameplay/MatBehaviour.h"
#include "gameplay/Rotate.h"
#include "gameplay/SoundManager.h"
#include "luabind/Binding.h"
#include "luabind/Callback.h"
#include "luabind/EngineTypes.h"
#include "resources/ResourcesLua.h"
#include "scenes/ScenesLua.h"
#include "ui/UiLua.h"
#include "ui/UiScriptObjects.h"

namespace TarnGame {
// Reached through Reflection: installs the hit callback of a detector.
struct CollisionHitCall {};
}  // namespace TarnGame

namespace TarnCore {

namespace {

using luabind::ClassBuilder;
using Fn = std::shared_ptr<luabind::LuaRef>;
using engine::Vector3;

// SoundManager's GetAudioSource returns an AudioPlayer, so scripts need this class to use the
// result. The fields are bound directly: a script that sets mute on a player bypasses the
// manager's own switch, and the value holds until SetIs2dEffectMute runs or Play2DEffect reuses
// that player. isPlaying and time are given a getter alone.
void RegisterEngineParts() {
  ClassBuilder<engine::AudioPlayer>("Engine", "AudioPlayer")
      .Base<engine::Component>()
      .Field("clip", &engine::AudioPlayer::clip)
      .Field("loop", &engine::AudioPlayer::loop)
      .Field("mute", &engine::AudioPlayer::mute)
      .Field("volume", &engine::AudioPlayer::volume)
      .Property("isPlaying", &engine::AudioPlayer::isPlaying)
      .Property("time", &engine::AudioPlayer::time)
      .Method("Play", &engine::AudioPlayer::Play)
      .Method("Stop", &engine::AudioPlayer::Stop);
  ClassBuilder<engine::BoxCollider>("Engine", "BoxCollider")
      .Base<engine::Component>()
      .Field("isTrigger", &engine::BoxCollider::isTrigger)
      .Field("center", &engine::BoxCollider::center)
      .Field("size", &engine::BoxCollider::size);
}

// Lambdas pick out the three Play2DEffect overloads, since the address of an overloaded method is
// ambiguous. They share one script name and differ in argument count: one, two or four.
// Play2DEffect(name, 0.5) therefore means a delay of 0.5, not a volume, and reaches the full form
// as (name, false, 0.5, 1).
void RegisterSound() {
  ClassBuilder<SoundManager>("TarnCore", "SoundManager")
      .Base<BaseManager>()
      .Method("Play2DEffect", [](SoundManager& s, std::string resName) { return s.Play2DEffect(resName); })
      .Method("Play2DEffect", [](SoundManager& s, std::string resName, float delay) { return s.Play2DEffect(resName, delay); })
      .Method("Play2DEffect", [](SoundManager& s, std::string resName, bool isLoop, float delay, float volume) {
        return s.Play2DEffect(resName, isLoop, delay, volume);
      })
      .Method("Is2DEffectPlaying", &SoundManager::Is2DEffectPlaying)
      .Method("GetAudioSource", &SoundManager::GetAudioSource)
      .Method("StopAll2DEffect", &SoundManager::StopAll2DEffect)
      .Method("Stop2DEffect", &SoundManager::Stop2DEffect)
      .Method("PlayBackground", &SoundManager::PlayBackground)
      .Method("StopBackground", &SoundManager::StopBackground)
      .Property("Is2dEffectMute", &SoundManager::Is2dEffectMute, &SoundManager::SetIs2dEffectMute)
      .Property("IsBackgroundMute", &SoundManager::IsBackgroundMute, &SoundManager::SetIsBackgroundMute);
}

// Some script names do not lead to the C++ method of the same name. Construct runs SetUp, because
// the C++ Construct needs the toolkit's item description. Dispose goes through
// UiScriptObjects::Free, the counterpart of the Keep in the factory. OnUpdateAutoRotation has a
// form that takes one value of whatever kind and drops it, in place of the C++ void pointer; each
// call is one more rotation step. Setting Model stores the reference alone, with no scale, angles
// or depth, which SetModel_Object does take.
void RegisterHolder() {
  ClassBuilder<Ex3DHolder>("TarnCore", "Ex3DHolder")
      .Base<uitk::UiComponent>()
      .Method("SetAutoRotation", &Ex3DHolder::SetAutoRotation)
      .Method("OnUpdateAutoRotation", [](Ex3DHolder& h) { h.OnUpdateAutoRotation(); })
      .Method("OnUpdateAutoRotation", [](Ex3DHolder& h, Variant) { h.OnUpdateAutoRotation(); })
      .Method("Construct", &Ex3DHolder::SetUp)
      .Method("Dispose", [](Ex3DHolder& h) { UiScriptObjects::Free(&h); })
      .Method("SetModel", [](Ex3DHolder& h, std::string path, float sx, float sy, float sz, float ex, float ey, float ez,
                             int zPosition, bool isSupportStencil) {
        // Scripts pass loose numbers, packed here into scale first and Euler angles second. The
        // arguments (path, 1, 1, 1, 0, 180, 0, 1000, true) give scale {1, 1, 1}, angles {0, 180,
        // 0} and zPosition 1000.
        h.SetModel(path, {sx, sy, sz}, {ex, ey, ez}, zPosition, isSupportStencil);
      })
      .Method("SetModel_Object", [](Ex3DHolder& h, engine::SceneObject* instance, float sx, float sy, float sz, float ex,
                                    float ey, float ez, int zPosition, bool isSupportStencil) {
        // Keeps SetModel's argument order, with an object in place of the path, so a script can
        // change from one to the other by replacing the first argument.
        h.SetModel_Object(instance, {sx, sy, sz}, {ex, ey, ez}, zPosition, isSupportStencil);
      })
      .Method("SetParticle", [](Ex3DHolder& h, std::string path, float sx, float sy, float sz, float ex, float ey,
                                float ez) { h.SetParticle(path, {sx, sy, sz}, {ex, ey, ez}); })
      .Method("SetXYZ", &Ex3DHolder::SetXYZ)
      .Method("SetZ", &Ex3DHolder::SetZ)
      .Factory([] { return UiScriptObjects::Keep(uitk::MakeUi<Ex3DHolder>()); })
      .Property("Model", [](Ex3DHolder& h) { return h.Model.get(); },
                [](Ex3DHolder& h, engine::SceneObject* model) { h.Model = model; })
      .Field("CanRotation", &Ex3DHolder::CanRotation)
      .Property("ModelPosition", &Ex3DHolder::ModelPosition, &Ex3DHolder::SetModelPosition)
      .Property("ModelScale", &Ex3DHolder::ModelScale, &Ex3DHolder::SetModelScale)
      .WriteOnly<Vector3>("ParticleScale", [](Ex3DHolder& h, Vector3 scale) { h.SetParticleScale(scale); })
      .Property("ModelEulerAngles", &Ex3DHolder::ModelEulerAngles, &Ex3DHolder::SetModelEulerAngles);
}

void RegisterBattle() {
  using namespace TarnGame;
  // Both arguments have the same type, so swapping them would still compile: the update function
  // comes first, the touch function second.
  ClassBuilder<BattleBehaviour>("TarnGame", "BattleBehaviour")
      .Base<engine::Component>()
      .Method("SetLuaCall", [](BattleBehaviour& b, Fn updateCall, Fn touchCall) {
        b.SetLuaCall(std::move(updateCall), std::move(touchCall));
      });

  // The hit callback is not among these methods. Scripts install it through CollisionHitCall.Set,
  // registered below.
  ClassBuilder<CollisionDetection>("TarnGame", "CollisionDetection")
      .Base<engine::Component>()
      .Method("EnableDetection", &CollisionDetection::EnableDetection)
      .Method("StartDetection", &CollisionDetection::StartDetection)
      .Method("OnUpdateTime", &CollisionDetection::OnUpdateTime)
      .Method("OnContactEnter", &CollisionDetection::OnContactEnter)
      .Method("OnContactStay", &CollisionDetection::OnContactStay)
      .Method("Check", &CollisionDetection::Check)
      .Method("OnContactEvent", &CollisionDetection::OnContactEvent);

  // Replacing uiMat or battleMat changes only the reference held here. The renderer keeps its
  // present material until the next SwitchMat, while SetUIMatColor tints the new uiMat at once,
  // even if it is not being worn yet.
  ClassBuilder<MatBehaviour>("TarnGame", "MatBehaviour")
      .Base<engine::Component>()
      .Method("SwitchMat", &MatBehaviour::SwitchMat)
      .Method("SetUIMatColor", &MatBehaviour::SetUIMatColor)
      .Property("uiMat", [](MatBehaviour& m) { return m.uiMat.get(); },
                [](MatBehaviour& m, engine::Material* mat) { m.uiMat = mat; })
      .Property("battleMat", [](MatBehaviour& m) { return m.battleMat.get(); },
                [](MatBehaviour& m, engine::Material* mat) { m.battleMat = mat; });

  // Not promised by name: reached through Reflection.
  ClassBuilder<BattleUnit>("TarnGame", "BattleUnit").Hidden().Base<engine::Component>().Field("uId", &BattleUnit::uId);
  // CameraAdapter and Rotate bind no members of their own; scripts get what the Component base
  // offers.
  ClassBuilder<CameraAdapter>("TarnGame", "CameraAdapter").Hidden().Base<engine::Component>();
  ClassBuilder<Rotate>("TarnGame", "Rotate").Hidden().Base<engine::Component>();
  // The struct is empty and serves only as a type to hang the static Set on; no factory is
  // registered for it.
  ClassBuilder<CollisionHitCall>("TarnGame", "CollisionHitCall")
      .Hidden()
      .Static("Set", [](CollisionDetection* detector, Fn call) {
        // A nil detector arrives as a null pointer. Throwing here turns the mistake into a binding
        // error, where the next line would dereference null.
        if (!detector) throw luabind::BindError("expected a detector, got nil");
        // Adapt wraps the Lua function as the callback type the detector takes, so
        // CollisionDetection itself need not know about Lua.
        detector->SetCollisionCall(luabind::Adapt<CollisionDetection::CollisionCallFunc>(std::move(call)));
      });
}

void RegisterAnimator() {
  ClassBuilder<AnimatorExBehaviour>("", "AnimatorExBehaviour")
      .Hidden()
      .Base<engine::Component>()
      .Method("GetCurrentAniName", &AnimatorExBehaviour::GetCurrentAniName)
      .Method("Play", [](AnimatorExBehaviour& a, std::string aniName, Fn doneCall) {
        // Stays empty when the script passes no function, so Play receives an empty completion and
        // not a lambda that would dereference a null doneCall.
        AnimatorExBehaviour::AnimationDoneCall done;
        // The capture copies the shared pointer, which keeps the Lua function referenced for as
        // long as the completion exists.
        if (doneCall) done = [doneCall] { luabind::CallRef<void>(*doneCall); };
        return a.Play(aniName, std::move(done));
      })
      .Method("AddTriggerCall", [](AnimatorExBehaviour& a, Fn call) {
        // A nil function is ignored, since both the key and the call below would dereference it.
        if (!call) return;
        // The function's Identity is the key of the entry. The C++ lambda wrapped around it cannot
        // be compared with another, so RemoveTriggerCall finds the entry by this key.
        a.AddTriggerCall({call->Identity(), [call](const std::string& aniName, const std::string& eventParam) {
                            luabind::CallRef<void>(*call, aniName, eventParam);
                          }});
      })
      .Method("RemoveTriggerCall", [](AnimatorExBehaviour& a, Fn call) {
        // Must be the function value that was added: a new closure with the same body is another
        // function, so a script that wants to remove its callback has to hold on to it.
        if (call) a.RemoveTriggerCall(call->Identity());
      });
}

void RegisterClasses() {
  RegisterEngineParts();
  RegisterSound();
  RegisterHolder();
  RegisterBattle();
  RegisterAnimator();
}

}  // namespace

// The lower layers are called outside the guard, so they run on every call and must bear
// repetition themselves. They come first because classes here name bases such as BaseManager and
// UiComponent.
void RegisterGameplayLua() {
  RegisterResourcesLua();
  RegisterUiLua();
  RegisterScenesLua();
  // The comma expression runs RegisterClasses and yields true, and a function-local static is
  // initialised once. If RegisterClasses throws, the static stays uninitialised and the next call
  // tries again.
  static const bool registered = (RegisterClasses(), true);
  (void)registered;
}

}  // namespace TarnCore
