// The event bus: registration rules, firing, pause, failures, threads.
#include <atomic>
#include <thread>

#include "EngineTest.h"
#include "core/Event.h"

using namespace TarnCore;

namespace {
// Records each call as text in a log that the test owns. Listeners sharing one log show the order
// of calls between them as well.
class Listener : public Reflected<Listener> {
 public:
  explicit Listener(std::vector<std::string>* log, std::string tag = "l") : log_(log), tag_(std::move(tag)) {}
  static void RegisterMethods(MethodTable<Listener>& t) {
    t.Add("OnStatus", &Listener::OnStatus);
    t.Add("OnMessage", &Listener::OnMessage);
    // Registered through the form that takes the whole argument list, so it throws its own error
    // however many arguments are fired.
    t.Add("Fail", [](Listener& self, const VariantList&) { self.Fail(); });
  }
  void OnStatus(bool connected) { log_->push_back(tag_ + ":status:" + (connected ? "up" : "down")); }
  void OnMessage(int32_t id, int32_t code, std::string payload) {
    log_->push_back(tag_ + ":" + std::to_string(id) + ":" + std::to_string(code) + ":" + payload);
  }
  void Fail() { throw std::runtime_error("listener failed"); }
  std::string ToString() const override { return "Listener(" + tag_ + ")"; }

 private:
  std::vector<std::string>* log_;
  std::string tag_;
};

class EventTest : public tarn_test::EngineTest {
 protected:
  // Declared before the listeners, which hold its address, so it is also destroyed after them.
  std::vector<std::string> calls;
  std::shared_ptr<Listener> a = std::make_shared<Listener>(&calls, "a");
  std::shared_ptr<Listener> b = std::make_shared<Listener>(&calls, "b");
  // Runs both queues on the calling thread, in-events first.
  void Drain() {
    Event::processInEvents();
    Event::processOutEvents();
  }
};
}  // namespace

// The set of listeners is fixed when the event is fired, not when it is drained: b registers too
// late to be called, while a is still called although it was removed before the drain.
TEST_F(EventTest, AFiringReachesTheListenersRegisteredAtThatMomentOnce) {
  Event::fireOut("onConnectStatus", {Variant(true)});  // nobody listens: dropped
  EXPECT_TRUE(Event::registerOut("onConnectStatus", a, "OnStatus"));
  EXPECT_TRUE(Event::registerOut("onConnectStatus", a, "OnStatus"));  // still once
  Drain();
  EXPECT_TRUE(calls.empty());
  Event::fireOut("onConnectStatus", {Variant(true)});
  EXPECT_TRUE(Event::registerOut("onConnectStatus", b, "OnStatus"));  // after the firing
  EXPECT_TRUE(Event::deregisterOut("onConnectStatus", a, "OnStatus"));  // after the firing too
  Drain();
  EXPECT_EQ(calls, (std::vector<std::string>{"a:status:up"}));
  // The earlier removal took effect at once, so a second one finds nothing and returns false.
  EXPECT_FALSE(Event::deregisterOut("onConnectStatus", a, "OnStatus"));
  EXPECT_TRUE(Event::hasRegisterOut("onConnectStatus"));
  EXPECT_FALSE(Event::hasRegisterIn("onConnectStatus"));
}

TEST_F(EventTest, AMissingMethodIsRefusedWithADebugMessage) {
  EXPECT_FALSE(Event::registerOut("e", a, "NoSuchMethod"));
  EXPECT_TRUE(log_.Contains("Event::register: Listener(a) not found method[NoSuchMethod]"));
}

// The failing listener is registered first, so b's entry proves that processing went on after the
// exception. The logged "event=" carries the method name, Fail, not the name of the event.
TEST_F(EventTest, ArgumentsArePositionalAndAFailingListenerDoesNotStopTheNext) {
  Event::registerOut("onEventBackFromServer", a, "Fail");
  Event::registerOut("onEventBackFromServer", b, "OnMessage");
  Event::fireOut("onEventBackFromServer", {Variant(7), Variant(0), Variant("{}")});
  Drain();
  EXPECT_EQ(calls, (std::vector<std::string>{"b:7:0:{}"}));
  EXPECT_TRUE(log_.Contains("Event::processOutEvents: event=Fail\nstd.runtime_error: listener failed"));
  // A wrong argument count is that listener's error, reported the same way.
  Event::fireOut("onEventBackFromServer", {Variant(1)});
  Drain();
  EXPECT_TRUE(log_.Contains("OnMessage takes 3 arguments, got 1"));
}

