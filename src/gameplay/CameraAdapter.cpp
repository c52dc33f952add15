// The orthographic widening for tall screens.
#include "gameplay/CameraAdapter.h"

#include <cmath>

#include "engine/SceneObject.h"
#include "engine/Screen.h"

namespace TarnGame {

int CameraAdapter::DesignHeightFor(int screenWidth, int screenHeight) {
  const float w = static_cast<float>(screenWidth), h = static_cast<float>(screenHeight);
  if (w <= 0 || !(h / w > static_cast<float>(kDesignHeight) / static_cast<float>(kDesignWidth))) return kDesignHeight;
  // nearbyint rounds halves to even under the default rounding mode.
  return static_cast<int>(std::nearbyint(static_cast<float>(kDesignWidth) / w * h));
}

void CameraAdapter::OnCreate() {
  mCamera = sceneObject()->GetComponent<engine::Camera>();
  engine::Camera* camera = mCamera.get();
  if (!camera) return;
  const int c = DesignHeightFor(engine::Screen::Width(), engine::Screen::Height());
  camera->orthographicSize *= static_cast<float>(c) / static_cast<float>(kDesignHeight);
}

}  // namespace TarnGame
