// Resumable routines: C++20 coroutines that the engine resumes over frames,
// so code that waits reads top to bottom:
//
//   Routine Blink(SceneObject* o) {
//     for (;;) { o->SetActive(!o->activeSelf()); co_await Seconds{0.5f}; }
//   }
//
// A routine belongs to the component that started it and ends with it.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace engine {

// What a suspended routine waits for.
struct NextFrame {};       // the next frame, after the per-frame hooks
struct EndOfFrame {};      // the end of this frame, after the late-frame hooks
struct NextFixedStep {};   // the next fixed step
struct Seconds {           // game time (scaled)
  float value;
};
struct SecondsRealtime {   // real time, unaffected by the time scale
  float value;
};
struct Until {             // checked once a frame, after the per-frame hooks
  std::function<bool()> done;
};

struct RoutineWait {
  enum class Kind { None, NextFrame, EndOfFrame, NextFixedStep, GameTime, RealTime, Until };
  Kind kind = Kind::None;
  double at = 0;  // clock value at which a timed wait ends
  std::function<bool()> until;
};

class Routine {
 public:
  struct promise_type {
    RoutineWait wait;
    std::exception_ptr error;

    Routine get_return_object() {
      return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }

    struct Awaiter {
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<>) const noexcept {}
      void await_resume() const noexcept {}
    };
    Awaiter await_transform(NextFrame);
    Awaiter await_transform(EndOfFrame);
    Awaiter await_transform(NextFixedStep);
    Awaiter await_transform(Seconds s);
    Awaiter await_transform(SecondsRealtime s);
    Awaiter await_transform(Until u);
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  ~Routine() {
    if (handle_) handle_.destroy();
  }
  Handle Release() { return std::exchange(handle_, {}); }

 private:
  explicit Routine(Handle h) : handle_(h) {}
  Handle handle_;
};

// Names one started routine; 0 names none.
struct RoutineHandle {
  uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  friend bool operator==(RoutineHandle, RoutineHandle) = default;
};

// Whether the routine is still running (not finished, stopped or failed).
bool IsRoutineRunning(RoutineHandle handle);

}  // namespace engine