// A pause holds back out-events only: the first drain delivers the in-event alone, and the two
// held firings follow after resume, in the order they were fired.
TEST_F(EventTest, PausedOutCallsAccumulateInOrderWhileInCallsRun) {
  Event::registerOut("out", a, "OnStatus");
  Event::registerIn("in", b, "OnStatus");
  Event::pause();
  Event::fireOut("out", {Variant(true)});
  Event::fireOut("out", {Variant(false)});
  Event::fireIn("in", {Variant(true)});
  Drain();
  EXPECT_EQ(calls, (std::vector<std::string>{"b:status:up"}));
  EXPECT_TRUE(Event::isPause());
  Event::resume();
  Drain();
  EXPECT_EQ(calls, (std::vector<std::string>{"b:status:up", "a:status:up", "a:status:down"}));
}

TEST_F(EventTest, ClearFiredEventsDropsBothDirectionsAndClearRemovesListeners) {
  Event::registerOut("out", a, "OnStatus");
  Event::registerIn("in", a, "OnStatus");
  Event::pause();
  Event::fireOut("out", {Variant(true)});
  Event::fireIn("in", {Variant(true)});
  Event::clearFiredEvents();
  // Dropping the fired events also lifts the pause, so the empty log after the drain is not merely
  // the pause holding calls back.
  EXPECT_FALSE(Event::isPause());
  Drain();
  EXPECT_TRUE(calls.empty());
  // Without an event name, this removes the object from the out-events. Its in-registration
  // remains until Event::clear.
  Event::deregisterOut(a);
  EXPECT_TRUE(Event::hasRegisterOut("out"));  // the list stays, empty
  Event::fireOut("out", {Variant(true)});
  Drain();
  EXPECT_TRUE(calls.empty());
  Event::clear();
  EXPECT_FALSE(Event::hasRegisterIn("in"));
}

// Two firings to two listeners queue four calls. The first Reset empties the queue while it is
// being processed, so neither the second Reset nor either OnStatus call runs.
TEST_F(EventTest, AListenerThatClearsTheBusDuringProcessingEndsItCleanly) {
  struct Resetter : Reflected<Resetter> {
    int calls = 0;
    static void RegisterMethods(MethodTable<Resetter>& t) { t.Add("Reset", &Resetter::Reset); }
    void Reset(bool) {
      calls++;
      Event::clearFiredEvents();
    }
  };
  auto r = std::make_shared<Resetter>();
  Event::registerOut("e", r, "Reset");
  Event::registerOut("e", a, "OnStatus");
  Event::fireOut("e", {Variant(true)});
  Event::fireOut("e", {Variant(true)});
  Drain();
  EXPECT_EQ(r->calls, 1);
  EXPECT_TRUE(calls.empty());
}

// Four threads fire 250 events each, giving 1000 calls. The log needs no lock because the listener
// runs only inside Drain, after the threads have been joined.
TEST_F(EventTest, FiringFromFourThreadsDeliversEveryCallOnTheMainThread) {
  Event::registerOut("tick", a, "OnMessage");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 250; ++i) Event::fireOut("tick", {Variant(t), Variant(i), Variant("x")});
    });
  for (auto& th : threads) th.join();
  Drain();
  ASSERT_EQ(calls.size(), 1000u);
  // Per thread, the order of firing is kept.
  std::vector<int> last(4, -1);
  for (auto& c : calls) {
    // An entry looks like "a:2:17:x": index 2 is the thread digit, and std::stoi reads 17 from
    // index 4 and stops at the colon. This relies on a one-character tag and one-digit thread
    // numbers.
    int t = c[2] - '0';
    int i = std::stoi(c.substr(4));
    EXPECT_GT(i, last[t]);
    last[t] = i;
  }
}

// Both registrations share event and method name, so only the object tells them apart.
TEST_F(EventTest, RemovingAListenerLeavesAnotherObjectsListenerOfTheSameMethod) {
  Event::registerOut("onConnectStatus", a, "OnStatus");
  Event::registerOut("onConnectStatus", b, "OnStatus");
  EXPECT_TRUE(Event::deregisterOut("onConnectStatus", b, "OnStatus"));
  EXPECT_FALSE(Event::deregisterOut("onConnectStatus", b, "OnStatus"));
  Event::fireOut("onConnectStatus", {Variant(true)});
  Drain();
  EXPECT_EQ(calls, (std::vector<std::string>{"a:status:up"}));
}

// Two enters on one thread need two exits before another thread gets in. The address of object
// serves as the key, and its value is not used.
TEST(EventMonitorTest, MonitorsAreReentrantAndExclude) {
  std::atomic<bool> entered{false};
  int object = 0;
  Event::monitor_Enter(&object);
  Event::monitor_Enter(&object);
  std::thread other([&] {
    Event::monitor_Enter(&object);
    entered = true;
    Event::monitor_Exit(&object);
  });
  // Gives the other thread time to reach the monitor. A slow start cannot fail the test wrongly,
  // since entered then simply stays false.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered);
  Event::monitor_Exit(&object);  // still held once
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered);
  Event::monitor_Exit(&object);
  // Joining first makes the last check independent of timing, as the thread ends only after it has
  // entered.
  other.join();
  EXPECT_TRUE(entered);
}
