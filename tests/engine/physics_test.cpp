// Ray casts and trigger contacts as battle input and collision counting use
// them: a ray from the battle camera through a touch, against a layer mask,
// must give the nearest box of those layers; a detector trigger must hear
// about a unit on the step it enters and on every fixed step it stays.
#include <string>
#include <vector>

#include "EngineTest.h"
#include "engine/BoxCollider.h"
#include "engine/Camera.h"
#include "engine/Physics.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "engine/Time.h"

using namespace engine;
using tarn_test::EngineTest;

namespace {

constexpr int kCell = 11, kGround = 13, kPrepare = 10;

BoxCollider* Box(const char* name, int layer, Vector3 at, Vector3 size) {
  auto* o = SceneObject::Create(name);
  o->set_layer(layer);
  o->localPosition = at;
  auto* box = o->AddComponent<BoxCollider>();
  box->size = size;
  return box;
}

// A 100 x 100 screen seen by an orthographic camera 10 units in front of the
// scene: one pixel is 0.1 world units, the screen centre is the world origin.
class RaycastTest : public EngineTest {
 protected:
  RaycastTest() {
    Screen::SetSize(100, 100);
    auto* o = SceneObject::Create("Main Camera");
    o->localPosition = {0, 0, -10};
    camera = o->AddComponent<Camera>();
    camera->orthographic = true;
    camera->orthographicSize = 5;
    // Created far to near, so creation order cannot stand in for distance.
    Box("ground", kGround, {0, 0, 10}, {100, 100, 1});
    Box("far cell", kCell, {0, 0, 5}, {1, 1, 1});
    Box("near cell", kCell, {0, 0, 0}, {1, 1, 1});
    Box("prepare cell", kPrepare, {3, 0, 0}, {1, 1, 1});
  }
  Camera* camera;
};

struct RayCase {
  const char* name;
  Vector2 screen;
  int mask;
  const char* hitName;  // null: no hit
  Vector3 point;
};

TEST_F(RaycastTest, TheNearestBoxOnTheMaskIsHit) {
  const int cells = Physics::LayerMask(kCell) | Physics::LayerMask(kPrepare);
  const RayCase cases[] = {
      {"centre, cells: the near one", {50, 50}, cells, "near cell", {0, 0, -0.5f}},
      {"centre, ground only: through the cells", {50, 50}, Physics::LayerMask(kGround), "ground", {0, 0, 9.5f}},
      {"centre, every layer", {50, 50}, Physics::AllLayers, "near cell", {0, 0, -0.5f}},
      {"over the other cell layer", {80, 52}, cells, "prepare cell", {3, 0.2f, -0.5f}},
      {"beside the cells: only ground below", {70, 50}, cells, nullptr, {}},
      {"beside the cells, all layers", {70, 50}, Physics::AllLayers, "ground", {2, 0, 9.5f}},
      {"a layer nobody uses", {50, 50}, Physics::LayerMask(20), nullptr, {}},
      {"an empty mask", {50, 50}, 0, nullptr, {}},
  };
  for (auto& c : cases) {
    RaycastHit hit;
    Ray ray = camera->ScreenPointToRay({c.screen.x, c.screen.y, 0});
    bool got = Physics::Raycast(ray, hit, Physics::Infinity, c.mask);
    ASSERT_EQ(got, c.hitName != nullptr) << c.name;
    if (!got) continue;
    ASSERT_TRUE(hit.collider) << c.name;
    EXPECT_EQ(hit.collider->sceneObject()->name(), c.hitName) << c.name;
    EXPECT_NEAR(hit.point.x, c.point.x, 1e-4) << c.name;
    EXPECT_NEAR(hit.point.y, c.point.y, 1e-4) << c.name;
    EXPECT_NEAR(hit.point.z, c.point.z, 1e-4) << c.name;
    EXPECT_NEAR(hit.distance, c.point.z - ray.origin.z, 1e-4) << c.name;
  }
}

TEST_F(RaycastTest, SwitchedOffBoxesAreNotHit) {
  auto* near = SceneObject::Find("near cell")->GetComponent<BoxCollider>();
  RaycastHit hit;
  Ray ray = camera->ScreenPointToRay({50, 50, 0});
  const int cells = Physics::LayerMask(kCell);

  near->set_enabled(false);
  ASSERT_TRUE(Physics::Raycast(ray, hit, Physics::Infinity, cells));
  EXPECT_EQ(hit.collider->sceneObject()->name(), "far cell");

  near->set_enabled(true);
  SceneObject::Find("far cell")->SetActive(false);
  near->sceneObject()->SetActive(false);
  EXPECT_FALSE(Physics::Raycast(ray, hit, Physics::Infinity, cells));
}

TEST_F(RaycastTest, TheLengthLimitsTheRayAndABoxAroundTheOriginIsNotHit) {
  RaycastHit hit;
  Ray ray = camera->ScreenPointToRay({50, 50, 0});  // starts at z = -9.7
  EXPECT_FALSE(Physics::Raycast(ray, hit, 9.0f));
  EXPECT_TRUE(Physics::Raycast(ray, hit, 9.3f));

  Ray inside{{0, 0, 0}, {0, 0, 1}};  // inside the near cell
  ASSERT_TRUE(Physics::Raycast(inside, hit, Physics::Infinity, Physics::LayerMask(kCell)));
  EXPECT_EQ(hit.collider->sceneObject()->name(), "far cell");
}

TEST_F(RaycastTest, APerspectiveRayFansOutFromTheCamera) {
  camera->orthographic = false;
  camera->fieldOfView = 90;  // half the screen spans as far sideways as ahead
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(camera->ScreenPointToRay({50, 50, 0}), hit));
  EXPECT_EQ(hit.collider->sceneObject()->name(), "near cell");
  // 30 pixels right of centre is 0.6 units sideways per unit ahead; the
  // ground's face is 19.5 ahead of the camera.
  ASSERT_TRUE(Physics::Raycast(camera->ScreenPointToRay({80, 50, 0}), hit, Physics::Infinity,
                               Physics::LayerMask(kGround)));
  EXPECT_NEAR(hit.point.x, 0.6f * 19.5f, 1e-3);
}

