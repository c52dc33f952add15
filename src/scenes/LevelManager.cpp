// Scene switching: the transition's state and its per-frame watch.
#include "scenes/LevelManager.h"

#include <utility>

#include "core/InstanceManager.h"
#include "core/LogUtil.h"
#include "engine/Scenes.h"
#include "luabind/Callback.h"
#include "scenes/MemoryUtil.h"

TarnCore::LevelManager* InstanceManager::Level() { return Property<TarnCore::LevelManager>(LevelName); }

namespace TarnCore {

void LevelManager::LoadLevel(int sceneIndex, UpdateProgressCall updateCall, LevelDoneCall doneCall) {
  MemoryUtil::ClearMemory();
  ++m_loadCount;
  m_updateCall = std::move(updateCall);  // what they replace is released here
  m_doneCall = std::move(doneCall);
  currentMapID = sceneIndex;
  async = engine::Scenes::LoadAsync(sceneIndex, engine::LoadSceneMode::Single);
  m_bInTransition = async != nullptr;
  if (!async) {
    // Watching nothing would keep the transition open for ever.
    LogUtil::LogError("LoadLevel: scene " + std::to_string(sceneIndex) +
                      " is not in the scene list; the transition ends and its callbacks are dropped");
    m_updateCall = nullptr;
    m_doneCall = nullptr;
  }
}

void LevelManager::LoadLevel(int sceneIndex, std::shared_ptr<luabind::LuaRef> updateCall,
                             std::shared_ptr<luabind::LuaRef> loadCall) {
  struct LuaCalls {
    std::shared_ptr<luabind::LuaRef> update, load;
  };
  auto calls = std::make_shared<LuaCalls>(LuaCalls{std::move(updateCall), std::move(loadCall)});
  UpdateProgressCall progress;
  if (calls->update)
    progress = [calls](int percent) {
      if (calls->update) luabind::CallRef<void>(*calls->update, percent);
    };
  LevelDoneCall done = [calls] {
    // Released whatever the function does, an error included.
    auto load = std::move(calls->load);
    auto update = std::move(calls->update);
    if (load) luabind::CallRef<void>(*load);
  };
  LoadLevel(sceneIndex, std::move(progress), std::move(done));
}

void LevelManager::AddLevel(int sceneIndex) { engine::Scenes::LoadAsync(sceneIndex, engine::LoadSceneMode::Additive); }

std::string LevelManager::GetSceneName() const { return engine::Scenes::ActiveSceneName(); }

void LevelManager::UpdateLevel() {
  if (!m_bInTransition || !async) return;
  const int percent = static_cast<int>(async->progress() * 100);
  if (async->isDone()) {
    // Finished is the engine's flag, whatever its progress reads. The
    // transition ends before the callback runs, which may start another.
    m_bInTransition = false;
    async = nullptr;
    m_updateCall = nullptr;
    LevelDoneCall done = std::exchange(m_doneCall, nullptr);
    if (done) done();
    return;
  }
  if (!m_updateCall) return;
  // Moved out for the call: a LoadLevel inside it replaces m_updateCall, and
  // must not destroy the function that is running.
  struct PutBack {
    LevelManager& self;
    UpdateProgressCall call;
    uint64_t loadCount;
    ~PutBack() {
      if (self.m_loadCount == loadCount) self.m_updateCall = std::move(call);
    }
  } running{*this, std::exchange(m_updateCall, nullptr), m_loadCount};
  running.call(percent);
}

}  // namespace TarnCore
