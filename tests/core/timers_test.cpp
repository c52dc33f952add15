// The timer service's firing rules, frame by frame.
#include "EngineTest.h"
#include "core/GameTimers.h"
#include "engine/Time.h"

using namespace TarnCore;

namespace {
// Steps the timer service frame by frame and uses Counter to record each firing, the repeats left
// and the parameter. A timer is identified by the target and function of its callback, so tests
// can build that callback afresh to find or remove it. A new timer first waits as pending, and an
// update adopts it without counting that frame's time; this is why many tests run one frame, often
// of zero length, before they measure.
struct Counter {
  int fired = 0;
  std::vector<int> repeats;
  Variant lastParam;
  void Tick(const Variant& p) {
    fired++;
    repeats.push_back(GameTimers::repeat);
    lastParam = p;
  }
};

class TimersTest : public tarn_test::EngineTest {
 protected:
  GameTimers& timers = GameTimers::inst();
  Counter counter;
  TimerCallback cb() { return TimerCallback::Of(&counter, &Counter::Tick); }
};
}  // namespace

TEST_F(TimersTest, RepeatThreeFiresAtEachWholeSecondThenIsGone) {
  timers.Add(1.0f, 3, cb(), Variant("p"));
  Frame(0.25f);  // the update that adopts it
  std::vector<int> firedAfter;
  // Starting after the adopting frame, four frames of 0.25 s make up one interval, so firings fall
  // on frames 4, 8 and 12.
  for (int i = 0; i < 12; ++i) {
    Frame(0.25f);
    firedAfter.push_back(counter.fired);
  }
  EXPECT_EQ(firedAfter, (std::vector<int>{0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3}));
  // During a callback, GameTimers::repeat holds the firings still to come, so three repeats read
  // 2, 1, 0.
  EXPECT_EQ(counter.repeats, (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(counter.lastParam, Variant("p"));
  EXPECT_FALSE(timers.Exists(cb()));
  // Exists is already false after the last firing; the active count is read only after one more
  // update.
  Frame(0.25f);
  EXPECT_EQ(timers.ActiveCount(), 0u);
}

TEST_F(TimersTest, OneFiringPerUpdateAndNoCatchUpBeyondThirtyMilliseconds) {
  struct Case {
    float frame;
    float expectElapsedAfter;
  };
  // Interval 0.1: a 0.5 s frame fires once and drops the rest; an overshoot
  // of 0.02 s is kept, one of 0.04 s is dropped.
  for (Case c : {Case{0.5f, 0.0f}, Case{0.12f, 0.02f}, Case{0.14f, 0.0f}}) {
    Counter local;
    auto callback = TimerCallback::Of(&local, &Counter::Tick);
    // A repeat count of 0 sets no end, so the timer fires until it is removed.
    timers.Add(0.1f, 0, callback);
    Frame(0.0f);
    Frame(c.frame);
    EXPECT_EQ(local.fired, 1) << c.frame;
    // What is left shows in when the next firing comes.
    Frame(0.1f - c.expectElapsedAfter - 0.005f);
    EXPECT_EQ(local.fired, 1) << c.frame;
    // These two frames bracket the next firing. With 0.02 s kept, the first adds 0.1 - 0.02 -
    // 0.005 = 0.075 and stops at 0.095; this one brings it to 0.105 and fires. With nothing kept,
    // 0.095 and 0.105 are reached from zero.
    Frame(0.01f);
    EXPECT_EQ(local.fired, 2) << c.frame;
    // The callback points at local, which ends with this pass, so the timer is removed and an
    // update is run before the next case.
    timers.Remove(callback);
    Frame(0.0f);
  }
}

TEST_F(TimersTest, RemoveBeforeAdoptionAndRemoveOfAnActiveTimer) {
  timers.Add(0.1f, 0, cb());
  EXPECT_TRUE(timers.Exists(cb()));
  timers.Remove(cb());
  EXPECT_FALSE(timers.Exists(cb()));
  Frames(5, 0.1f);
  EXPECT_EQ(counter.fired, 0);

  timers.Add(0.1f, 0, cb());
  // This frame only adopts the timer; its 0.1 s doesn't count, and the single firing comes from
  // the next one.
  Frame(0.1f);
  Frame(0.1f);
  EXPECT_EQ(counter.fired, 1);
  timers.Remove(cb());
  EXPECT_FALSE(timers.Exists(cb()));
  Frames(3, 0.1f);
  EXPECT_EQ(counter.fired, 1);
}

TEST_F(TimersTest, SeparatelyMadeCallbacksOfOneTargetAndFunctionAreOneTimer) {
  timers.Add(5.0f, 0, cb(), Variant(1));
  // The replacement takes over interval, repeats and parameter, so it fires after 0.1 s with 2 and
  // nothing is left of the 5 s timer.
  timers.Add(0.1f, 2, cb(), Variant(2));  // replaces the pending one
  Frame(0.0f);
  EXPECT_EQ(timers.ActiveCount(), 1u);
  Frame(0.1f);
  EXPECT_EQ(counter.fired, 1);
  EXPECT_EQ(counter.lastParam, Variant(2));
  Counter other;
  EXPECT_FALSE(timers.Exists(TimerCallback::Of(&other, &Counter::Tick)));
  timers.Remove(cb());
  EXPECT_FALSE(timers.Exists(cb()));
}

TEST_F(TimersTest, ReAddingAMarkedTimerRevivesItWithElapsedZero) {
  timers.Add(0.1f, 0, cb());
  Frame(0.0f);
  Frame(0.05f);
  timers.Remove(cb());
  timers.Add(0.1f, 0, cb());
  EXPECT_TRUE(timers.Exists(cb()));
  Frame(0.06f);  // would have fired without the reset of elapsed
  EXPECT_EQ(counter.fired, 0);
  // The revived timer needs no new adopting frame: 0.06 + 0.05 = 0.11 s since it was added again
  // passes the interval.
  Frame(0.05f);
  EXPECT_EQ(counter.fired, 1);
}

TEST_F(TimersTest, ATimerRemovedInsideACallbackDoesNotFireAgainAndOneAddedThereWaits) {
  Counter added;
  struct Self {
    GameTimers* timers;
    Counter* added;
    int fired = 0;
    void Tick(const Variant&) {
      fired++;
      // Built from the same target and function as the running timer, so it removes that timer
      // from within its own callback.
      timers->Remove(TimerCallback::Of(this, &Self::Tick));
      timers->Add(0.001f, 1, TimerCallback::Of(added, &Counter::Tick));
    }
  } self{&timers, &added};
  timers.Add(0.001f, 0, TimerCallback::Of(&self, &Self::Tick));
  Frame(0.0f);
  Frame(0.01f);
  EXPECT_EQ(self.fired, 1);
  EXPECT_EQ(added.fired, 0);  // adopted at the end of this update
  Frame(0.01f);
  EXPECT_EQ(self.fired, 1);
  EXPECT_EQ(added.fired, 1);
}

TEST_F(TimersTest, CallLaterFiresInTheSecondUpdateAndANullCallbackIsRefused) {
  timers.CallLater(cb());
  Frame(0.01f);
  // The first update adopts the call and the second fires it, once only.
  EXPECT_EQ(counter.fired, 0);
  Frame(0.01f);
  EXPECT_EQ(counter.fired, 1);
  Frames(3, 0.01f);
  EXPECT_EQ(counter.fired, 1);

  timers.Add(1.5f, 2, TimerCallback());
  // The message carries the refused interval and repeat count, so the faulty call can be found
  // from the log.
  EXPECT_TRUE(log_.Contains("timer callback is null, 1.5,2"));
  EXPECT_EQ(timers.ActiveCount(), 0u);
}

TEST_F(TimersTest, ACallbackErrorLeavesTheUpdateAndTheTimerFiresAgainLater) {
  struct Thrower {
    int fired = 0;
    void Tick(const Variant&) {
      fired++;
      throw std::runtime_error("timer boom");
    }
  } thrower;
  // Added first and so visited first; its exception ends the update before the counter's turn,
  // although both are due.
  timers.Add(0.1f, 0, TimerCallback::Of(&thrower, &Thrower::Tick));
  timers.Add(0.1f, 0, cb());
  Frame(0.0f);
  Frame(0.1f);
  EXPECT_EQ(thrower.fired, 1);
  EXPECT_EQ(counter.fired, 0);  // visited after the failing one
  EXPECT_TRUE(log_.Contains("timer boom"));
  Frame(0.1f);
  // The throw did not cost the timer its place: it fires again one interval later.
  EXPECT_EQ(thrower.fired, 2);
}

TEST_F(TimersTest, TimeIsUnscaled) {
  // A time scale of zero freezes the scaled clock, so a firing here can only come from unscaled
  // time.
  engine::Time::SetTimeScale(0.0f);
  timers.Add(0.1f, 1, cb());
  Frame(0.0f);
  Frame(0.1f);
  EXPECT_EQ(counter.fired, 1);
}