using BoundsTest = EngineTest;

TEST_F(BoundsTest, ScaleAndParentsMoveTheBoxButRotationDoesNotTurnIt) {
  auto* parent = SceneObject::Create("parent");
  parent->localPosition = {10, 0, 0};
  parent->localScale = {2, 2, 2};
  auto* child = SceneObject::Create("child", parent);
  child->localPosition = {1, 0, 0};
  child->localRotation = Quaternion::AxisAngle({0, 0, 1}, 45);
  auto* box = child->AddComponent<BoxCollider>();
  box->size = {1, 2, 1};
  box->center = {0, 1, 0};  // rotated by the child, scaled by the parent
  Bounds b = box->bounds();
  const float s = 1.41421356f;  // 2 * sin 45
  EXPECT_NEAR(b.min.x, 12 - s - 1, 1e-4);
  EXPECT_NEAR(b.max.x, 12 - s + 1, 1e-4);
  EXPECT_NEAR(b.min.y, s - 2, 1e-4);
  EXPECT_NEAR(b.max.y, s + 2, 1e-4);
}

// --- trigger contacts ------------------------------------------------------

class ContactLog : public Component {
 public:
  std::vector<std::string> events;

 protected:
  void OnTriggerEnter(BoxCollider* other) override { events.push_back("enter " + Name(other)); }
  void OnTriggerStay(BoxCollider* other) override { events.push_back("stay " + Name(other)); }
  void OnTriggerExit(BoxCollider* other) override { events.push_back("exit " + Name(other)); }

 private:
  static std::string Name(BoxCollider* c) { return c ? c->sceneObject()->name() : "(destroyed)"; }
};

