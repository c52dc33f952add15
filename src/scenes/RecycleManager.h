// RecycleManager: getting rid of scene objects at once, as the registered
// manager "RecycleManager". A recycled object moves under the recycle root,
// far outside any camera, so it leaves the view in the same frame, and the
// engine destroys it at the end of that frame.
//
// The root is the object "RecycleRoot" under the manager's (persistent)
// object, at world position (100000, 100000, 100000); it is found or made at
// creation, and made again if something destroyed it.
//
// Main thread only.
#pragma once

#include "core/BaseManager.h"
#include "engine/Math.h"
#include "engine/SceneObject.h"

namespace TarnCore {

class RecycleManager : public BaseManager {
 public:
  static constexpr engine::Vector3 kRootPosition{100000, 100000, 100000};
  static constexpr const char* kRootName = "RecycleRoot";

  engine::SceneObject* recycleTrans();

  // Null is ignored, and so are the root and the objects above it (the
  // managers' own object): recycling them would destroy every manager.
  void RecycleGO(engine::SceneObject* go);
  void RecycleTran(engine::SceneObject* tran) { RecycleGO(tran); }
  // Recycles tran nTime seconds of game time from now, through its
  // DelayedDestroy (added when it has none); a removal already scheduled
  // stays as it is.
  void RecycleDelay(float nTime, engine::SceneObject* tran);

 protected:
  void OnCreate() override { recycleTrans(); }

 private:
  engine::Ref<engine::SceneObject> recycleTrans_;
};

}  // namespace TarnCore
