// tarn serve under the load of many phones: idle and trickling connections
// do not stall a normal request, a trickle is closed at its deadline, many
// kept-alive clients are all answered, and the Range header is read as the
// HTTP standard asks (ignored when malformed, overlaps merged, capped).
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <httplib.h>

#include "LoopbackPort.h"
#include "ReleaseTestSupport.h"
#include "release/ByteRanges.h"
#include "release/DevServer.h"

namespace {

using namespace tarn_test;
using namespace std::chrono_literals;
using TarnRelease::ByteRange;
using TarnRelease::RangeAnswer;

struct Sockets {
  std::vector<int> fds;
  ~Sockets() {
    for (int fd : fds) ::close(fd);
  }
};

class ServeLimitsTest : public ::testing::Test {
 protected:
  ServeLimitsTest() {
    WriteFixtureProject(project.path());
    EXPECT_TRUE(PackFixture(project.path(), release.path()).ok());
  }
  void Start(int requestSeconds = 10) {
    TarnRelease::ServeOptions options;
    options.root = release.path();
    options.port = 0;
    options.requestSeconds = requestSeconds;
    server = std::make_unique<TarnRelease::DevServer>(options);
  }
  std::string File(const std::string& rel) const { return ReadFile(release / rel); }

  TempDir project, release;
  std::unique_ptr<TarnRelease::DevServer> server;
};

// 100 connections that said nothing and 100 halfway through their request
// head: a client with a five-second patience still gets its file.
TEST_F(ServeLimitsTest, IdleAndSlowConnectionsDoNotStallANormalRequest) {
  Start();
  Sockets open;
  for (int i = 0; i < 200; ++i) {
    const int fd = ConnectLoopback(server->port());
    ASSERT_GE(fd, 0) << i;
    open.fds.push_back(fd);
    if (i % 2) {
      const std::string partial = "GET /hot_update/fixture_3/appinfo.json HTTP/1.1\r\nHost: x\r\n";
      ASSERT_EQ(::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL), static_cast<ssize_t>(partial.size()));
    }
  }
  httplib::Client client("127.0.0.1", server->port());
  client.set_connection_timeout(5);
  client.set_read_timeout(5);
  for (int i = 0; i < 3; ++i) {
    auto res = client.Get("/hot_update/fixture_3/Lua/Main.lua");
    ASSERT_TRUE(res) << "request " << i << " not answered";
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, File("hot_update/fixture_3/Lua/Main.lua"));
  }
}

// A head sent a line every 300 ms never completes; the connection is
// closed at the request deadline instead of being held for ever.
// Phones that go away in the middle of a large answer (a reset, as a
// killed process leaves it): the server's next write to them fails, which
// must close those connections only, not end the server.
TEST_F(ServeLimitsTest, ClientsResetInTheMiddleOfAnAnswerLeaveTheServerServing) {
  WriteFile(release / "hot_update/fixture_3/res/big.abx", std::string(16 << 20, 'x'));
  Start();
  const std::string request = "GET /hot_update/fixture_3/res/big.abx HTTP/1.1\r\nHost: x\r\n\r\n";
  for (int i = 0; i < 20; ++i) {
    const int fd = ConnectLoopback(server->port());
    ASSERT_GE(fd, 0) << i;
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    char some[4096];
    pollfd readable{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 5000), 1) << i;
    ASSERT_GT(::recv(fd, some, sizeof some, 0), 0) << i;
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
  }
  std::this_thread::sleep_for(100ms);  // the server meets the resets
  httplib::Client client("127.0.0.1", server->port());
  client.set_connection_timeout(5);
  client.set_read_timeout(5);
  auto res = client.Get("/hot_update/fixture_3/appinfo.json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, File("hot_update/fixture_3/appinfo.json"));
}

TEST_F(ServeLimitsTest, ATrickledRequestIsClosedAtItsDeadline) {
  Start(1);
  const int fd = ConnectLoopback(server->port());
  ASSERT_GE(fd, 0);
  Sockets open{{fd}};
  const std::string start = "GET /hot_update/fixture_3/appinfo.json HTTP/1.1\r\n";
  ASSERT_GT(::send(fd, start.data(), start.size(), MSG_NOSIGNAL), 0);
  const auto began = std::chrono::steady_clock::now();
  bool closed = false;
  for (int i = 0; i < 30 && !closed; ++i) {
    const std::string line = "X-Trickle-" + std::to_string(i) + ": 1\r\n";
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) < 0) closed = true;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 300) > 0) {
      char byte;
      closed = ::recv(fd, &byte, 1, 0) <= 0;
    }
  }
  EXPECT_TRUE(closed) << "still open after 9 s";
  EXPECT_LT(std::chrono::steady_clock::now() - began, 8s);
}

