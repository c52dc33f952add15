// SceneObjectUtil: helpers the scripts use on object hierarchies.
#pragma once

#include <string>

#include "engine/SceneObject.h"

namespace TarnCore {

class SceneObjectUtil {
 public:
  // The object and every descendant, at any depth.
  static void SetAllLayer(engine::SceneObject* trans, int newLayer);
  // Starts every particle system on the object and its descendants that are
  // active, each with its child systems.
  static void PlayAllParticle(engine::SceneObject* trans);
  // A new instance of the template, recycled delayTime seconds from now;
  // null, with nothing scheduled, when the name does not load.
  static engine::SceneObject* CreateAndDelayDestroy(const std::string& resPath, float delayTime);

  // Every member is static; the scripts' view has a constructor all the same.
  SceneObjectUtil() = default;
};

}  // namespace TarnCore
