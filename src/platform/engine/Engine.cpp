// The frame loop, object ownership and deferred destruction of the headless
// engine. Everything here runs on the main thread.
#include "engine/Engine.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdlib>
#include <stdexcept>

#include "engine/Component.h"
#include "engine/EngineLog.h"
#include "engine/EngineState.h"
#include "engine/SceneObject.h"

namespace engine {

namespace {
// Read from any thread (CurrentOrNull); written by the main thread.
std::atomic<Engine*> g_current{nullptr};

std::filesystem::path MakeTempDevice() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarn-device-XXXXXX").string();
  // mkdtemp fills in the X's in place and creates the folder, so it needs the string's writable
  // buffer, and afterwards pattern holds the real path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary device folder");
  return pattern;
}
}  // namespace

Engine::Engine(EngineOptions options) : state_(std::make_unique<EngineState>()) {
  auto& s = *state_;
  if (options.deviceDir.empty()) {
    s.deviceDir = MakeTempDevice();
    s.ownsDeviceDir = true;
  } else {
    s.deviceDir = std::filesystem::absolute(options.deviceDir);
    std::filesystem::create_directories(s.deviceDir);
  }
  std::filesystem::create_directories(s.deviceDir / "files");
  s.prefs = std::make_unique<PrefsStore>(s.deviceDir / "prefs.json");
  // The destructor puts the previously current engine back, so engines that overlap must be
  // destroyed in reverse order of creation.
  previous_ = g_current.load();
  g_current.store(this, std::memory_order_release);
}

Engine::~Engine() {
  auto& s = *state_;
  {
    std::lock_guard lock(s.teardownLock);
    s.tearingDown = true;  // AtTeardown refuses from here on
  }
  // Objects first (their destruction hooks may still use static services),
  // newest first, then the services themselves.
  for (size_t i = s.objects.size(); i-- > 0;)
    if (i < s.objects.size() && s.objects[i] && !s.objects[i]->parent_) DestroyNow(s.objects[i].get());
  for (auto& r : s.routines)
    if (r.handle) r.handle.destroy();
  s.routines.clear();
  // Walks the list without the lock: tearingDown was set under it, so AtTeardown can no longer
  // append. This engine is still current here, so a reset function can reach it through Current.
  for (auto it = s.teardown.rbegin(); it != s.teardown.rend(); ++it) Guard(*it);
  s.objects.clear();
  g_current.store(previous_, std::memory_order_release);
  if (s.ownsDeviceDir) {
    std::error_code ec;
    std::filesystem::remove_all(s.deviceDir, ec);
  }
}

Engine& Engine::Current() {
  Engine* current = g_current.load(std::memory_order_acquire);
  if (!current) throw std::logic_error("no engine is running");
  return *current;
}

Engine* Engine::CurrentOrNull() { return g_current.load(std::memory_order_acquire); }

bool Engine::HasCurrent() { return CurrentOrNull() != nullptr; }

bool Engine::tearingDown() const { return state_->tearingDown; }

const std::filesystem::path& Engine::deviceDir() const { return state_->deviceDir; }

void Engine::ReportException(std::exception_ptr error) { EngineLog::ReportException(error); }

void Engine::Guard(const std::function<void()>& fn) {
  try {
    fn();
  } catch (...) {
    ReportException(std::current_exception());
  }
}

// --- objects ---------------------------------------------------------------

SceneObject* Engine::Adopt(std::unique_ptr<SceneObject> object) {
  state_->objects.push_back(std::move(object));
  return state_->objects.back().get();
}

void Engine::Register(Component* component) { state_->components.push_back(component); }

void Engine::MarkForDestroy(Object* object) {
  // During teardown the destructor destroys what is left itself and no frame will flush this list,
  // so the mark is dropped.
  if (state_->tearingDown) return;
  state_->pendingDestroy.push_back(object->liveness());
}

