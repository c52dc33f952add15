// Per-engine state of a host facility (the scene list, the contact table, the
// sweep registry...). Internal to the engine's source files: each facility
// keeps its state in one struct, made on first use and dropped with the
// engine, so every fresh engine (every test) starts from a clean one.
#pragma once

#include <memory>
#include <typeindex>

#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/EngineState.h"

namespace engine {

// The current engine's T, default-constructed on first use. T's constructor
// may add frame hooks; they live and die with the same engine.
template <class T>
T& HostService() {
  auto& slot = Engine::Current().state().services[std::type_index(typeid(T))];
  if (!slot) slot = std::make_shared<T>();
  return *static_cast<T*>(slot.get());
}

// Calls fn for every component of type T that is active and enabled, in
// creation order. Components added by fn wait for the next call.
template <class T, class Fn>
void ForEachActiveComponent(Fn&& fn) {
  auto& list = Engine::Current().state().components;
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i)
    if (auto* t = dynamic_cast<T*>(list[i]); t && t->isActiveAndEnabled()) fn(t);
}

}  // namespace engine
