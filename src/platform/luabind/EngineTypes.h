// The engine types scripts see, under the module "Engine": objects (held by
// weak handle), scene objects, components, and the value types vectors and
// colours (copied). Framework classes derive their components from
// Engine.Component, so every component answers name, GetInstanceID and the
// scene object it sits on.
#pragma once

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/SceneObject.h"
#include "luabind/Binding.h"

namespace luabind {

template <>
struct IsValueType<engine::Vector2> : std::true_type {};
template <>
struct IsValueType<engine::Vector3> : std::true_type {};
template <>
struct IsValueType<engine::Color> : std::true_type {};

// Registers the engine types once; later calls do nothing.
void RegisterEngineTypes();

}  // namespace luabind
