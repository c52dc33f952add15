// The scenes classes for the scripts. Transforms are scene objects here.
#include "scenes/ScenesLua.h"

#include <memory>
#include <string>

#include "core/CoreLua.h"
#include "luabind/Binding.h"
#include "luabind/Callback.h"
#include "scenes/DelayedDestroy.h"
#include "scenes/LevelManager.h"
#include "scenes/RecycleManager.h"
#include "scenes/SceneObjectUtil.h"

namespace TarnCore {

namespace {

// Describes the scenes classes to the binding layer, so that scripts can call them by name.
// RegisterScenesLua is the entry: it has the core's classes registered, then runs RegisterClasses
// once. Member pointers are used where the C++ signature fits as it is, and small lambdas where
// arguments or values need adapting.
void RegisterClasses() {
  using luabind::ClassBuilder;
  using engine::SceneObject;
  using Fn = std::shared_ptr<luabind::LuaRef>;

  // The Lua functions given to LoadLevel arrive as shared references and are moved on, so the
  // manager takes them over. currentMapID is bound with a getter alone, while both callback type
  // names share CallbackKind.
  ClassBuilder<LevelManager>("TarnCore", "LevelManager")
      .Base<BaseManager>()
      .Method("LoadLevel", [](LevelManager& m, int sceneIndex, Fn updateCall,
                              Fn loadCall) { m.LoadLevel(sceneIndex, std::move(updateCall), std::move(loadCall)); })
      .Method("AddLevel", &LevelManager::AddLevel)
      .Method("GetSceneName", &LevelManager::GetSceneName)
      .Method("UpdateLevel", &LevelManager::UpdateLevel)
      .Property("currentMapID", [](LevelManager& m) { return m.currentMapID; })
      .Static("UpdateProgressCall", &luabind::CallbackKind)
      .Static("LevelDoneCall", &luabind::CallbackKind);

  ClassBuilder<RecycleManager>("TarnCore", "RecycleManager")
      .Base<BaseManager>()
      .Method("RecycleGO", &RecycleManager::RecycleGO)
      .Method("RecycleTran", &RecycleManager::RecycleTran)
      .Method("RecycleDelay", &RecycleManager::RecycleDelay);

  ClassBuilder<DelayedDestroy>("TarnCore", "DelayedDestroy")
      .Base<engine::Component>()
      .Method("DelayDestroy", &DelayedDestroy::DelayDestroy)
      .Field("bDoing", &DelayedDestroy::bDoing)
      .Field("bWhenStart", &DelayedDestroy::bWhenStart)
      .Field("destroyDelay", &DelayedDestroy::destroyDelay);

  ClassBuilder<SceneObjectUtil>("TarnCore", "SceneObjectUtil")
      .Static("SetAllLayer", [](SceneObject* trans, int newLayer) { SceneObjectUtil::SetAllLayer(trans, newLayer); })
      .Static("PlayAllParticle", [](SceneObject* trans) { SceneObjectUtil::PlayAllParticle(trans); })
      .Static("CreateAndDelayDestroy",
              [](std::string resPath, float delayTime) { return SceneObjectUtil::CreateAndDelayDestroy(resPath, delayTime); })
      .Constructor<>();
}

}  // namespace

void RegisterScenesLua() {
  RegisterCoreLua();
  // The static's initialiser runs RegisterClasses on the first call and the comma operator yields
  // true. If it throws, the static stays uninitialised and the next call tries again.
  static const bool registered = (RegisterClasses(), true);
  (void)registered;
}

}  // namespace TarnCore
