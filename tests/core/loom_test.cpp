// Worker actions with their cap, and the main-thread queue with delays.
#include <atomic>
#include <condition_variable>
#include <thread>

#include "EngineTest.h"
#include "core/InstanceManager.h"
#include "core/LoomManager.h"
#include "engine/Time.h"

using namespace TarnCore;

namespace {
// Tests both halves of LoomManager: RunAsync, which runs actions on worker threads, and
// QueueOnMainThread, whose actions run when Frame advances the engine. Worker tests wait on
// atomics through WaitFor, since workers finish in their own time. Queue tests need no waiting:
// they append to ran during a frame and compare the order afterwards.
class LoomTest : public tarn_test::EngineTest {
 protected:
  LoomManager* loom = InstanceManager::Loom();
  std::vector<std::string> ran;
};

// Polls with up to 5000 sleeps of a millisecond, so it gives up after five seconds or a little
// more. The last call to done() counts a condition that came true during the final sleep.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}
}  // namespace

TEST_F(LoomTest, TheThirtyThirdActionWaitsForAFreeSlot) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> running{0};
  // Fills every slot with an action that blocks until release is set, so that the next RunAsync
  // finds none free.
  for (int i = 0; i < LoomManager::maxThreads; ++i)
    LoomManager::RunAsync([&] {
      running++;
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return release; });
    });
  ASSERT_TRUE(WaitFor([&] { return running == LoomManager::maxThreads; }));
  std::atomic<bool> thirtyThirdQueued{false};
  // RunAsync is expected to block its caller here, so it is called from a separate thread; on the
  // test thread it would wait for a release that never comes.
  std::thread caller([&] {
    LoomManager::RunAsync([] {});
    thirtyThirdQueued = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(thirtyThirdQueued);
  {
    // release is set under the mutex its waiters check it with, so no worker can miss the change
    // between its check and its wait.
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  caller.join();
  EXPECT_TRUE(thirtyThirdQueued);
  // The workers use the mutex and the condition variable of this function by reference, so the
  // test waits until they are done before those go away.
  EXPECT_TRUE(WaitFor([] { return LoomManager::numThreads == 0; }));
}

TEST_F(LoomTest, AWorkerErrorIsSwallowedAndItsSlotReleased) {
  EXPECT_EQ(LoomManager::RunAsync([] { throw std::runtime_error("worker failed"); }), nullptr);
  EXPECT_TRUE(WaitFor([] { return LoomManager::numThreads == 0; }));
}

TEST_F(LoomTest, ImmediateActionsRunFirstAndDelayedOnesWhenTheGameClockIsDue) {
  Frame(10.0f);
  // Due at 10.0 + 0.5 = 10.5. The first frame reaches 10.25 and runs only "now"; the action queued
  // during that drain waits for the next frame, where it still comes before the delayed one.
  loom->QueueOnMainThread([&] { ran.push_back("delayed"); }, 0.5f);
  loom->QueueOnMainThread([&] {
    ran.push_back("now");
    loom->QueueOnMainThread([&] { ran.push_back("queued-in-drain"); });
  });
  Frame(0.25f);
  EXPECT_EQ(ran, (std::vector<std::string>{"now"}));
  Frame(0.25f);  // game clock 10.5
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "queued-in-drain", "delayed"}));
}

TEST_F(LoomTest, DelaysFollowTheScaledGameClock) {
  Frame(1.0f);
  engine::Time::SetTimeScale(0.5f);
  loom->QueueOnMainThread([&] { ran.push_back("delayed"); }, 0.5f);
  // At half scale a 0.5 s frame moves the game clock by 0.25 s, so the 0.5 s delay takes two
  // frames.
  Frame(0.5f);
  EXPECT_TRUE(ran.empty());
  Frame(0.5f);
  EXPECT_EQ(ran.size(), 1u);
}

TEST_F(LoomTest, ActionsQueuedFromWorkersRunOnTheMainThread) {
  const auto mainThread = std::this_thread::get_id();
  std::atomic<int> queued{0};
  // A plain vector is enough because the queued actions that fill it run one after another in
  // Frame. queued goes up after the call to QueueOnMainThread, so a count of 8 means that all
  // eight are in the queue.
  std::vector<std::thread::id> where;
  for (int i = 0; i < 8; ++i)
    LoomManager::RunAsync([&] {
      loom->QueueOnMainThread([&] { where.push_back(std::this_thread::get_id()); });
      queued++;
    });
  ASSERT_TRUE(WaitFor([&] { return queued == 8; }));
  Frame();
  ASSERT_EQ(where.size(), 8u);
  for (auto id : where) EXPECT_EQ(id, mainThread);
}

TEST_F(LoomTest, AFailingMainThreadActionEndsThatDrainAndTheRestRunNextFrame) {
  loom->QueueOnMainThread([] { throw std::runtime_error("action failed"); });
  loom->QueueOnMainThread([&] { ran.push_back("after"); });
  Frame();
  EXPECT_TRUE(log_.Contains("action failed"));
  EXPECT_TRUE(ran.empty());
  // Queued after the failure, so it must run behind "after", which the broken drain left waiting.
  loom->QueueOnMainThread([&] { ran.push_back("newer"); });
  Frame();
  EXPECT_EQ(ran, (std::vector<std::string>{"after", "newer"}));
}
