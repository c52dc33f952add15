// Routines resume at their point of the frame and end with their component.
#include <algorithm>

#include "EngineTest.h"
#include "engine/Component.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"

using namespace engine;
using tarn_test::EngineTest;

namespace {
// Checks when routines resume by letting them write into the same trace as their component's late
// update, so the order of entries shows the point of the frame. A test starts a routine on a Host,
// steps frames, then reads the trace and the routine's handle. The routines keep a plain Host
// pointer across their waits, which relies on the engine ending them together with that component.
class Host : public Component {
 public:
  std::vector<std::string> trace;

 protected:
  void OnLateUpdate() override { trace.push_back("late"); }
};

Routine WaitEndOfFrame(Host* h) {
  h->trace.push_back("begin");
  co_await EndOfFrame{};
  h->trace.push_back("end-of-frame");
  co_await NextFrame{};
  h->trace.push_back("next-frame");
}

Routine WaitGameSeconds(Host* h, float s) {
  co_await Seconds{s};
  h->trace.push_back("waited");
}

Routine Failing() {
  // The wait moves the throw out of StartRoutine and into a later frame, where the engine is the
  // one resuming the routine.
  co_await NextFrame{};
  throw std::runtime_error("routine failed");
}

using RoutineTest = EngineTest;
}  // namespace

TEST_F(RoutineTest, RunsToItsFirstWaitAtOnceThenResumesAtItsPointOfTheFrame) {
  auto* h = SceneObject::Create("h")->AddComponent<Host>();
  Frame();
  // Removes the "late" entry of the warm-up frame, which would otherwise precede "begin".
  h->trace.clear();
  auto handle = h->StartRoutine(WaitEndOfFrame(h));
  EXPECT_EQ(h->trace, (std::vector<std::string>{"begin"}));
  Frame();
  EXPECT_EQ(h->trace, (std::vector<std::string>{"begin", "late", "end-of-frame"}));
  EXPECT_TRUE(IsRoutineRunning(handle));
  Frame();
  EXPECT_EQ(h->trace.back(), "late");
  // The entry before the last is "next-frame", so this wait resumes ahead of the late updates,
  // while the end-of-frame wait above resumed after them.
  EXPECT_EQ(h->trace[h->trace.size() - 2], "next-frame");
  EXPECT_FALSE(IsRoutineRunning(handle));
}

TEST_F(RoutineTest, SecondsAreGameTimeAndFollowTheTimeScale) {
  auto* h = SceneObject::Create("h")->AddComponent<Host>();
  Frame();
  h->StartRoutine(WaitGameSeconds(h, 1.0f));
  // Set after the wait has begun, yet it still counts: 3 * 0.5 * 0.5 = 0.75 falls short of 1, and
  // the fourth frame reaches it exactly.
  Time::SetTimeScale(0.5f);
  Frames(3, 0.5f);  // 0.75 s of game time
  EXPECT_EQ(std::count(h->trace.begin(), h->trace.end(), "waited"), 0);
  Frame(0.5f);  // 1.0 s
  EXPECT_EQ(std::count(h->trace.begin(), h->trace.end(), "waited"), 1);
}

TEST_F(RoutineTest, EndsWithItsComponentAndAFailureIsReported) {
  auto* obj = SceneObject::Create("h");
  auto* h = obj->AddComponent<Host>();
  Frame();
  auto waiting = h->StartRoutine(WaitGameSeconds(h, 10));
  auto failing = h->StartRoutine(Failing());
  Frame();
  EXPECT_FALSE(IsRoutineRunning(failing));
  EXPECT_TRUE(log_.Contains("routine failed"));
  // A failure in one routine leaves the others of the same component running.
  EXPECT_TRUE(IsRoutineRunning(waiting));
  Destroy(obj);
  Frame();
  Frame();
  EXPECT_FALSE(IsRoutineRunning(waiting));
}
