// The registry of named managers. Every manager is a component of one
// persistent scene object, "GameManager" (the host object), and is created
// the first time anybody asks for it by name. Main thread only.
#pragma once

#include <map>
#include <stdexcept>
#include <string>

#include "core/BaseManager.h"
#include "engine/SceneObject.h"

class Runloop;

namespace TarnCore {
class LoomManager;
class LuaManager;
class DebugManager;
class GameManager;
class UrlManager;
class LevelManager;
class RecycleManager;
class SoundManager;
}  // namespace TarnCore

class InstanceManager {
 public:
  static constexpr const char* RunloopName = "RunloopManager";
  static constexpr const char* LoomName = "LoomManager";
  static constexpr const char* LuaName = "LuaManager";
  static constexpr const char* DebugName = "DebugManager";
  static constexpr const char* UrlName = "UrlManager";
  static constexpr const char* GameName = "GameManager";
  static constexpr const char* LevelName = "LevelManager";
  static constexpr const char* RecycleName = "RecycleManager";
  static constexpr const char* SoundName = "SoundManager";

  // The single instance; creating it finds or creates the host object.
  static InstanceManager* Instance();
  static engine::SceneObject* HostObject();

  static bool ContainManager(const std::string& typeName);

  template <class T>
  static T* AddManager(const std::string& managerName) {
    if (auto* existing = Find(managerName)) return Checked<T>(existing, managerName);
    T* manager = HostObject()->AddComponent<T>();  // its creation hook runs here
    Register(managerName, manager);
    return manager;
  }

  // Null when the name is not registered; a manager of another type throws.
  template <class T>
  static T* GetManager(const std::string& managerName) {
    auto* found = Find(managerName);
    return found ? Checked<T>(found, managerName) : nullptr;
  }

  // The typed properties: the manager of that name, created on first use.
  // Each is defined where its manager lives (Lua in lua/LuaManager.cpp, Level
  // and Recycle in scenes, Game in launcher/GameManager.cpp), so this layer
  // names the managers of higher ones without depending on them; only code
  // that links that manager's layer may call its property.
  static ::Runloop* Runloop();
  static TarnCore::LoomManager* Loom();
  static TarnCore::LuaManager* Lua();
  static TarnCore::DebugManager* Debug();
  // Defined with the manager it returns (hotupdate/UrlManager.cpp): the
  // registry does not depend on the folders above it.
  static TarnCore::UrlManager* Url();
  static TarnCore::GameManager* Game();
  static TarnCore::LevelManager* Level();
  static TarnCore::RecycleManager* Recycle();
  // Defined in gameplay/SoundManager.cpp.
  static TarnCore::SoundManager* Sound();

 private:
  template <class T>
  static T* Checked(TarnCore::BaseManager* manager, const std::string& name) {
    auto* typed = dynamic_cast<T*>(manager);
    if (!typed) throw std::logic_error("manager '" + name + "' is a " + engine::TypeName(typeid(*manager)));
    return typed;
  }
  static TarnCore::BaseManager* Find(const std::string& name);
  static void Register(const std::string& name, TarnCore::BaseManager* manager);
  template <class T>
  static T* Property(const char* name) {
    return ContainManager(name) ? GetManager<T>(name) : AddManager<T>(name);
  }
};