// 500 clients ask at once over connections they keep: every one is answered.
TEST_F(ServeLimitsTest, FiveHundredKeptAliveClientsAreAllAnswered) {
  Start();
  const std::string appinfo = File("hot_update/fixture_3/appinfo.json");
  const std::string request = "GET /hot_update/fixture_3/appinfo.json HTTP/1.1\r\nHost: x\r\n\r\n";
  Sockets open;
  for (int i = 0; i < 500; ++i) {
    const int fd = ConnectLoopback(server->port());
    ASSERT_GE(fd, 0) << i;
    open.fds.push_back(fd);
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  }
  std::vector<std::string> answers(open.fds.size());
  std::vector<pollfd> waiting;
  for (int fd : open.fds) waiting.push_back({fd, POLLIN, 0});
  std::size_t complete = 0;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (complete < answers.size() && std::chrono::steady_clock::now() < deadline) {
    if (::poll(waiting.data(), waiting.size(), 200) <= 0) continue;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      if (!(waiting[i].revents & POLLIN)) continue;
      char buffer[4096];
      const ssize_t n = ::recv(waiting[i].fd, buffer, sizeof buffer, 0);
      if (n > 0) answers[i].append(buffer, static_cast<std::size_t>(n));
      if (n <= 0 || answers[i].ends_with(appinfo)) {
        waiting[i].events = 0;  // done with this one
        ++complete;
      }
    }
  }
  std::size_t ok = 0;
  for (const std::string& a : answers) ok += a.starts_with("HTTP/1.1 200") && a.ends_with(appinfo);
  EXPECT_EQ(ok, answers.size());
  // The connections stay usable: a second request on the first one.
  ASSERT_FALSE(open.fds.empty());
  ASSERT_EQ(::send(open.fds[0], request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  pollfd p{open.fds[0], POLLIN, 0};
  ASSERT_GT(::poll(&p, 1, 5000), 0);
}

TEST(RangeHeader, IsReadAsTheStandardAsks) {
  using Kind = RangeAnswer::Kind;
  std::string many = "bytes=";
  for (int i = 0; i < 2600; ++i) many += (i ? "," : "") + std::string("0-99");
  std::string scattered = "bytes=";
  for (int i = 0; i < 17; ++i) scattered += (i ? "," : "") + std::to_string(i * 10) + "-" + std::to_string(i * 10 + 1);
  struct Case {
    std::string header;
    Kind kind;
    std::vector<ByteRange> ranges;
  };
  const std::vector<Case> cases = {
      {"", Kind::Whole, {}},
      {"items=0-5", Kind::Whole, {}},              // a unit not known here
      {"bytes=abc", Kind::Whole, {}},
      {"bytes=", Kind::Whole, {}},
      {"bytes=1-2-3", Kind::Whole, {}},
      {"bytes=-", Kind::Whole, {}},
      {"bytes=0-1;4-5", Kind::Whole, {}},
      {"bytes=0-9", Kind::Partial, {{0, 9}}},
      {"Bytes = 0-9", Kind::Whole, {}},            // no space inside the unit
      {"BYTES=0-9", Kind::Partial, {{0, 9}}},
      {"bytes=900-", Kind::Partial, {{900, 999}}},
      {"bytes=-100", Kind::Partial, {{900, 999}}},
      {"bytes=-5000", Kind::Partial, {{0, 999}}},
      {"bytes=990-5000", Kind::Partial, {{990, 999}}},
      {"bytes=0-1, ,4-5", Kind::Partial, {{0, 1}, {4, 5}}},
      {"bytes=4-5,0-1", Kind::Partial, {{0, 1}, {4, 5}}},
      {"bytes=0-1,2-3", Kind::Partial, {{0, 3}}},  // touching
      {"bytes=0-50,10-20,40-90", Kind::Partial, {{0, 90}}},
      {many, Kind::Partial, {{0, 99}}},
      {scattered, Kind::Whole, {}},                // too many pieces
      {"bytes=9-2", Kind::Unsatisfiable, {}},
      {"bytes=1000-", Kind::Unsatisfiable, {}},
      {"bytes=-0", Kind::Unsatisfiable, {}},
      {"bytes=1000-2000,-0", Kind::Unsatisfiable, {}},
  };
  for (const Case& c : cases) {
    const RangeAnswer a = TarnRelease::ReadRangeHeader(c.header, 1000);
    EXPECT_EQ(a.kind, c.kind) << c.header.substr(0, 40);
    EXPECT_EQ(a.ranges, c.ranges) << c.header.substr(0, 40);
  }
}

TEST_F(ServeLimitsTest, ARangeIsAnsweredAsReadAndALinkIntoTheCacheIsNotServed) {
  fs::create_symlink(release / ".tarn-cache/index", release / "hot_update/fixture_3/cache.txt");
  Start();
  const std::string path = "/hot_update/fixture_3/res/heroes.abx";
  const std::string bytes = File(path.substr(1));
  ASSERT_GT(bytes.size(), 100u);
  httplib::Client client("127.0.0.1", server->port());
  std::string many = "bytes=";
  for (int i = 0; i < 2600; ++i) many += (i ? "," : "") + std::string("0-99");
  auto merged = client.Get(path.c_str(), {{"Range", many}});
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->status, 206);
  EXPECT_EQ(merged->body, bytes.substr(0, 100));
  EXPECT_EQ(merged->get_header_value("Content-Range"), "bytes 0-99/" + std::to_string(bytes.size()));
  for (const char* ignored : {"items=0-5", "bytes=abc", "bytes=0-1;2-3"}) {
    auto whole = client.Get(path.c_str(), {{"Range", ignored}});
    ASSERT_TRUE(whole) << ignored;
    EXPECT_EQ(whole->status, 200) << ignored;
    EXPECT_EQ(whole->body, bytes) << ignored;
  }
  auto cache = client.Get("/hot_update/fixture_3/cache.txt");
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->status, 404);
}

}  // namespace
