// Battle touches frame by frame on the stand-in: the touch panel and the one
// tracked finger, the ground and cell rays from the battle camera, the
// script's two functions; and the camera widening for tall screens.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GameplayTest.h"
#include "engine/BoxCollider.h"
#include "engine/Camera.h"
#include "engine/Input.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "gameplay/BattleBehaviour.h"
#include "gameplay/CameraAdapter.h"
#include "uitk/Package.h"
#include "uitk/Root.h"

namespace {

using engine::SceneObject;
using engine::Touch;
using engine::TouchPhase;
using engine::Vector2;
using engine::Vector3;
using TarnGame::BattleBehaviour;

// The battle's screen: a full-screen touch panel with a pause button over
// its top-left corner.
constexpr const char* kBattleUi = R"({"name": "BattleUi", "items": [
  {"name": "Hud", "width": 1000, "height": 1000, "children": [
    {"name": "Panel_Touch", "width": 1000, "height": 1000},
    {"name": "Btn_Pause", "type": "button", "width": 200, "height": 200}]}]})";

// Screen points (pixels, origin bottom left) of a 1000 x 1000 screen seen by
// an orthographic camera of size 500 at the origin looking along +z.
const Vector2 kOnCell{200, 200};      // cell 7 in front of the ground
// With the camera of size 500 the 1000 pixels of height span 1000 units, so a world coordinate is
// the pixel minus 500. This point is (300, -300), the middle of Decor.
const Vector2 kOnGround{800, 200};    // a plain object in front of the ground
// World (0, 200). The ground reaches only from y -500 to y 100, so the ray from here meets no
// collider.
const Vector2 kOnNothing{500, 700};   // above the ground
// The screen counts y from the bottom: 900 is 100 below the top edge, inside the 200 x 200 button.
const Vector2 kOnButton{100, 900};    // on the pause button, not the panel

// The position is the centre of the box, so a box of depth 1 has its front face half a unit nearer
// to the camera.
SceneObject* Box(const char* name, int layer, Vector3 at, Vector3 size) {
  SceneObject* o = SceneObject::Create(name);
  o->set_layer(layer);
  o->localPosition = at;
  o->AddComponent<engine::BoxCollider>()->size = size;
  return o;
}

class BattleInputTest : public tarn_test::GameplayTest {
 protected:
  BattleInputTest() {
    engine::Screen::SetSize(1000, 1000);
    uitk::Root::Instance().SetContentScaleFactor(1000, 1000);
    uitk::Package::AddPackage(kBattleUi, "test", [](const std::string&) { return std::nullopt; }, [] {});
    window_ = std::make_unique<uitk::Window>();
    auto hud = uitk::Package::CreateObject("BattleUi", "Hud");
    // CreateObject returns an owning pointer to the base type. Releasing it and wrapping it again
    // as a component passes on that one ownership, so the object is freed once, by the window's
    // side.
    window_->SetContentPane(uitk::UiPtr<uitk::UiComponent>(static_cast<uitk::UiComponent*>(hud.release())));
    window_->Show();
    // The depths tell the rays apart. The ground's front face is at z 9.5, the cell's at 4.5 and
    // Decor's at 1.5. The expected logs carry z 9.5 even over the cell, so the point comes from
    // the ground, while layer and name come from the cell. Decor is nearest but on layer 0, and it
    // neither blocks a ray nor is reported.
    Box("Ground", 13, {0, -200, 10}, {1000, 600, 1});
    Box("Cell_7", 11, {-300, -300, 5}, {200, 200, 1});
    Box("Decor", 0, {300, -300, 2}, {200, 200, 1});
    // Each call appends one entry closed by a semicolon, so a single string comparison checks the
    // number, order and content of the calls.
    Run("log = '' function touch(phase, p, layer, name) "
        "log = log .. string.format('%d %g,%g,%g %d %s;', phase, p.x, p.y, p.z, layer, name) end");
  }

  // The camera is made first, as a child with the name the component uses, so that it is there
  // when the component is added. Without it the component still runs, which one test needs.
  BattleBehaviour* Battle(bool withCamera = true) {
    SceneObject* battle = SceneObject::Create("Battle");
    if (withCamera) {
      auto* camera = SceneObject::Create(BattleBehaviour::kCameraName, battle)->AddComponent<engine::Camera>();
      camera->orthographic = true;
      camera->orthographicSize = 500;
    }
    auto* b = battle->AddComponent<BattleBehaviour>();
    b->SetLuaCall(nullptr, LuaFn("touch"));
    return b;
  }

  // One frame with these touches.
  void Touches(std::vector<Touch> touches) {
    // The touches must be in place before the frame runs, because the component reads them during
    // the frame.
    engine::Input::SetTouches(std::move(touches));
    Frame();
  }

  std::unique_ptr<uitk::Window> window_;
};

Touch At(int finger, Vector2 p, TouchPhase phase) { return {finger, p, {}, phase}; }