// A detector trigger at the origin and a unit outside it; fixed steps of
// 0.25 s, so a frame of 1 s runs exactly four of them.
class ContactTest : public EngineTest {
 protected:
  ContactTest() {
    Time::SetFixedDeltaTime(0.25f);
    detector = Box("detector", 0, {0, 0, 0}, {2, 2, 2});
    detector->isTrigger = true;
    detectorLog = detector->sceneObject()->AddComponent<ContactLog>();
    unit = Box("unit", kCell, {5, 0, 0}, {1, 1, 1});
    unitLog = unit->sceneObject()->AddComponent<ContactLog>();
  }
  using Events = std::vector<std::string>;
  BoxCollider *detector, *unit;
  ContactLog *detectorLog, *unitLog;
};

TEST_F(ContactTest, BothSidesHearEnterThenStayOnEveryFixedStepThenExit) {
  Frame(1.0f);
  EXPECT_TRUE(detectorLog->events.empty());
  unit->sceneObject()->localPosition = {1, 0, 0};
  Frame(1.0f);
  EXPECT_EQ(detectorLog->events, (Events{"enter unit", "stay unit", "stay unit", "stay unit"}));
  EXPECT_EQ(unitLog->events, (Events{"enter detector", "stay detector", "stay detector", "stay detector"}));
  detectorLog->events.clear();
  Frame(0.5f);
  EXPECT_EQ(detectorLog->events, (Events{"stay unit", "stay unit"}));
  detectorLog->events.clear();
  Frame(0.1f);  // no fixed step is owed yet
  EXPECT_TRUE(detectorLog->events.empty());
  unit->sceneObject()->localPosition = {1.5f, 0, 0};  // the faces just touch
  Frame(0.25f);
  EXPECT_EQ(detectorLog->events, (Events{"exit unit"}));
  EXPECT_EQ(unitLog->events.back(), "exit detector");
}

TEST_F(ContactTest, TwoSolidBoxesMakeNoContact) {
  detector->isTrigger = false;
  unit->sceneObject()->localPosition = {0, 0, 0};
  Frame(1.0f);
  EXPECT_TRUE(detectorLog->events.empty());
  EXPECT_TRUE(unitLog->events.empty());
}

struct EndCase {
  const char* name;
  void (*end)(BoxCollider* unit, ContactLog* unitLog);
  std::vector<std::string> detectorHearsOverTwoSteps;
  bool unitHearsMore;
};

TEST_F(ContactTest, AContactEndsWhenASideIsSwitchedOffOrDestroyed) {
  const EndCase cases[] = {
      {"collider disabled", [](BoxCollider* u, ContactLog*) { u->set_enabled(false); }, {"exit unit"}, true},
      {"object deactivated", [](BoxCollider* u, ContactLog*) { u->sceneObject()->SetActive(false); },
       {"exit unit"}, true},
      {"a disabled listener hears nothing, the contact goes on",
       [](BoxCollider*, ContactLog* log) { log->set_enabled(false); }, {"stay unit", "stay unit"}, false},
      // Destroy waits for the end of the frame: one more stay, then the exit.
      {"object destroyed", [](BoxCollider* u, ContactLog*) { Destroy(u->sceneObject()); },
       {"stay unit", "exit (destroyed)"}, false},
  };
  for (auto& c : cases) {
    unit = Box("unit", kCell, {0.5f, 0, 0}, {1, 1, 1});
    Ref<SceneObject> unitObject(unit->sceneObject());
    unitLog = unit->sceneObject()->AddComponent<ContactLog>();
    Frame(0.25f);
    ASSERT_EQ(detectorLog->events, (Events{"enter unit"})) << c.name;
    detectorLog->events.clear();
    size_t unitHeard = unitLog->events.size();
    c.end(unit, unitLog);
    Frames(2, 0.25f);
    EXPECT_EQ(detectorLog->events, c.detectorHearsOverTwoSteps) << c.name;
    if (unitObject) {
      EXPECT_EQ(unitLog->events.size() > unitHeard, c.unitHearsMore) << c.name;
    }
    // A unit still in contact is destroyed at the end of the frame, so its
    // exit comes on the step after: run both before the next case starts.
    Destroy(unitObject.get());
    Frames(2, 0.25f);
    detectorLog->events.clear();
  }
}

}  // namespace
