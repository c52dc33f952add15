// Queries and contacts over the box colliders of the scene. Ray casts test
// the boxes of the layers in a mask; trigger contacts are found on each fixed
// step, after the fixed-step hooks of components and host services.
#pragma once

#include <limits>

#include "engine/BoxCollider.h"
#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {

struct RaycastHit {
  Vector3 point{};
  float distance = 0;
  Ref<BoxCollider> collider;  // its object gives the layer and name
};

class Physics {
 public:
  static constexpr int AllLayers = ~0;
  static constexpr float Infinity = std::numeric_limits<float>::infinity();
  static int LayerMask(int layer) { return layer >= 0 && layer < 32 ? 1 << layer : 0; }

  // The nearest enabled collider, on an active object whose layer is in
  // layerMask, that the ray enters within maxDistance. Triggers are hit too;
  // a box the ray starts inside is not. False (and hit untouched) on a miss.
  static bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = Infinity,
                      int layerMask = AllLayers);

 private:
  friend class BoxCollider;
  struct Contacts;
  static void StepContacts(Contacts& contacts);
};

}  // namespace engine
