// A material asset: what a renderer draws with. The stand-in draws nothing,
// so a material is its name and its colour (the tint code sets and reads).
// Materials are shared: changing one changes it for every renderer using it.
#pragma once

#include <string>

#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {

class Material final : public Object {
 public:
  explicit Material(std::string name, Color color = {1, 1, 1, 1})
      : Object(std::move(name)), color(color) {}

  Color color;
};

}  // namespace engine