void Engine::DestroyNow(Component* component) {
  if (component->destroying_) return;
  // Set before the hook runs, so an OnDestroy that destroys its own component returns at the check
  // above instead of recursing.
  component->destroying_ = true;
  StopRoutinesOf(component);
  Guard([&] { component->OnDestroy(); });
  auto& list = state_->components;
  // The slot is nulled, not erased, because ForEachActive and RunStarts may be walking this list
  // by index; FlushDestroys compacts it at the end of the frame.
  if (auto it = std::find(list.begin(), list.end(), component); it != list.end()) *it = nullptr;
  auto& owned = component->owner_->components_;
  auto it = std::find_if(owned.begin(), owned.end(), [&](auto& c) { return c.get() == component; });
  if (it != owned.end()) owned.erase(it);  // frees it; its handles turn null
}

void Engine::DestroyNow(SceneObject* object) {
  if (object->destroying_) return;
  object->destroying_ = true;
  // Children go first, as they were built last.
  auto children = object->children_;
  // Walks a copy, since destroying a child erases it from this object's own children_ list.
  for (auto it = children.rbegin(); it != children.rend(); ++it) DestroyNow(*it);
  for (auto i = object->components_.size(); i-- > 0;)
    if (i < object->components_.size()) DestroyNow(object->components_[i].get());
  if (object->parent_) {
    auto& siblings = object->parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), object), siblings.end());
    object->parent_ = nullptr;
  }
  auto& objects = state_->objects;
  for (auto& slot : objects)
    if (slot.get() == object) {
      slot.reset();
      break;
    }
}

void Engine::FlushDestroys() {
  auto& s = *state_;
  // An OnDestroy hook may mark further objects; they land in the emptied list and the loop takes
  // them in another round, so the chain is finished within the same frame.
  while (!s.pendingDestroy.empty()) {
    auto pending = std::move(s.pendingDestroy);
    s.pendingDestroy.clear();
    // A pending object may have died with its parent already.
    for (auto& w : pending) {
      auto l = w.lock();
      if (!l || !l->object) continue;
      if (auto* so = dynamic_cast<SceneObject*>(l->object)) DestroyNow(so);
      else if (auto* c = dynamic_cast<Component*>(l->object)) DestroyNow(c);
    }
  }
  std::erase(s.objects, nullptr);
  std::erase(s.components, nullptr);
}

void Destroy(Object* object) {
  if (object && Engine::HasCurrent()) Engine::Current().MarkForDestroy(object);
}

void DestroyImmediate(Object* object) {
  if (!object || !Engine::HasCurrent()) return;
  auto& e = Engine::Current();
  if (auto* so = dynamic_cast<SceneObject*>(object)) e.DestroyNow(so);
  else if (auto* c = dynamic_cast<Component*>(object)) e.DestroyNow(c);
}

// --- the frame -------------------------------------------------------------

template <class Fn>
void Engine::ForEachActive(Fn&& fn) {
  // Components added while iterating wait for their start hook next frame.
  auto& list = state_->components;
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = list[i];
    if (!c || c->destroying_ || !c->started_ || !c->isActiveAndEnabled()) continue;
    Guard([&] { fn(c); });
  }
}

void Engine::RunStarts() {
  auto& list = state_->components;
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = list[i];
    if (!c || c->started_ || c->destroying_ || !c->isActiveAndEnabled()) continue;
    // Set before the call, so an OnStart that throws is reported once and not retried every frame.
    // A component that is inactive now keeps started_ false and gets its turn in the first frame
    // that finds it active.
    c->started_ = true;
    Guard([&] { c->OnStart(); });
  }
}

void Engine::RunHooks(FramePhase phase) {
  auto hooks = state_->hooks;  // a hook may add or remove hooks
  for (auto& h : hooks)
    if (h.phase == static_cast<int>(phase)) Guard(h.fn);
}

