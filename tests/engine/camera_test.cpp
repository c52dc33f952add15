// Camera projections as touch handling and UI placement use them: known world
// points land on known pixels (origin bottom left), and a ray cast back
// through the pixel of a point passes through that point.
#include <cmath>

#include "EngineTest.h"
#include "engine/Camera.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"

using namespace engine;
using tarn_test::EngineTest;

namespace {

class CameraTest : public EngineTest {
 protected:
  CameraTest() {
    auto* o = SceneObject::Create("Main Camera");
    o->localPosition = {0, 0, -10};
    camera = o->AddComponent<Camera>();
  }
  Camera* camera;
};

struct ProjectionCase {
  const char* name;
  int width, height;
  bool orthographic;
  Vector3 world;
  Vector3 screen;
};

TEST_F(CameraTest, KnownPointsLandOnKnownPixels) {
  const ProjectionCase cases[] = {
      // Orthographic, size 5: a 200 x 100 screen spans x -10..10, y -5..5.
      {"ortho centre", 200, 100, true, {0, 0, 0}, {100, 50, 10}},
      {"ortho top right corner", 200, 100, true, {10, 5, 0}, {200, 100, 10}},
      {"ortho bottom left, deeper", 200, 100, true, {-10, -5, 3}, {0, 0, 13}},
      {"ortho depth does not move a point", 200, 100, true, {5, -2.5f, 90}, {150, 25, 100}},
      {"ortho portrait screen", 750, 1334, true, {0, 5, 0}, {375, 1334, 10}},
      // Perspective, 90 degrees: at 10 ahead the half height is 10.
      {"perspective centre", 100, 100, false, {0, 0, 0}, {50, 50, 10}},
      {"perspective halfway up", 100, 100, false, {0, 5, 0}, {50, 75, 10}},
      {"perspective farther is nearer the centre", 100, 100, false, {0, 5, 10}, {50, 62.5f, 20}},
      {"perspective wide screen", 200, 100, false, {10, 0, 0}, {150, 50, 10}},
      {"behind the camera", 100, 100, true, {0, 0, -20}, {50, 50, -10}},
  };
  camera->orthographicSize = 5;
  camera->fieldOfView = 90;
  for (auto& c : cases) {
    Screen::SetSize(c.width, c.height);
    camera->orthographic = c.orthographic;
    Vector3 s = camera->WorldToScreenPoint(c.world);
    EXPECT_NEAR(s.x, c.screen.x, 1e-3) << c.name;
    EXPECT_NEAR(s.y, c.screen.y, 1e-3) << c.name;
    EXPECT_NEAR(s.z, c.screen.z, 1e-3) << c.name;
  }
}

TEST_F(CameraTest, TheCameraObjectsPlaceAndTurnAreTakenIntoAccount) {
  Screen::SetSize(200, 100);
  camera->orthographic = true;
  camera->orthographicSize = 5;
  auto* rig = SceneObject::Create("rig");
  rig->localPosition = {1, 2, 0};
  camera->sceneObject()->SetParent(rig);
  camera->sceneObject()->localPosition = {0, 0, 0};
  // Turned to look down -z: world +x is then the screen's left.
  rig->localRotation = Quaternion::AxisAngle({0, 1, 0}, 180);
  Vector3 s = camera->WorldToScreenPoint({3, 2, -20});
  EXPECT_NEAR(s.x, 80, 1e-3);
  EXPECT_NEAR(s.y, 50, 1e-3);
  EXPECT_NEAR(s.z, 20, 1e-3);
}

TEST_F(CameraTest, ARayThroughAPointsPixelPassesThroughThePoint) {
  Screen::SetSize(750, 1334);
  camera->sceneObject()->localRotation = Quaternion::Euler({20, -30, 5});
  const Vector3 points[] = {{0, 0, 0}, {3, -4, 7}, {-12, 6, 30}, {0.5f, 0.25f, -2}};
  for (bool orthographic : {true, false}) {
    camera->orthographic = orthographic;
    for (Vector3 p : points) {
      Vector3 s = camera->WorldToScreenPoint(p);
      if (s.z <= camera->nearClipPlane) continue;
      Ray ray = camera->ScreenPointToRay(s);
      EXPECT_NEAR(ray.direction.Length(), 1, 1e-5);
      // Distance of p from the ray's line.
      Vector3 toP = p - ray.origin;
      float along = toP.Dot(ray.direction);
      EXPECT_GT(along, 0) << orthographic;
      EXPECT_NEAR((toP - ray.direction * along).Length(), 0, 1e-3)
          << (orthographic ? "ortho " : "perspective ") << p.x << "," << p.y << "," << p.z;
    }
  }
}

TEST_F(CameraTest, RaysStartOnTheNearPlane) {
  Screen::SetSize(100, 100);
  camera->nearClipPlane = 1;
  for (bool orthographic : {true, false}) {
    camera->orthographic = orthographic;
    Ray centre = camera->ScreenPointToRay({50, 50, 0});
    EXPECT_NEAR(centre.origin.z, -9, 1e-5);
    EXPECT_NEAR(centre.direction.z, 1, 1e-5);
  }
}

}  // namespace
