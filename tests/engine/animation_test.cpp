// The animation controller as a completion-reporting behaviour uses it: a
// state's normalised time passes 1 once its length has played, playing a
// state restarts it, the playing clip is named, and clip events reach the
// object's components by function name. Frames of 0.125 s keep time exact.
#include <string>
#include <vector>

#include "EngineTest.h"
#include "engine/AnimationController.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"

using namespace engine;
using tarn_test::EngineTest;

namespace {

// Plays states on an AnimationController and watches it from outside: through its state info,
// through a component that reads it in its own update, and through a component that receives clip
// events. Play picks the state and its starting point, and each Frame then moves the clock on and
// delivers the events it passed. AnimationTest sets up the object and two states;
// AnimationEventTest adds a sink and a state with events. Loop, speed and time scale are varied to
// see which of them change the clock.
constexpr float kFrame = 0.125f;

// Records the events it handles; handles only the function it is told to.
class EventSink : public Component {
 public:
  std::string handles = "OnAnimationClipEvent";
  std::vector<std::string> heard;
  std::function<void()> onEvent;

 protected:
  bool OnAnimationEvent(const std::string& function, const std::string& param) override {
    // Returning false says that this component is not a receiver. The controller warns about an
    // event only when no component on the object accepts it.
    if (function != handles) return false;
    heard.push_back(param);
    // Called after the event is recorded, so the handler can read it from heard.back().
    if (onEvent) onEvent();
    return true;
  }
};

// Reads the state in its own per-frame hook, as a completion check does.
class StateReader : public Component {
 public:
  AnimationController* controller = nullptr;
  std::vector<float> seen;

