// LevelManager: switching the whole scene, with a progress report, as the
// registered manager "LevelManager". Scenes are named by their index in the
// application's scene list (SceneName).
//
// LoadLevel runs the memory clean-up, then starts the engine's asynchronous
// load of the scene in single mode (it replaces the current scene) and
// watches it: each frame while it runs the progress callback gets the
// percent (progress x 100, truncated), and in the frame the engine reports
// it finished the completion callback runs once, instead of a progress call.
// A LoadLevel during a transition takes the watch over; the callbacks it
// replaces are released, never called. A callback may itself call LoadLevel.
//
// An index the scene list does not have logs an error and ends the
// transition at once: nothing is watched and neither callback runs.
//
// Lua callbacks are called protected; an error in one leaves UpdateLevel as
// a LuaException for the frame loop to report. The load goes on: the
// progress call comes again next frame, and the completion, being marked
// before it runs, is not repeated.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/BaseManager.h"
#include "engine/AsyncOperation.h"
#include "luabind/LuaRef.h"

namespace TarnCore {

class LevelManager : public BaseManager {
 public:
  using UpdateProgressCall = std::function<void(int percent)>;
  using LevelDoneCall = std::function<void()>;

  // The index of the scene last requested by LoadLevel.
  int32_t currentMapID = 0;

  // Either callback may be empty.
  void LoadLevel(int sceneIndex, UpdateProgressCall updateCall, LevelDoneCall doneCall);
  // The scripts' form: either function may be nil; both references are
  // released once the completion has run (or when a later LoadLevel
  // replaces them).
  void LoadLevel(int sceneIndex, std::shared_ptr<luabind::LuaRef> updateCall, std::shared_ptr<luabind::LuaRef> loadCall);
  // Adds the scene to the current one; nothing is watched or reported.
  void AddLevel(int sceneIndex);
  std::string GetSceneName() const;
  // The per-frame step (also callable from Lua).
  void UpdateLevel();

  bool inTransition() const { return m_bInTransition; }
  // The load being watched; null when none.
  const std::shared_ptr<engine::AsyncOperation>& pendingLoad() const { return async; }

 protected:
  void OnUpdate() override { UpdateLevel(); }

 private:
  bool m_bInTransition = false;
  std::shared_ptr<engine::AsyncOperation> async;
  UpdateProgressCall m_updateCall;
  LevelDoneCall m_doneCall;
  // Counts LoadLevel calls, so a callback that started a new load does not
  // get the old callback put back after it.
  uint64_t m_loadCount = 0;
};

}  // namespace TarnCore
