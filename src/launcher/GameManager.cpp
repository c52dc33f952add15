// The game manager's engine callbacks.
#include "launcher/GameManager.h"

#include "core/Event.h"
#include "core/InstanceManager.h"
#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "engine/Input.h"
#include "lua/LuaEntryPoints.h"
#include "lua/LuaManager.h"
#include "lua/SQLite.h"

namespace TarnCore {

namespace {
// A fresh handle per call, called once, released; absent functions are skipped.
void CallScript(const char* name, const VariantList& args = {}) { InstanceManager::Lua()->CallIfPresent(name, args); }
}  // namespace

void GameManager::OnStart() {
  lowMemoryListener_ = engine::Application::AddLowMemoryListener([this] { OnLowMemory(); });
}

void GameManager::OnUpdate() {
  // A script error here ends the step before the bus drains; it drains next frame.
  if (engine::Input::GetKeyDown(engine::KeyCode::Escape)) CallScript(LuaEntry::OnBackEvent);
  Event::processInEvents();
  Event::processOutEvents();
}

void GameManager::OnApplicationPause(bool pause) {
  CallScript(LuaEntry::OnApplicationPause, {Variant(pause)});
  engine::EngineLog::Info("OnApplicationPause");
  if (pause) SQLite::PauseAll();
  else SQLite::ResumAll();
}

void GameManager::OnApplicationQuit() {
  CallScript(LuaEntry::OnApplicationQuit);
  engine::EngineLog::Info("OnApplicationQuit");
  SQLite::CloseAll();
}

void GameManager::OnLowMemory() { CallScript(LuaEntry::OnLowMemoryWarning); }

void GameManager::OnDestroy() {
  if (lowMemoryListener_ && engine::Engine::HasCurrent()) engine::Application::RemoveLowMemoryListener(lowMemoryListener_);
  SQLite::CloseAll();
  engine::EngineLog::Info("~GameManager was destroyed");
}

}  // namespace TarnCore

// The registry's typed property for this manager lives with the manager.
TarnCore::GameManager* InstanceManager::Game() { return Property<TarnCore::GameManager>(GameName); }
