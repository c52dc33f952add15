// Static services of the framework live for one engine: a fresh engine (as
// each test makes) must find them clean. A service calls this from a
// main-thread operation; its reset then runs once when that engine goes away.
#pragma once

#include <functional>

#include "engine/Engine.h"

namespace TarnCore {

inline void ResetWithEngine(bool& registered, std::function<void()> reset) {
  if (registered || !engine::Engine::HasCurrent()) return;
  registered = true;
  engine::Engine::Current().AtTeardown([&registered, reset = std::move(reset)] {
    reset();
    registered = false;
  });
}

}  // namespace TarnCore
