// Named animation states with one completion, and the clips' text events,
// frame by frame on the stand-in's controller (frames of 0.125 s, states of
// whole frames, so "played through" falls on an exact frame).
#include <gtest/gtest.h>

#include <string>

#include "EngineTest.h"
#include "engine/AnimationController.h"
#include "engine/SceneObject.h"
#include "gameplay/AnimatorExBehaviour.h"

namespace {

using engine::AnimationController;
using engine::SceneObject;

constexpr float kFrame = 0.125f;

class AnimationTest : public tarn_test::EngineTest {
 protected:
  AnimationTest() {
    SceneObject* o = SceneObject::Create("Knight");
    animator_ = o->AddComponent<AnimationController>();
    animator_->AddState({"attack", 0.5f, false, "", {{0.25f, AnimatorExBehaviour::kEventFunction, "swing"}}});
    animator_->AddState({"idle", 0.25f, true, "idle_loop", {}});
    ex_ = o->AddComponent<AnimatorExBehaviour>();
  }
  // A completion that appends its name to done_.
  AnimatorExBehaviour::AnimationDoneCall Done(const std::string& name) {
    return [this, name] { done_ += name + " "; };
  }
  void Step(int n = 1) { Frames(n, kFrame); }

  AnimationController* animator_;
  AnimatorExBehaviour* ex_;
  std::string done_;
};

TEST_F(AnimationTest, ACompletionIsCalledOnceWhenTheStateHasPlayedThrough) {
  EXPECT_EQ(ex_->GetCurrentAniName(), "");
  EXPECT_TRUE(ex_->Play("", Done("nothing"))) << "nothing asked while nothing plays";
  EXPECT_FALSE(ex_->completionPending());
  ASSERT_TRUE(ex_->Play("attack", Done("attack")));
  EXPECT_EQ(ex_->GetCurrentAniName(), "attack");
  Step(4);  // 0.5 s played; the check sees it in the next frame
  EXPECT_EQ(done_, "");
  Step();
  EXPECT_EQ(done_, "attack ");
  Step(8);
  EXPECT_EQ(done_, "attack ");
  EXPECT_TRUE(log_.Contains("animator done"));
}

TEST_F(AnimationTest, PlayingTheSameStateRestartsItAndDropsThePendingCompletion) {
  ex_->Play("attack", Done("first"));
  Step(3);
  ex_->Play("attack", Done("second"));
  EXPECT_FLOAT_EQ(animator_->GetCurrentStateInfo().normalizedTime, 0);
  Step(4);
  EXPECT_EQ(done_, "");
  Step();
  EXPECT_EQ(done_, "second ");
}

TEST_F(AnimationTest, ACompletionSetInsideACompletionWaitsForALaterCheckAndALoopCompletesOnItsFirstCycle) {
  ex_->Play("attack", [this] {
    done_ += "attack ";
    ex_->Play("idle", Done("idle"));
  });
  Step(5);
  EXPECT_EQ(done_, "attack ");
  EXPECT_TRUE(ex_->completionPending());
  EXPECT_EQ(ex_->GetCurrentAniName(), "idle_loop") << "the clip's name, not the state's";
  Step(2);  // one cycle of 0.25 s, seen a frame later
  EXPECT_EQ(done_, "attack idle ");
  Step(6);
  EXPECT_EQ(done_, "attack idle ");
}

TEST_F(AnimationTest, AReplacedStateNeverCompletes) {
  ex_->Play("attack", Done("attack"));
  Step(2);
  animator_->Play("idle");  // another part of the game takes over
  Step(8);
  EXPECT_EQ(done_, "");
  EXPECT_TRUE(ex_->completionPending());
}

TEST_F(AnimationTest, WithoutAControllerPlayRefusesAndStoresNothing) {
  auto* bare = SceneObject::Create("Prop")->AddComponent<AnimatorExBehaviour>();
  EXPECT_FALSE(bare->Play("attack", Done("x")));
  EXPECT_EQ(bare->playName(), "");
  EXPECT_FALSE(bare->completionPending());
  EXPECT_EQ(bare->GetCurrentAniName(), "");
}

TEST_F(AnimationTest, ClipEventsReachEachTriggerCallOnceUntilRemoved) {
  std::string events;
  int a = 0, b = 0;
  auto call = [&events](const char* who) {
    return [&events, who](const std::string& ani, const std::string& param) {
      events += std::string(who) + ":" + ani + "/" + param + " ";
    };
  };
  ex_->AddTriggerCall({&a, call("a")});
  ex_->AddTriggerCall({&a, call("a again")});
  ex_->AddTriggerCall({&b, call("b")});
  EXPECT_EQ(ex_->triggerCallCount(), 2u);
  ex_->Play("attack", nullptr);
  Step(3);  // the event at 0.25 s
  EXPECT_EQ(events, "a:attack/swing b:attack/swing ");
  ex_->RemoveTriggerCall(&a);
  ex_->Play("attack", nullptr);
  Step(3);
  EXPECT_EQ(events, "a:attack/swing b:attack/swing b:attack/swing ");
}

}  // namespace
