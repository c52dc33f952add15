// The routine scheduler: starting, resuming at the right point of the frame,
// and stopping routines with their component.
#include <algorithm>

#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/EngineState.h"
#include "engine/Time.h"

namespace engine {

using Awaiter = Routine::promise_type::Awaiter;
using Kind = RoutineWait::Kind;

// Each overload only records in the promise what the routine waits for; ResumeRoutines reads it on
// later passes and decides when to go on.
Awaiter Routine::promise_type::await_transform(NextFrame) {
  wait = {Kind::NextFrame, 0, {}};
  return {};
}
Awaiter Routine::promise_type::await_transform(EndOfFrame) {
  wait = {Kind::EndOfFrame, 0, {}};
  return {};
}
Awaiter Routine::promise_type::await_transform(NextFixedStep) {
  wait = {Kind::NextFixedStep, 0, {}};
  return {};
}
// The deadline is fixed when the wait begins: 0.5 seconds awaited at game time 10 is due on the
// first NextFrame pass at or after 10.5.
Awaiter Routine::promise_type::await_transform(Seconds s) {
  wait = {Kind::GameTime, Time::GameTime() + s.value, {}};
  return {};
}
Awaiter Routine::promise_type::await_transform(SecondsRealtime s) {
  wait = {Kind::RealTime, Time::RealtimeSinceStartup() + s.value, {}};
  return {};
}
Awaiter Routine::promise_type::await_transform(Until u) {
  wait = {Kind::Until, 0, std::move(u.done)};
  return {};
}

namespace {
// Resumes once; true while the routine goes on.
bool ResumeOnce(Routine::Handle h) {
  // Clearing the old wait first also releases an Until predicate and whatever it captured before
  // the body continues.
  h.promise().wait = {};
  h.resume();
  // An exception that ended the routine is reported here and goes no further; the false result
  // tells the caller to destroy the coroutine.
  if (auto error = h.promise().error) {
    h.promise().error = nullptr;
    Engine::ReportException(error);
    return false;
  }
  return !h.done();
}

// Timed and Until waits are tested only in the NextFrame pass, while the frame and fixed-step
// kinds match their own phase. None is never due.
bool IsDue(const RoutineWait& w, Kind phase) {
  switch (w.kind) {
    case Kind::None:
      return false;
    case Kind::GameTime:
      return phase == Kind::NextFrame && Time::GameTime() >= w.at;
    case Kind::RealTime:
      return phase == Kind::NextFrame && Time::RealtimeSinceStartup() >= w.at;
    case Kind::Until:
      if (phase != Kind::NextFrame) return false;
      try {
        return !w.until || w.until();
      } catch (...) {
        Engine::ReportException(std::current_exception());
        // A predicate that throws counts as fulfilled, so the routine goes on instead of reporting
        // the same error every frame.
        return true;
      }
    default:
      return w.kind == phase;
  }
}
}  // namespace

RoutineHandle Engine::StartRoutine(Component* owner, Routine routine) {
  auto h = routine.Release();
  if (!h) return {};
  uint64_t id = state_->nextRoutineId++;
  // The routine runs up to its first wait before StartRoutine returns. If it finishes there it
  // never enters the list, and the returned id reads as not running.
  if (!ResumeOnce(h)) {
    h.destroy();
    return {id};
  }
  state_->routines.push_back({id, Ref<Component>(owner), h});
  return {id};
}

void Engine::StopRoutine(RoutineHandle handle) {
  for (auto& r : state_->routines)
    if (r.id == handle.id && r.handle) {
      r.handle.destroy();
      // The entry is emptied, not erased, because ResumeRoutines may be walking the list by index;
      // it removes empty entries at the end of its pass.
      r.handle = {};
    }
}

void Engine::StopRoutinesOf(const Component* owner) {
  // Comparing raw pointers also finds the routines of an owner whose handle already reads as null.
  for (auto& r : state_->routines)
    if (r.handle && r.owner.raw() == owner) {
      r.handle.destroy();
      r.handle = {};
    }
}

void Engine::ResumeRoutines(Kind phase) {
  auto& list = state_->routines;
  const size_t n = list.size();  // routines started meanwhile wait for the next pass
  // Entries are reached by index each time, since a routine that starts another can make the
  // vector reallocate.
  for (size_t i = 0; i < n; ++i) {
    if (!list[i].handle) continue;
    Component* owner = list[i].owner.get();
    // This comes before the due check, so a routine whose owner is gone or inactive is destroyed
    // in whichever pass comes next; it is not paused.
    if (!owner || !owner->isActiveAndEnabled()) {
      list[i].handle.destroy();
      list[i].handle = {};
      continue;
    }
    if (!IsDue(list[i].handle.promise().wait, phase)) continue;
    auto h = list[i].handle;
    bool goesOn = ResumeOnce(h);
    // The routine may have started others (list grew) or been stopped.
    if (!goesOn && list[i].handle == h) {
      h.destroy();
      list[i].handle = {};
    }
  }
  std::erase_if(list, [](const RoutineEntry& r) { return !r.handle; });
}

// Ids come from a rising counter, so a finished or stopped routine's handle doesn't match a later
// one.
bool IsRoutineRunning(RoutineHandle handle) {
  if (!handle || !Engine::HasCurrent()) return false;
  for (auto& r : Engine::Current().state_->routines)
    if (r.id == handle.id && r.handle) return true;
  return false;
}

RoutineHandle Component::StartRoutine(Routine routine) {
  return Engine::Current().StartRoutine(this, std::move(routine));
}
void Component::StopRoutine(RoutineHandle handle) { Engine::Current().StopRoutine(handle); }
void Component::StopAllRoutines() { Engine::Current().StopRoutinesOf(this); }

}  // namespace engine
