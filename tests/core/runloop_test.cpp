// The run loop: cross-thread posting, drain order, failures and pools.
#include <thread>

#include "EngineTest.h"
#include "core/InstanceManager.h"
#include "core/Runloop.h"

namespace {
// Posts numbered observers to the run loop and reads from ran which of them a drain executed, and
// in what order. Observers are handed over as unique_ptr, either through the static Runloop::Add
// from any thread or through AddObserver, and run when Frame drains the queue. They reach the
// current test's vector through this global, which the fixture sets on construction and clears on
// destruction.
std::vector<int>* g_ran = nullptr;

struct Numbered : RunloopObserver {
  int n = 0;
  bool fail = false;
  std::function<void()> also;
  // The number is recorded before the extra action and the throw, so an observer that fails still
  // shows up in ran.
  void Operate() override {
    g_ran->push_back(n);
    if (also) also();
    if (fail) throw std::runtime_error("observer failed");
  }
  // The value -1 is not given to any observer by the tests, so it marks one that came back from
  // the pool.
  void Reset() override { n = -1; }
};

std::unique_ptr<Numbered> Make(int n, bool recycle = false) {
  auto o = std::make_unique<Numbered>();
  o->n = n;
  o->recycle = recycle;
  return o;
}

class RunloopTest : public tarn_test::EngineTest {
 protected:
  RunloopTest() { g_ran = &ran; }
  ~RunloopTest() override { g_ran = nullptr; }
  Runloop* loop = InstanceManager::Runloop();
  std::vector<int> ran;
};
}  // namespace

TEST_F(RunloopTest, PostsFromTwoThreadsRunInPostingOrderInTheNextDrain) {
  std::thread a([] {
    for (int i = 0; i < 100; ++i) Runloop::Add(Make(i));
  });
  std::thread b([] {
    for (int i = 1000; i < 1100; ++i) Runloop::Add(Make(i));
  });
  a.join();
  b.join();
  EXPECT_TRUE(ran.empty());
  Frame();
  ASSERT_EQ(ran.size(), 200u);
  // Each thread's posts keep their order.
  std::vector<int> fromA, fromB;
  // How the two threads interleave is left open, so the posts are split by range (below 1000 from
  // a, the rest from b) and checked for order within each thread.
  for (int n : ran) (n < 1000 ? fromA : fromB).push_back(n);
  EXPECT_TRUE(std::is_sorted(fromA.begin(), fromA.end()));
  EXPECT_TRUE(std::is_sorted(fromB.begin(), fromB.end()));
}

TEST_F(RunloopTest, AnObserverPostedDuringTheDrainRunsInThatDrain) {
  auto first = Make(1);
  first->also = [] { Runloop::Add(Make(2)); };
  loop->AddObserver(std::move(first));
  loop->AddObserver(nullptr);  // ignored
  Frame();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST_F(RunloopTest, AFailingObserverEndsTheDrainAndTheRestRunNextFrame) {
  auto bad = Make(1);
  bad->fail = true;
  loop->AddObserver(std::move(bad));
  loop->AddObserver(Make(2));
  Frame();
  EXPECT_EQ(ran, (std::vector<int>{1}));
  EXPECT_TRUE(log_.Contains("observer failed"));
  // The failed observer has left the queue: this frame adds only 2, not a second 1.
  Frame();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST_F(RunloopTest, RecycledObserversAreResetAndTheSixtyFifthIsDropped) {
  // Observers 0 to 64 ask to be recycled, one more than the pool of 64 per type keeps. Number 99
  // does not ask, so it would not enter the pool even if there were room. Taking one out leaves
  // 63.
  for (int i = 0; i < 65; ++i) loop->AddObserver(Make(i, true));
  loop->AddObserver(Make(99, false));
  Frame();
  EXPECT_EQ(loop->PooledCount(typeid(Numbered)), 64u);
  auto reused = loop->CreateObserverFromRecycle<Numbered>();
  ASSERT_NE(reused, nullptr);
  EXPECT_EQ(reused->n, -1);
  EXPECT_EQ(loop->PooledCount(typeid(Numbered)), 63u);
  struct Other : RunloopObserver {};
  // Asking for a type that was never pooled gives null instead of a new object.
  EXPECT_EQ(loop->CreateObserverFromRecycle(typeid(Other)), nullptr);
}
