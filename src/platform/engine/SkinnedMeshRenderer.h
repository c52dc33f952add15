// The renderer of a character's skinned mesh. Nothing is drawn; it holds the
// material the character is shown with, which look-switching code swaps.
#pragma once

#include "engine/Component.h"
#include "engine/Material.h"

namespace engine {

class SkinnedMeshRenderer final : public Component {
 public:
  Ref<Material> material;  // null: drawn with nothing
};

}  // namespace engine