TEST_F(BattleInputTest, OneFingerFromThePanelIsFollowedAndEveryOtherIgnored) {
  struct Case {
    const char* what;
    std::vector<std::vector<Touch>> frames;
    const char* log;
  };
  // In the logs phase 0 is Began, 1 Moved and 3 Ended. In the second case finger 1 stays ignored
  // after finger 0 has lifted: only a touch in its Began phase can be taken up. In the third,
  // Canceled does not free the tracked finger, so finger 1 is refused and finger 0 goes on
  // reporting.
  const std::vector<Case> cases = {
      {"a touch that begins off the panel is ignored for its whole life, then a new one is taken",
       {{At(0, kOnButton, TouchPhase::Began)},
        {At(0, kOnCell, TouchPhase::Moved)},
        {At(0, kOnCell, TouchPhase::Ended)},
        {At(0, kOnCell, TouchPhase::Began)},
        {At(0, kOnCell, TouchPhase::Ended)}},
       "0 -300,-300,9.5 11 Cell_7;3 -300,-300,9.5 11 Cell_7;"},
      {"a second finger is ignored while one is tracked; ground without a cell; over nothing",
       {{At(0, kOnCell, TouchPhase::Began)},
        {At(1, kOnGround, TouchPhase::Began), At(0, kOnGround, TouchPhase::Moved)},
        {At(1, kOnGround, TouchPhase::Ended), At(0, kOnNothing, TouchPhase::Ended)},
        {At(1, kOnGround, TouchPhase::Moved)}},
       "0 -300,-300,9.5 11 Cell_7;1 300,-300,9.5 -1 ;3 0,0,0 -1 ;"},
      {"stationary and cancelled touches are not reported; a cancelled finger stays tracked",
       {{At(0, kOnGround, TouchPhase::Began)},
        {At(0, kOnGround, TouchPhase::Stationary)},
        {At(0, kOnGround, TouchPhase::Canceled)},
        {At(1, kOnCell, TouchPhase::Began)},
        {At(0, kOnCell, TouchPhase::Moved)}},
       "0 300,-300,9.5 -1 ;1 -300,-300,9.5 11 Cell_7;"},
  };
  // Each case gets a new battle because a case may end with a finger still tracked. The log lives
  // in the shared Lua state, so it is emptied as well.
  for (const Case& c : cases) {
    BattleBehaviour* battle = Battle();
    Run("log = ''");
    for (const auto& frame : c.frames) Touches(frame);
    EXPECT_EQ(Global("log"), c.log) << c.what;
    engine::Destroy(battle->sceneObject());
    Frame();
  }
}

TEST_F(BattleInputTest, WithoutABattleCameraATouchCarriesTheZeroPointAndNoCell) {
  BattleBehaviour* battle = Battle(false);
  EXPECT_EQ(battle->battleCamera(), nullptr);
  // Finger 3 rather than 0 shows that the tracked id is taken from the touch. The touch is tracked
  // and reported even though no ray can be cast.
  Touches({At(3, kOnCell, TouchPhase::Began)});
  EXPECT_EQ(Global("log"), "0 0,0,0 -1 ;");
  EXPECT_EQ(battle->fingerId(), 3);
}

TEST_F(BattleInputTest, TheUpdateCallRunsEachFrameAndReplacedOrDestroyedCallsAreLetGo) {
  Run("frames = 0");
  BattleBehaviour* battle = Battle();
  auto update = LuaFn("function() frames = frames + 1 end");
  std::weak_ptr<luabind::LuaRef> first = update, touch = LuaFn("touch");
  // Moving the function in leaves the test without a share of its own, so the weak reference to it
  // can expire when the component drops it.
  battle->SetLuaCall(std::move(update), touch.lock());
  Frames(3);
  EXPECT_EQ(Global("frames"), "3");
  battle->SetLuaCall(LuaFn("function() frames = frames + 10 end"), nullptr);
  EXPECT_TRUE(first.expired()) << "the replaced function is released";
  EXPECT_TRUE(touch.expired());
  // Three frames of 1 and one of 10 make 13; any further call of the old function would show in
  // the sum.
  Frame();
  EXPECT_EQ(Global("frames"), "13");

  std::weak_ptr<luabind::LuaRef> last = LuaFn("function() end");
  battle->SetLuaCall(last.lock(), nullptr);
  engine::Destroy(battle->sceneObject());
  Frame();
  EXPECT_TRUE(last.expired()) << "released when the component goes";
}

TEST_F(BattleInputTest, ALuaErrorInTheUpdateCallIsReportedAndTheNextFrameCallsAgain) {
  Run("calls = 0");
  BattleBehaviour* battle = Battle();
  // The count goes up before the error is raised, so it records the calls made, including those
  // that fail.
  battle->SetLuaCall(LuaFn("function() calls = calls + 1 error('boom') end"), nullptr);
  Frames(2);
  EXPECT_EQ(Global("calls"), "2");
  EXPECT_EQ(log_.Count("boom"), 2u);
}

TEST(CameraAdapterTest, TallScreensWidenTheOrthographicSizeAndOthersKeepIt) {
  struct Case {
    int w, h, designHeight;
  };
  // The expected height is 750 * h / w as a whole number, but at least 1334. For 1080 x 2340 that
  // is 1625; for 720 x 1600 it is 1666.7, given as 1667; for 1440 x 1080 it would be 562.5, so
  // 1334 stays.
  for (const Case& c : {Case{1080, 2340, 1625}, Case{1080, 1920, 1334}, Case{750, 1334, 1334}, Case{1440, 1080, 1334},
                        Case{720, 1600, 1667}}) {
    EXPECT_EQ(TarnGame::CameraAdapter::DesignHeightFor(c.w, c.h), c.designHeight) << c.w << " x " << c.h;
    // This suite has no fixture, so every pass makes its own engine before it touches the screen
    // or the scene.
    engine::Engine engine;
    engine::Screen::SetSize(c.w, c.h);
    SceneObject* o = SceneObject::Create("BattleCamera");
    auto* camera = o->AddComponent<engine::Camera>();
    // The size has to be set before the adapter is added, because the adapter scales the value it
    // finds. No frame runs before the check: 6.67 becomes 8.125 for a design height of 1625 as
    // soon as the component is there.
    camera->orthographicSize = 6.67f;
    o->AddComponent<TarnGame::CameraAdapter>();
    EXPECT_FLOAT_EQ(camera->orthographicSize, 6.67f * (static_cast<float>(c.designHeight) / 1334.0f));
  }
}

}  // namespace
