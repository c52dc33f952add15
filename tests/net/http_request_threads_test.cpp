// HTTPRequest across its threads: the main thread taking its completion only
// when it has run, and requests still in flight when their engine goes (a
// quit or a reset), which must neither reach the freed manager nor be
// destroyed on a worker. The stress case is for ThreadSanitizer and
// AddressSanitizer (make check-tsan, make check-asan): without them it shows
// only a crash.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <httplib.h>

#include "EngineTest.h"
#include "LoopbackPeer.h"
#include "LoopbackPort.h"
#include "ServeOnLoopback.h"
#include "core/InstanceManager.h"
#include "core/LoomManager.h"
#include "net/HTTPRequest.h"
#include "net/HttpData.h"

namespace {

using namespace std::chrono_literals;
using TarnCore::HttpData;
using TarnCore::HTTPRequest;
using TarnCore::HTTPResponse;
using TarnCore::LoomManager;
using Status = HTTPRequest::RequestStatus;

// Records the thread its last copy is destroyed on.
struct DestroyedOn {
  std::thread::id* where;
  explicit DestroyedOn(std::thread::id* w) : where(w) {}
  ~DestroyedOn() { *where = std::this_thread::get_id(); }
};

class HttpRequestThreadsTest : public tarn_test::EngineTest {
 protected:
  HttpRequestThreadsTest() {
    InstanceManager::Loom();
    server_.Get("/answer", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server_.Get("/jitter", [](const httplib::Request&, httplib::Response& res) {
      thread_local std::mt19937 random{std::random_device{}()};
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
      res.set_content("ok", "text/plain");
    });
    // One request per connection: an idle kept-alive connection would hold
    // a server thread, and stop() waits for it.
    server_.set_keep_alive_max_count(1);
    port_ = tarn_test::ServeOnLoopback(server_, thread_);
  }
  ~HttpRequestThreadsTest() override {
    server_.stop();
    thread_.join();
  }
  std::shared_ptr<HttpData> Get(const std::string& path, int port = 0) {
    auto data = std::make_shared<HttpData>("http://127.0.0.1:" + std::to_string(port ? port : port_) + path);
    data->method("GET");
    data->retryCount(0);
    return data;
  }
  // Until no worker runs a request's send step any more.
  static bool WorkersIdle() {
    for (int i = 0; i < 5000; ++i) {
      if (LoomManager::numThreads.load() == 0) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(HttpRequestThreadsTest, TheRequestIsNotOverNorStartedAgainUntilItsCompletionRan) {
  int calls = 0;
  auto request = std::make_shared<HTTPRequest>(Get("/answer"), [&](const HTTPResponse&) { ++calls; });
  request->Start();
  // The worker is done and the completion waits in the main-thread queue.
  ASSERT_TRUE(WorkersIdle());
  EXPECT_NE(request->Status(), Status::Over);
  EXPECT_THROW(request->Start(), std::logic_error);
  for (int i = 0; i < 3; ++i) Frame(0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(request->Status(), Status::Over);
  // Now a new attempt is taken, and its answer arrives.
  request->Start();
  ASSERT_TRUE(WorkersIdle());
  for (int i = 0; i < 3; ++i) Frame(0);
  EXPECT_EQ(request->Status(), Status::Over);
}

// The stress form of the case above: requests started again the moment they
// read Over while their answers arrive at random, half of them failing with
// a retry left (the completion then starts the request again itself). No
// start lands on a running attempt, so nothing throws out of the frame's
// drain (where the engine would log it), every request ends Over, and each calls its callback once, with the
// answer of its first attempt.
TEST_F(HttpRequestThreadsTest, RequestsStartedAgainTheMomentTheyReadOverNeverMeetARunningAttempt) {
  constexpr int kRequests = 8, kRounds = 25;
  const int refused = tarn_test::UnusedLoopbackPort();
  struct Slot {
    std::shared_ptr<HTTPRequest> request;
    int starts = 0, answers = 0;
    bool expectFailure = false, failed = false;
  };
  std::vector<Slot> slots(kRequests);
  for (int i = 0; i < kRequests; ++i) {
    Slot& slot = slots[i];
    slot.expectFailure = i % 2 == 1;
    auto data = slot.expectFailure ? Get("/refused", refused) : Get("/jitter");
    data->retryCount(1);
    slot.request = std::make_shared<HTTPRequest>(data, [&slot](const HTTPResponse& response) {
      ++slot.answers;
      slot.failed = response.Failed();
    });
  }
  auto startWhatReadsOver = [&] {
    bool busy = false;
    for (auto& slot : slots) {
      if (slot.starts < kRounds && (slot.starts == 0 || slot.request->Status() == Status::Over)) {
        slot.request->Start();
        ++slot.starts;
      }
      busy |= slot.starts < kRounds || slot.request->Status() != Status::Over;
    }
    return busy;
  };
  for (int spin = 0; spin < 100000 && startWhatReadsOver(); ++spin) {
    ASSERT_NO_THROW(Frame(0));
    std::this_thread::sleep_for(20us);
  }
  EXPECT_FALSE(log_.Contains("already running"));
  for (const auto& slot : slots) {
    EXPECT_EQ(slot.starts, kRounds);
    EXPECT_EQ(slot.request->Status(), Status::Over);
    EXPECT_EQ(slot.answers, 1);
    EXPECT_EQ(slot.failed, slot.expectFailure);
  }
}

TEST_F(HttpRequestThreadsTest, ARequestInFlightWhenItsEngineGoesIsDestroyedOnTheMainThread) {
  tarn_test::LoopbackPeer peer;
  std::thread::id destroyedOn;
  {
    auto probe = std::make_shared<DestroyedOn>(&destroyedOn);
    auto request = std::make_shared<HTTPRequest>(Get("/held", peer.port()), [probe](const HTTPResponse&) {});
    request->Start();
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(peer.ReadHttpHead().has_value());
  }
  engine_.reset();  // the manager and its queue go; the transfer is still out
  peer.CloseConnection();
  ASSERT_TRUE(WorkersIdle());
  EXPECT_EQ(destroyedOn, std::thread::id()) << "destroyed by the worker";
  // The next engine's main thread lets go of what the old one left behind.
  engine_ = std::make_unique<engine::Engine>();
  InstanceManager::Loom();
  Frame(0);
  EXPECT_EQ(destroyedOn, std::this_thread::get_id());
}

TEST_F(HttpRequestThreadsTest, RequestsFinishingWhileTheirEngineGoesTouchNothingOfIt) {
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 8; ++i) {
      auto request = std::make_shared<HTTPRequest>(Get("/jitter"), [](const HTTPResponse&) {});
      request->Start();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500 + 50 * round));
    engine_.reset();  // while the answers arrive
    engine_ = std::make_unique<engine::Engine>();
    InstanceManager::Loom();
  }
  ASSERT_TRUE(WorkersIdle());
  Frame(0);
}

}  // namespace
