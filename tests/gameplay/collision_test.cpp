// Trigger counting on the detector's own time, frame by frame: real box
// triggers report the contacts (enter, then every fixed step while a unit
// stays), the test advances the detector's time as a skill script does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineTest.h"
#include "engine/BoxCollider.h"
#include "engine/SceneObject.h"
#include "gameplay/BattleUnit.h"
#include "gameplay/CollisionDetection.h"

namespace {

using engine::SceneObject;
using engine::Vector3;
using TarnGame::CollisionDetection;

const Vector3 kAway{100, 0, 0};

class CollisionTest : public tarn_test::EngineTest {
 protected:
  CollisionTest() {
    SceneObject* o = SceneObject::Create("Skill");
    o->AddComponent<engine::BoxCollider>()->size = {2, 2, 2};
    detector_ = o->AddComponent<CollisionDetection>();
    detector_->SetCollisionCall([this](int uId, int count) {
      hits_ += std::to_string(uId) + "#" + std::to_string(count) + "@" + std::to_string(detector_->elapsed()).substr(0, 5) + " ";
    });
  }
  SceneObject* Unit(int uId, bool withUnit = true) {
    SceneObject* o = SceneObject::Create("Unit" + std::to_string(uId));
    o->localPosition = kAway;
    o->AddComponent<engine::BoxCollider>();
    if (withUnit) o->AddComponent<TarnGame::BattleUnit>()->uId = uId;
    return o;
  }
  // Steps of 0.125 s (exact in binary, so the interval boundaries are
  // exact): the detector's time first, then the frame's contacts.
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) {
      detector_->OnUpdateTime(0.125f);
      Frame(0.125f);
    }
  }

  CollisionDetection* detector_;
  std::string hits_;
};

TEST_F(CollisionTest, SingleHitModeCountsEachUnitOnceWithinTheTotalAndTheInterval) {
  detector_->StartDetection(0, false, 2, 0.5f);
  SceneObject* a = Unit(1);
  SceneObject* b = Unit(2);
  SceneObject* c = Unit(3);
  a->localPosition = {};
  Step();  // 0.125: the first unit
  Step(2);
  b->localPosition = {};
  Step();  // 0.5: only 0.375 after the last hit; it stays inside
  Step();  // 0.625: exactly 0.5 after, not more
  EXPECT_EQ(hits_, "1#1@0.125 ");
  Step();  // 0.75: counted by a stay contact
  c->localPosition = {};
  Step(8);  // the total is reached: never counted
  EXPECT_EQ(hits_, "1#1@0.125 2#1@0.750 ");
  EXPECT_EQ(detector_->totalCount(), 2);
  EXPECT_EQ(detector_->Record(3), nullptr);
}

TEST_F(CollisionTest, RepeatModeCountsAStayingUnitUpToItsCountWithMoreThanTheIntervalBetween) {
  detector_->StartDetection(0, true, 2, 1);
  Unit(7)->localPosition = {};
  Step(24);  // 3 s inside
  EXPECT_EQ(hits_, "7#1@0.125 7#2@1.250 ");
  EXPECT_EQ(detector_->Record(7)->count, 2);
  EXPECT_FLOAT_EQ(detector_->Record(7)->lastTime, 1.25f);
}

TEST_F(CollisionTest, NoHitCountsUntilTheDelayHasPassedOrWithoutDetectorTime) {
  SceneObject* unit = Unit(5);
  unit->localPosition = {};
  detector_->StartDetection(0.5f, false, -1, 0);
  Frames(50, 0.02f);  // contacts, but the detector's time stands still
  EXPECT_EQ(hits_, "");
  detector_->OnUpdateTime(0.5f);
  detector_->OnContactEvent(unit->GetComponent<engine::BoxCollider>());
  EXPECT_EQ(hits_, "") << "a hit exactly at the delay does not count";
  detector_->OnUpdateTime(0.001f);
  detector_->OnContactEvent(unit->GetComponent<engine::BoxCollider>());
  EXPECT_EQ(hits_, "5#1@0.501 ");
  SceneObject* other = Unit(6, false);
  EXPECT_FALSE(detector_->Check(other->GetComponent<engine::BoxCollider>())) << "no battle unit";
  EXPECT_FALSE(detector_->Check(nullptr));
}

TEST_F(CollisionTest, ARestartKeepsTheRecordsAndSwitchingOffStopsTheContacts) {
  SceneObject* unit = Unit(9);
  unit->localPosition = {};
  detector_->StartDetection(0, false, -1, 0);
  Step(2);
  EXPECT_EQ(hits_, "9#1@0.125 ");
  detector_->StartDetection(0, false, -1, 0);
  EXPECT_EQ(detector_->totalCount(), 0);
  EXPECT_FLOAT_EQ(detector_->elapsed(), 0);
  Step(4);
  EXPECT_EQ(hits_, "9#1@0.125 ") << "hit in an earlier run, so not again";

  // Repeat mode from here: it would count again, unless detection is off.
  detector_->StartDetection(0, true, 5, 0);
  detector_->EnableDetection(false);
  auto* trigger = detector_->sceneObject()->GetComponent<engine::BoxCollider>();
  EXPECT_TRUE(trigger->isTrigger);
  EXPECT_FALSE(trigger->enabled());
  Step(4);
  EXPECT_FLOAT_EQ(detector_->elapsed(), 0) << "time stands while off";
  EXPECT_EQ(hits_, "9#1@0.125 ");
  detector_->EnableDetection(true);
  Step(2);  // the record's last hit was at 0.125 of the first run
  EXPECT_EQ(hits_, "9#1@0.125 9#2@0.250 ");
}

}  // namespace
