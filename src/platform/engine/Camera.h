// A camera on a scene object: it looks along its object's forward axis (+z)
// with +y up, and maps the world onto the whole screen (Screen::Width and
// Height). No image is drawn; the camera exists for the projections that
// touch handling and UI placement need.
#pragma once

#include "engine/Component.h"
#include "engine/Math.h"

namespace engine {

class Camera final : public Component {
 public:
  bool orthographic = false;
  float orthographicSize = 5;  // half the view's height in world units
  float fieldOfView = 60;      // vertical, degrees, for perspective
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;

  // Screen width over height.
  float aspect() const;
  // x, y in pixels with the origin at the bottom left; z is the distance in
  // front of the camera along its view axis (negative: behind it).
  Vector3 WorldToScreenPoint(Vector3 world) const;
  // The ray from the near plane through a pixel (z of the point is ignored).
  Ray ScreenPointToRay(Vector3 screen) const;
};

}  // namespace engine
