// Per-engine state: a fresh engine finds every EngineLocal fresh, the old
// values are deleted when their engine goes away (newest first, also those a
// destructor makes then), and first use from many threads at once makes one
// value and one reset.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EngineTest.h"
#include "core/EngineLocal.h"
#include "core/Event.h"
#include "core/MethodTarget.h"
#include "engine/Component.h"
#include "engine/SceneObject.h"

using TarnCore::EngineLocal;

namespace {

// What the probes' constructors and destructors did, in order.
std::vector<std::string> g_journal;
std::atomic<int> g_made{0}, g_deleted{0};

template <char Name>
struct Probe {
  Probe() {
    ++g_made;
    g_journal.push_back(std::string("make ") + Name);
  }
  ~Probe();
  int value = 0;
};

EngineLocal<Probe<'a'>> g_a;
EngineLocal<Probe<'b'>> g_b;
EngineLocal<Probe<'c'>> g_c;

template <char Name>
Probe<Name>::~Probe() {
  ++g_deleted;
  g_journal.push_back(std::string("delete ") + Name);
  // A destructor that uses another local during the reset.
  if constexpr (Name == 'b') g_c->value = 9;
}

class EngineLocalTest : public tarn_test::EngineTest {
 protected:
  EngineLocalTest() {
    g_journal.clear();
    g_made = 0;
    g_deleted = 0;
  }
  void FreshEngine() {
    engine_.reset();
    engine_ = std::make_unique<engine::Engine>();
  }
};

TEST_F(EngineLocalTest, AFreshEngineFindsFreshValuesTheOldOnesDeletedNewestFirst) {
  g_a->value = 1;
  g_b->value = 2;
  g_a->value = 3;
  EXPECT_EQ(g_a->value, 3);
  EXPECT_EQ(&g_a.Get(), &*g_a);  // one value per engine, however it is reached

  engine_.reset();
  // b's destructor made c; that is deleted in the same reset.
  EXPECT_EQ(g_journal, (std::vector<std::string>{"make a", "make b", "delete b", "make c", "delete c", "delete a"}));
  EXPECT_EQ(g_made, g_deleted);

  engine_ = std::make_unique<engine::Engine>();
  EXPECT_EQ(g_a->value, 0);
  EXPECT_EQ(g_c->value, 0);
}

TEST_F(EngineLocalTest, ValuesMadeBetweenEnginesOrWhileOneGoesAwayDoNotReachTheNext) {
  // A component whose destruction uses a local for the first time under
  // this engine: the engine is already tearing down then.
  struct Late : engine::Component {
    void OnDestroy() override { g_a->value = 5; }
  };
  engine::SceneObject::Create("late")->AddComponent<Late>();
  engine_.reset();
  g_b->value = 6;  // no engine runs

  engine_ = std::make_unique<engine::Engine>();
  EXPECT_EQ(g_a->value, 0);
  EXPECT_EQ(g_b->value, 0);
  EXPECT_EQ(g_made - g_deleted, 2);  // the leftovers were deleted, not kept
}

TEST_F(EngineLocalTest, FirstUseFromManyThreadsAtOnceMakesOneValueResetOnce) {
  FreshEngine();  // no value of any probe under this engine yet
  g_made = 0;
  g_deleted = 0;
  constexpr int kThreads = 8;
  std::atomic<bool> go{false};
  std::vector<Probe<'a'>*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      seen[t] = &g_a.Get();
      g_b.Get();
    });
  go = true;
  Probe<'a'>* mine = &g_a.Get();
  for (auto& t : threads) t.join();
  for (auto* s : seen) EXPECT_EQ(s, mine);
  EXPECT_EQ(g_made, 2);
  engine_.reset();
  EXPECT_EQ(g_deleted, 3);  // a, b, and the c that b's destructor made
  engine_ = std::make_unique<engine::Engine>();
}

// The event bus's first registration may come from a worker while the main
// thread drains: the next engine still starts with no listener.
TEST_F(EngineLocalTest, ListenersRegisteredFromWorkersWhileTheMainThreadDrainsGoWithTheEngine) {
  struct Listener : TarnCore::Reflected<Listener> {
    static void RegisterMethods(TarnCore::MethodTable<Listener>& t) { t.Add("On", &Listener::On); }
    void On() {}
  };
  FreshEngine();
  auto listener = std::make_shared<Listener>();
  std::atomic<int> registered{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&, t] {
      if (TarnCore::Event::registerOut("worker" + std::to_string(t), listener, "On")) ++registered;
    });
  while (registered < 4) TarnCore::Event::processOutEvents();
  for (auto& w : workers) w.join();
  EXPECT_TRUE(TarnCore::Event::hasRegisterOut("worker0"));

  FreshEngine();
  for (int t = 0; t < 4; ++t) EXPECT_FALSE(TarnCore::Event::hasRegisterOut("worker" + std::to_string(t)));
}

}  // namespace