 protected:
  void OnUpdate() override { seen.push_back(controller->GetCurrentStateInfo().normalizedTime); }
};

class AnimationTest : public EngineTest {
 protected:
  AnimationTest() {
    object = SceneObject::Create("Hero");
    controller = object->AddComponent<AnimationController>();
    // The states differ where the tests need it: idle loops and has no clip name of its own, while
    // attack runs once for 0.5 s and names its clip.
    controller->AddState({"idle", 1.0f, true, "", {}});
    controller->AddState({"attack", 0.5f, false, "attack_clip", {}});
  }
  SceneObject* object;
  AnimationController* controller;
};

struct ClockCase {
  const char* name;
  float speed, timeScale;
  int frames;
  float normalizedTime;
};

TEST_F(AnimationTest, NormalisedTimeFollowsScaledTimeAndSpeedAndPassesOne) {
  // The expected value is frames × 0.125 × speed × time scale / 0.5 s. Three plain frames give
  // 0.375 / 0.5 = 0.75, six give 1.5 since a state that doesn't loop runs on past its end, and two
  // at double speed give 1.0.
  const ClockCase cases[] = {
      {"three frames of a 0.5 s state", 1, 1, 3, 0.75f},
      {"its length played through", 1, 1, 4, 1.0f},
      {"not wrapped after the end", 1, 1, 6, 1.5f},
      {"double speed", 2, 1, 2, 1.0f},
      {"half the time scale", 1, 0.5f, 4, 0.5f},
      {"a paused game", 1, 0, 10, 0.0f},
  };
  for (auto& c : cases) {
    controller->speed = c.speed;
    Time::SetTimeScale(c.timeScale);
    // Play restarts a state that is already playing, so each case starts from zero on the same
    // controller.
    ASSERT_TRUE(controller->Play("attack"));
    Frames(c.frames, kFrame);
    auto info = controller->GetCurrentStateInfo();
    EXPECT_EQ(info.name, "attack") << c.name;
    EXPECT_FLOAT_EQ(info.normalizedTime, c.normalizedTime) << c.name;
  }
}

TEST_F(AnimationTest, PlayStartsAtTheGivenPointAndRestartsAPlayingState) {
  EXPECT_EQ(controller->GetCurrentStateInfo().name, "");
  EXPECT_TRUE(controller->GetCurrentClipNames().empty());
  // The second argument is a normalised starting point. From 0.5, two frames of 0.125 s in a state
  // of 1 s lead to 0.75.
  controller->Play("idle", 0.5f);
  EXPECT_FLOAT_EQ(controller->GetCurrentStateInfo().normalizedTime, 0.5f);
  Frames(2, kFrame);
  EXPECT_FLOAT_EQ(controller->GetCurrentStateInfo().normalizedTime, 0.75f);
  controller->Play("idle");
  EXPECT_FLOAT_EQ(controller->GetCurrentStateInfo().normalizedTime, 0);
  EXPECT_EQ(controller->GetCurrentClipNames(), std::vector<std::string>{"idle"});  // named after its state

  controller->Play("attack");
  EXPECT_EQ(controller->GetCurrentClipNames(), std::vector<std::string>{"attack_clip"});
  // An unknown name is refused and logged, and the state that was playing carries on.
  EXPECT_FALSE(controller->Play("fly"));
  EXPECT_TRUE(log_.Contains("animation state 'fly' not found"));
  EXPECT_EQ(controller->GetCurrentStateInfo().name, "attack");
}

TEST_F(AnimationTest, ReadersSeeTheTimeOfTheFrameBeforeWhateverTheirCreationOrder) {
  auto* before = SceneObject::Create("early")->AddComponent<StateReader>();
  before->controller = controller;
  controller->Play("attack");
  auto* after = object->AddComponent<StateReader>();
  after->controller = controller;
  Frames(5, kFrame);
  // Each frame adds 0.125 / 0.5 = 0.25, but the first reading is 0, so update hooks run before the
  // controller moves on. A completion check in such a hook therefore sees 1.0 in the fifth frame,
  // although the fourth one reached it.
  std::vector<float> expected{0, 0.25f, 0.5f, 0.75f, 1.0f};
  EXPECT_EQ(before->seen, expected);
  EXPECT_EQ(after->seen, expected);
}

TEST_F(AnimationTest, AControllerOnAnInactiveObjectStandsStill) {
  controller->Play("attack");
  object->SetActive(false);
  // On an active object four frames would bring this state to 1.0.
  Frames(4, kFrame);
  EXPECT_FLOAT_EQ(controller->GetCurrentStateInfo().normalizedTime, 0);
}

// --- clip events -----------------------------------------------------------

class AnimationEventTest : public AnimationTest {
 protected:
  // The base constructor has already made the object and its controller. The sink goes on that
  // same object, because events are delivered to the controller's own object.
  AnimationEventTest() {
    sink = object->AddComponent<EventSink>();
    AnimationState swing{"swing", 1.0f, false, "", {}};
    swing.events = {{0, "OnAnimationClipEvent", "begin"},
                    {0.5f, "OnAnimationClipEvent", "hit"},
                    {1.0f, "OnAnimationClipEvent", "end"}};
    controller->AddState(swing);
  }
  // What the sink heard in each of n frames.
  std::vector<std::vector<std::string>> HeardPerFrame(int n, float dt) {
    std::vector<std::vector<std::string>> out;
    for (int i = 0; i < n; ++i) {
      // Emptied before each frame, so every entry in out holds that frame's events alone, and an
      // empty entry means that none fired.
      sink->heard.clear();
      Frame(dt);
      out.push_back(sink->heard);
    }
    return out;
  }
  EventSink* sink;
};

TEST_F(AnimationEventTest, EventsFireOnceEachAsTheClockPassesThem) {
  controller->Play("swing");
  auto heard = HeardPerFrame(6, 0.25f);
  using V = std::vector<std::string>;
  // A frame covers its start but not its end. The first covers 0 up to 0.25 and fires "begin"; the
  // second stops at 0.5 without firing "hit", which falls to the third. "end" at 1.0 comes in the
  // fifth, so the clock must run past the end of the state.
  EXPECT_EQ(heard, (std::vector<V>{{"begin"}, {}, {"hit"}, {}, {"end"}, {}}));
}

TEST_F(AnimationEventTest, ALoopingClipFiresItsEventsOnEveryCycle) {
  AnimationState loop{"spin", 1.0f, true, "", {{0.5f, "OnAnimationClipEvent", "tick"}}};
  controller->AddState(loop);
  controller->Play("spin");
  // The tenth frame ends exactly at 2.5, so the tick there is still outstanding and is the first
  // one the long frame delivers. That frame ends at 4.5 and leaves the tick at that point for
  // later in the same way.
  Frames(10, 0.25f);  // 2.5 s: ticks at 0.5, 1.5
  EXPECT_EQ(sink->heard, (std::vector<std::string>{"tick", "tick"}));
  sink->heard.clear();
  Frame(2.0f);  // one long frame crosses two cycles: 2.5 and 3.5
  EXPECT_EQ(sink->heard, (std::vector<std::string>{"tick", "tick"}));
}

TEST_F(AnimationEventTest, AStateStartedByAnEventDropsTheRestOfTheOldOnesEvents) {
  // This runs while the controller is still delivering the swing's events, so Play changes the
  // state in the middle of that pass. The controller has to notice and stop, or "hit" and "end"
  // would follow from a state that is no longer playing.
  sink->onEvent = [this] {
    if (sink->heard.back() == "begin") controller->Play("attack");
  };
  controller->Play("swing");
  Frame(2.0f);  // would cover all three events of the swing
  EXPECT_EQ(sink->heard, std::vector<std::string>{"begin"});
  EXPECT_EQ(controller->GetCurrentStateInfo().name, "attack");
}

TEST_F(AnimationEventTest, OnlyAComponentThatHandlesTheFunctionCountsAsItsReceiver) {
  auto* other = object->AddComponent<EventSink>();
  other->handles = "Footstep";
  AnimationState walk{"walk", 1.0f, false, "", {{0, "Footstep", "left"}, {0.1f, "Unknown", "x"}}};
  controller->AddState(walk);
  controller->Play("walk");
  // One frame covers both events, at 0 and at 0.1.
  Frame(0.25f);
  EXPECT_TRUE(sink->heard.empty());
  EXPECT_EQ(other->heard, std::vector<std::string>{"left"});
  // "Footstep" is refused by the first sink but accepted by the second, so it gives no warning.
  // "Unknown" is refused by both and accounts for the single one.
  EXPECT_EQ(log_.Count("has no receiver"), 1u);
  EXPECT_TRUE(log_.Contains("animation event 'Unknown'"));
}

}  // namespace
