// A box that ray casts hit and that reports trigger contacts. It takes its
// layer from its object. The stand-in's boxes stay axis aligned: the object's
// rotation moves the box's centre but does not turn the box.
#pragma once

#include "engine/Component.h"
#include "engine/Math.h"

namespace engine {

// An axis-aligned box in world space.
struct Bounds {
  Vector3 min{}, max{};
  // Overlap of the insides: boxes that only touch do not intersect.
  bool Intersects(const Bounds& o) const {
    return min.x < o.max.x && o.min.x < max.x && min.y < o.max.y && o.min.y < max.y &&
           min.z < o.max.z && o.min.z < max.z;
  }
  bool Contains(Vector3 p) const {
    return p.x > min.x && p.x < max.x && p.y > min.y && p.y < max.y && p.z > min.z && p.z < max.z;
  }
};

class BoxCollider final : public Component {
 public:
  Vector3 center{};               // in the object's local space
  Vector3 size = Vector3::One();  // scaled by the object's world scale
  // A trigger reports contacts with every other collider it overlaps.
  bool isTrigger = false;

  Bounds bounds() const;

 protected:
  void OnCreate() override;  // makes sure contacts are stepped
};

}  // namespace engine
