// World points to screen and UI coordinates with a real engine camera and the
// UI toolkit's root: known points land on known pixels (origin bottom left),
// the UI form is turned top-down and scaled into the root's design units or a
// target's local units, and a missing camera is an error.
#include <gtest/gtest.h>

#include "EngineTest.h"
#include "engine/Camera.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "net/ParseUtil.h"
#include "uitk/Root.h"

using TarnCore::ParseUtil;
using TarnCore::ParseUtilError;

namespace {

class CoordinateHelpersTest : public tarn_test::EngineTest {
 protected:
  CoordinateHelpersTest() {
    // Orthographic, half height 5, 10 in front of the origin: on a 200 x 400
    // screen the view spans x -2.5..2.5 and y -5..5.
    auto* o = engine::SceneObject::Create("Main Camera");
    o->localPosition = {0, 0, -10};
    camera = o->AddComponent<engine::Camera>();
    camera->orthographic = true;
    camera->orthographicSize = 5;
    engine::Screen::SetSize(200, 400);
  }
  engine::Camera* camera;
};

struct PointCase {
  const char* name;
  engine::Vector3 world;
  engine::Vector2 expected;
};

void ExpectNear(engine::Vector2 actual, engine::Vector2 expected, const char* name) {
  EXPECT_NEAR(actual.x, expected.x, 1e-3) << name;
  EXPECT_NEAR(actual.y, expected.y, 1e-3) << name;
}

TEST_F(CoordinateHelpersTest, ViewPointIsTheScreenPixelWithoutDepth) {
  const PointCase cases[] = {
      {"centre", {0, 0, 0}, {100, 200}},
      {"top right", {2.5f, 5, 0}, {200, 400}},
      {"bottom left, deeper", {-2.5f, -5, 30}, {0, 0}},
      {"quarter", {1.25f, -2.5f, 0}, {150, 100}},
  };
  for (const auto& c : cases) ExpectNear(ParseUtil::World2ViewPoint(camera, c.world), c.expected, c.name);
}

TEST_F(CoordinateHelpersTest, UiPointIsTopDownInTheRootsDesignUnits) {
  // A design of 100 x 200 on the 200 x 400 screen: one design unit is 2 pixels.
  uitk::Root::Instance().SetContentScaleFactor(100, 200);
  const PointCase cases[] = {
      {"centre", {0, 0, 0}, {50, 100}},
      {"bottom of the screen is the root's height", {0, -5, 0}, {50, 200}},
      {"top right", {2.5f, 5, 0}, {100, 0}},
      {"quarter", {1.25f, -2.5f, 0}, {75, 150}},
  };
  for (const auto& c : cases) ExpectNear(ParseUtil::World2UiObjPoint(camera, c.world), c.expected, c.name);

  // At one pixel per unit the bottom of the screen is the screen's height.
  uitk::Root::Instance().SetContentScaleFactor(200, 400);
  ExpectNear(ParseUtil::World2UiObjPoint(camera, {0, -5, 0}, nullptr), {100, 400}, "unscaled bottom");
}

TEST_F(CoordinateHelpersTest, UiPointIsInTheTargetsLocalUnits) {
  auto& root = uitk::Root::Instance();
  root.SetContentScaleFactor(100, 200);
  // At (20, 40) in the root, drawn at half size: one local unit is one pixel.
  auto* panel = root.AddChild(uitk::MakeUi<uitk::UiComponent>());
  panel->SetXY(20, 40);
  panel->SetScale(0.5f, 0.5f);
  const PointCase cases[] = {
      {"centre", {0, 0, 0}, {60, 120}},
      {"panel's corner", {-1.5f, 3, 0}, {0, 0}},
      {"bottom left of the screen", {-2.5f, -5, 0}, {-40, 320}},
  };
  for (const auto& c : cases) ExpectNear(ParseUtil::World2UiObjPoint(camera, c.world, panel), c.expected, c.name);
}

TEST_F(CoordinateHelpersTest, ACameraIsRequired) {
  EXPECT_THROW(ParseUtil::World2ViewPoint(nullptr, {0, 0, 0}), ParseUtilError);
  EXPECT_THROW(ParseUtil::World2UiObjPoint(nullptr, {0, 0, 0}), ParseUtilError);
}

}  // namespace
