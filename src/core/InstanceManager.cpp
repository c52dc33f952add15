// The manager registry and its host object. The state lives for the engine's
// lifetime: a fresh engine starts with an empty registry.
#include "core/InstanceManager.h"

#include <memory>

#include "core/DebugManager.h"
#include "core/EngineLocal.h"
#include "core/LoomManager.h"
#include "core/Runloop.h"
#include "engine/Engine.h"

namespace {
struct Registry {
  std::unique_ptr<InstanceManager> instance;
  engine::Ref<engine::SceneObject> host;
  std::map<std::string, engine::Ref<TarnCore::BaseManager>> managers;
};

TarnCore::EngineLocal<Registry> g_registry;

Registry& R() { return *g_registry; }
}  // namespace

InstanceManager* InstanceManager::Instance() {
  auto& r = R();
  // The instance and the host are checked separately: when only the host reference is empty, a
  // host is found or created again and the existing instance stays.
  if (!r.instance || !r.host) {
    engine::SceneObject* host = engine::SceneObject::Find(GameName);
    if (!host) host = engine::SceneObject::Create(GameName);
    host->KeepAcrossLoads();
    r.host = host;
    if (!r.instance) r.instance.reset(new InstanceManager);
  }
  return r.instance.get();
}

engine::SceneObject* InstanceManager::HostObject() {
  // Called for its effect: it makes sure the host reference is filled before the next line reads
  // it.
  Instance();
  return R().host.get();
}

bool InstanceManager::ContainManager(const std::string& typeName) {
  auto& m = R().managers;
  auto it = m.find(typeName);
  // A name whose reference is empty counts as not registered, so `Property` goes on to
  // `AddManager`, which makes a new manager.
  return it != m.end() && it->second;
}

TarnCore::BaseManager* InstanceManager::Find(const std::string& name) {
  auto& m = R().managers;
  auto it = m.find(name);
  return it == m.end() ? nullptr : it->second.get();
}

void InstanceManager::Register(const std::string& name, TarnCore::BaseManager* manager) {
  // Assignment replaces an entry left under the name with an empty reference, where an insert
  // would keep it.
  R().managers[name] = manager;
}

::Runloop* InstanceManager::Runloop() { return Property<::Runloop>(RunloopName); }
TarnCore::LoomManager* InstanceManager::Loom() { return Property<TarnCore::LoomManager>(LoomName); }
TarnCore::DebugManager* InstanceManager::Debug() { return Property<TarnCore::DebugManager>(DebugName); }
