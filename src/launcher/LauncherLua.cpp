// The manager registry as scripts see it.
#include "launcher/LauncherLua.h"

#include "core/BaseManager.h"
#include "core/DebugManager.h"
#include "core/InstanceManager.h"
#include "core/LoomManager.h"
#include "core/Runloop.h"
#include "gameplay/GameplayLua.h"
#include "gameplay/SoundManager.h"
#include "hotupdate/HotUpdateLua.h"
#include "hotupdate/UrlManager.h"
#include "launcher/GameManager.h"
#include "lua/LuaHostLua.h"
#include "lua/LuaManager.h"
#include "luabind/Binding.h"
#include "scenes/LevelManager.h"
#include "scenes/RecycleManager.h"
#include "scenes/ScenesLua.h"
#include "ui/UiLua.h"

namespace TarnCore {

namespace {
using luabind::ClassBuilder;

// Gives scripts the manager registry as one Lua class: the registry's name constants, its
// ContainManager test, and a static property for each manager. A property is a lambda that calls
// the C++ accessor when it is run, so registration itself fetches no manager. RegisterLauncherLua
// is the way in: it runs the other layers' registrations, then this one.
void RegisterClasses() {
  // Loom, Game, Debug and Runloop are handed over as BaseManager pointers, while the other
  // managers keep their accessor's own type. The casts need the full class definitions, hence the
  // managers' headers above.
  ClassBuilder<InstanceManager>("", "InstanceManager")
      .Static("ContainManager", &InstanceManager::ContainManager)
      .Constant("LoomName", InstanceManager::LoomName)
      .Constant("UrlName", InstanceManager::UrlName)
      .Constant("LevelName", InstanceManager::LevelName)
      .Constant("GameName", InstanceManager::GameName)
      .Constant("LuaName", InstanceManager::LuaName)
      .Constant("RecycleName", InstanceManager::RecycleName)
      .Constant("DebugName", InstanceManager::DebugName)
      .Constant("SoundName", InstanceManager::SoundName)
      .Constant("RunloopName", InstanceManager::RunloopName)
      .StaticProperty("Instance", [] { return InstanceManager::Instance(); })
      .StaticProperty("Loom", [] { return static_cast<BaseManager*>(InstanceManager::Loom()); })
      .StaticProperty("Url", [] { return InstanceManager::Url(); })
      .StaticProperty("Lua", [] { return InstanceManager::Lua(); })
      .StaticProperty("Level", [] { return InstanceManager::Level(); })
      .StaticProperty("Game", [] { return static_cast<BaseManager*>(InstanceManager::Game()); })
      .StaticProperty("Recycle", [] { return InstanceManager::Recycle(); })
      .StaticProperty("Debug", [] { return static_cast<BaseManager*>(InstanceManager::Debug()); })
      .StaticProperty("Sound", [] { return InstanceManager::Sound(); })
      .StaticProperty("Runloop", [] { return static_cast<BaseManager*>(InstanceManager::Runloop()); });
}
}  // namespace

// These five run on every call, so each must itself tolerate being repeated; the guard below
// covers RegisterClasses alone.
void RegisterLauncherLua() {
  RegisterLuaHostLua();
  RegisterHotUpdateLua();
  RegisterUiLua();
  RegisterScenesLua();
  RegisterGameplayLua();
  // The initializer of a local static runs once per process, not once per engine. The comma drops
  // the void result and yields true.
  static const bool registered = (RegisterClasses(), true);
  (void)registered;
}

}  // namespace TarnCore
