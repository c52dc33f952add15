// MatBehaviour: a character's two looks, the material it wears on UI screens
// and the one it wears in battle, swapped on its skinned mesh renderer (the
// first one on its object or below, found at creation). Templates set both
// materials; scripts may read and replace them.
//
// Materials are shared assets: tinting uiMat tints every character wearing
// it. A switch without a renderer or without the material asked for, and a
// tint without a UI material, do nothing. Main thread only.
#pragma once

#include "engine/Component.h"
#include "engine/Material.h"
#include "engine/SkinnedMeshRenderer.h"

namespace TarnGame {

class MatBehaviour : public engine::Component {
 public:
  engine::Ref<engine::Material> uiMat;
  engine::Ref<engine::Material> battleMat;

  void SwitchMat(bool isUI);
  // Components in 0 ... 1.
  void SetUIMatColor(float r, float g, float b, float a);

  engine::SkinnedMeshRenderer* renderer() const { return mSkinnedMeshRenderer.get(); }

 protected:
  void OnCreate() override;

 private:
  engine::Ref<engine::SkinnedMeshRenderer> mSkinnedMeshRenderer;
};

}  // namespace TarnGame
