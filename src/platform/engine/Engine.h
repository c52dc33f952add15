// The headless engine: it owns the scene objects, runs the frame loop and
// keeps the clocks, input, screen, application facts and preferences of one
// simulated device. One engine is current at a time; creating a fresh one (as
// every test does) starts from a clean state, and destroying it tears down
// what the framework's static services registered with it.
//
// One frame, each step in object-creation order, each callback guarded:
//   1. clocks advance, input of the frame is taken;
//   2. start hooks of components that have not started; owed fixed steps;
//   3. per-frame hooks, then the per-frame hooks of host services;
//   4. routines waiting for the next frame or elapsed time; late-frame hooks;
//   5. routines waiting for the end of the frame;
//   6. deferred destroys.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Routine.h"

namespace engine {

class Object;
class SceneObject;
class Component;
struct EngineState;

struct EngineOptions {
  // The simulated device's folder (base.apk, files/, prefs.json, device.json).
  // Empty: a fresh temporary folder, removed with the engine.
  std::filesystem::path deviceDir;
};

// Where host services hook into the frame.
enum class FramePhase { FrameStart, FixedStep, Update, LateUpdate, EndOfFrame };

class Engine {
 public:
  explicit Engine(EngineOptions options = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  static Engine& Current();
  static bool HasCurrent();
  // The current engine or null; any thread may ask.
  static Engine* CurrentOrNull();

  // Runs one frame whose unscaled length is dt seconds.
  void Step(float dt);
  void StepFrames(int count, float dt);

  // Application life cycle, as the operating system would report it.
  void SetApplicationPaused(bool paused);
  void Quit();
  void SimulateLowMemory();

  // Host services (physics, UI toolkit, loaders) add their own per-frame work.
  int AddFrameHook(FramePhase phase, std::function<void()> hook);
  void RemoveFrameHook(int id);
  // Runs when this engine goes away, newest first, after the objects were
  // destroyed: the framework's per-engine state resets here. Safe from any
  // thread; false (and reset is dropped) once the engine has begun tearing
  // down.
  bool AtTeardown(std::function<void()> reset);

  // Reports an exception that escaped a callback: logged and handed to the
  // uncaught-exception listeners; the caller goes on.
  static void ReportException(std::exception_ptr error);
  // Calls fn, reporting whatever it throws.
  static void Guard(const std::function<void()>& fn);

  // True while the engine is going away (teardown hooks and the destruction
  // of what is left run then): owners skip work meant for a running game.
  bool tearingDown() const;

  EngineState& state() { return *state_; }
  const std::filesystem::path& deviceDir() const;

 private:
  friend class SceneObject;
  friend class Component;
  friend void Destroy(Object*);
  friend void DestroyImmediate(Object*);
  friend bool IsRoutineRunning(RoutineHandle);

  SceneObject* Adopt(std::unique_ptr<SceneObject> object);
  void Register(Component* component);
  void MarkForDestroy(Object* object);
  void DestroyNow(SceneObject* object);
  void DestroyNow(Component* component);
  void FlushDestroys();
  void RunStarts();
  void RunFixedSteps();
  template <class Fn>
  void ForEachActive(Fn&& fn);
  void RunHooks(FramePhase phase);

  RoutineHandle StartRoutine(Component* owner, Routine routine);
  void StopRoutine(RoutineHandle handle);
  void StopRoutinesOf(const Component* owner);
  void ResumeRoutines(RoutineWait::Kind kind);

  std::unique_ptr<EngineState> state_;
  Engine* previous_ = nullptr;
};

}  // namespace engine
