// CameraAdapter: keeps the whole 750 x 1334 portrait design in view of an
// orthographic camera on screens taller than that ratio. At creation it
// widens the camera's orthographic size by c / 1334, where c is the design
// height the screen's ratio asks for (750 / width x height, rounded half to
// even); screens of the design's ratio or wider keep the size. So 1080 x 2340
// gives c = 1625 and 1080 x 1920 keeps the size.
//
// The camera is the one on the adapter's own object, which must have it
// before the adapter is added (a template lists it first); without one the
// adapter does nothing. All in single precision, as the engine computes it.
#pragma once

#include "engine/Camera.h"
#include "engine/Component.h"

namespace TarnGame {

class CameraAdapter : public engine::Component {
 public:
  static constexpr int kDesignWidth = 750, kDesignHeight = 1334;

  // The design height the screen's ratio asks for: 1334 unless the screen
  // is taller than the design.
  static int DesignHeightFor(int screenWidth, int screenHeight);

 protected:
  void OnCreate() override;

 private:
  engine::Ref<engine::Camera> mCamera;
};

}  // namespace TarnGame
