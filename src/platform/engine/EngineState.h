// The state behind one engine, shared by the engine's own source files. Not
// for use outside the engine: the facades (Time, Input, Screen, Application,
// Prefs) are the public way in.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

#include "engine/Input.h"
#include "engine/Object.h"
#include "engine/Routine.h"

namespace engine {

class SceneObject;
class Component;
class PrefsStore;

struct RoutineEntry {
  uint64_t id;
  Ref<Component> owner;
  Routine::Handle handle;
};

struct EngineState {
  std::filesystem::path deviceDir;
  bool ownsDeviceDir = false;

  // Clocks.
  std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now();
  float deltaTime = 0, unscaledDeltaTime = 0, timeScale = 1, fixedDeltaTime = 0.02f;
  double gameTime = 0, unscaledTime = 0, fixedAccumulator = 0;
  int64_t frameCount = 0;

  // Input: what was fed since the last frame, and what this frame sees.
  std::set<KeyCode> held, pressedPending, releasedPending, downThisFrame;
  std::vector<Touch> touchesPending, touches;
  bool touchesFed = false;

  // Screen and application.
  int screenWidth = 750, screenHeight = 1334, sleepTimeout = -2, targetFrameRate = -1;
  bool quitRequested = false, quitting = false;
  int nextListenerId = 1;
  std::map<int, std::function<void()>> lowMemoryListeners;
  std::vector<std::string> openedUrls;
  std::function<void(const std::string&)> openUrlListener;

  // Objects, in creation order. Destroyed slots are null until compacted.
  std::vector<std::unique_ptr<SceneObject>> objects;
  std::vector<Component*> components;
  // By liveness: an object marked and freed before the end of the frame (an
  // asset unloaded with its bundle, a UI object) is skipped, not touched.
  std::vector<std::weak_ptr<Liveness>> pendingDestroy;
  bool tearingDown = false;

  // Routines and host hooks.
  uint64_t nextRoutineId = 1;
  std::vector<RoutineEntry> routines;
  struct Hook {
    int id;
    int phase;
    std::function<void()> fn;
  };
  std::vector<Hook> hooks;
  // Teardown functions; teardownLock guards the list and tearingDown
  // against AtTeardown calls from other threads.
  std::mutex teardownLock;
  std::vector<std::function<void()>> teardown;

  std::unique_ptr<PrefsStore> prefs;

  // Per-engine state of the host facilities (scenes, physics, animation...),
  // created on first use; see HostService.h.
  std::map<std::type_index, std::shared_ptr<void>> services;
};

// The persistent preference store of one device folder.
class PrefsStore {
 public:
  using Value = std::variant<std::string, int, float>;
  explicit PrefsStore(std::filesystem::path file);
  std::map<std::string, Value>& values() { return values_; }
  void Save() const;

 private:
  std::filesystem::path file_;
  std::map<std::string, Value> values_;
};

}  // namespace engine
