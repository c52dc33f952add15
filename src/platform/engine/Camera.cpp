// Camera projections. Both directions are written against the same view
// frame (camera position and rotation, screen size read at the call), so a
// point projected to the screen and cast back lands on the ray through it.
#include "engine/Camera.h"

#include <cmath>

#include "engine/SceneObject.h"
#include "engine/Screen.h"

namespace engine {

namespace {
constexpr float kDegToRad = 3.14159265358979f / 180.0f;

// Half the view's height and width at distance 1 (perspective) or in world
// units (orthographic).
void HalfExtents(const Camera& c, float& halfW, float& halfH) {
  halfH = c.orthographic ? c.orthographicSize : std::tan(c.fieldOfView * 0.5f * kDegToRad);
  halfW = halfH * c.aspect();
}
}  // namespace

float Camera::aspect() const {
  int h = Screen::Height();
  return h > 0 ? static_cast<float>(Screen::Width()) / static_cast<float>(h) : 1.0f;
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
  SceneObject* o = sceneObject();
  Vector3 v = o->rotation().Inverse().Rotate(world - o->position());
  float halfW, halfH;
  HalfExtents(*this, halfW, halfH);
  float nx = v.x / halfW, ny = v.y / halfH;  // -1 .. 1 across the view
  if (!orthographic) {
    // A point on the camera plane has no projection; keep it finite.
    float z = v.z != 0 ? v.z : 1e-6f;
    nx /= z;
    ny /= z;
  }
  return {(nx + 1) * 0.5f * static_cast<float>(Screen::Width()),
          (ny + 1) * 0.5f * static_cast<float>(Screen::Height()), v.z};
}

Ray Camera::ScreenPointToRay(Vector3 screen) const {
  SceneObject* o = sceneObject();
  float w = static_cast<float>(Screen::Width()), h = static_cast<float>(Screen::Height());
  float nx = w > 0 ? screen.x / w * 2 - 1 : 0;
  float ny = h > 0 ? screen.y / h * 2 - 1 : 0;
  float halfW, halfH;
  HalfExtents(*this, halfW, halfH);
  Quaternion rot = o->rotation();
  Vector3 local, direction;
  if (orthographic) {
    local = {nx * halfW, ny * halfH, nearClipPlane};
    direction = {0, 0, 1};
  } else {
    direction = Vector3{nx * halfW, ny * halfH, 1}.Normalized();
    local = direction * (nearClipPlane / direction.z);
  }
  return {o->position() + rot.Rotate(local), rot.Rotate(direction).Normalized()};
}

}  // namespace engine