void Engine::RunFixedSteps() {
  auto& s = *state_;
  s.fixedAccumulator += s.deltaTime;
  // Runs as many whole steps as the scaled time covers and carries the rest over: at the default
  // 0.02, a frame of 0.05 s runs two steps and leaves about 0.01 s. A step length of zero or less
  // would loop forever, so it runs none.
  while (s.fixedDeltaTime > 0 && s.fixedAccumulator >= s.fixedDeltaTime) {
    s.fixedAccumulator -= s.fixedDeltaTime;
    ForEachActive([](Component* c) { c->OnFixedUpdate(); });
    RunHooks(FramePhase::FixedStep);
    ResumeRoutines(RoutineWait::Kind::NextFixedStep);
  }
}

void Engine::Step(float dt) {
  auto& s = *state_;
  if (dt < 0) dt = 0;
  s.frameCount++;
  s.unscaledDeltaTime = dt;
  // A scale of 0 freezes deltaTime and gameTime and adds nothing to the fixed-step accumulator,
  // while the unscaled clocks go on.
  s.deltaTime = dt * s.timeScale;
  s.unscaledTime += dt;
  s.gameTime += s.deltaTime;

  s.downThisFrame.clear();
  // A press counts as down only if the key was not held already. Releases are applied after
  // presses, so a key pressed and released between two frames is down for one frame though GetKey
  // is already false.
  for (auto k : s.pressedPending)
    if (!s.held.count(k)) s.downThisFrame.insert(k), s.held.insert(k);
  for (auto k : s.releasedPending) s.held.erase(k);
  s.pressedPending.clear();
  s.releasedPending.clear();
  // Touches last one frame: without a SetTouches call since the previous step, this frame has
  // none.
  s.touches = s.touchesFed ? std::move(s.touchesPending) : std::vector<Touch>{};
  s.touchesPending.clear();
  s.touchesFed = false;

  RunHooks(FramePhase::FrameStart);
  // Starts come before the fixed steps and updates, which skip components that have not started,
  // so a component can get its start and first update in the same frame.
  RunStarts();
  RunFixedSteps();
  ForEachActive([](Component* c) { c->OnUpdate(); });
  RunHooks(FramePhase::Update);
  ResumeRoutines(RoutineWait::Kind::NextFrame);
  ForEachActive([](Component* c) { c->OnLateUpdate(); });
  RunHooks(FramePhase::LateUpdate);
  ResumeRoutines(RoutineWait::Kind::EndOfFrame);
  RunHooks(FramePhase::EndOfFrame);
  FlushDestroys();
}

void Engine::StepFrames(int count, float dt) {
  for (int i = 0; i < count; ++i) Step(dt);
}

void Engine::SetApplicationPaused(bool paused) {
  auto list = state_->components;
  for (auto* c : list)
    if (c && !c->destroying_) Guard([&] { c->OnApplicationPause(paused); });
}

void Engine::Quit() {
  auto& s = *state_;
  if (s.quitting) return;
  // Set before the hooks, so a hook that calls Quit again returns at once.
  s.quitting = true;
  auto list = s.components;
  for (auto* c : list)
    if (c && !c->destroying_) Guard([&] { c->OnApplicationQuit(); });
}

void Engine::SimulateLowMemory() {
  auto listeners = state_->lowMemoryListeners;
  for (auto& [id, fn] : listeners) Guard(fn);
}

int Engine::AddFrameHook(FramePhase phase, std::function<void()> hook) {
  // The counter is shared with the low-memory listeners, so an id is unique across both lists.
  int id = state_->nextListenerId++;
  state_->hooks.push_back({id, static_cast<int>(phase), std::move(hook)});
  return id;
}

void Engine::RemoveFrameHook(int id) {
  std::erase_if(state_->hooks, [id](auto& h) { return h.id == id; });
}

bool Engine::AtTeardown(std::function<void()> reset) {
  std::lock_guard lock(state_->teardownLock);
  // Checked under the lock that the destructor takes to set the flag: a reset is either appended
  // before the list is run or refused, never lost in between.
  if (state_->tearingDown) return false;
  state_->teardown.push_back(std::move(reset));
  return true;
}

}  // namespace engine
