// HTTPRequest against real servers on loopback: an in-process cpp-httplib
// server for the answers, a raw TCP peer for the ones no server library
// gives on purpose (silence, a head and then silence), and a port nobody
// listens on. The engine is stepped by hand, so the time-out counts the
// frames' time, not the wall clock; wall time only bounds the waits.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <lua.hpp>

#include "EngineTest.h"
#include "LoopbackPeer.h"
#include "ServeOnLoopback.h"
#include "TestCertificates.h"
#include "core/InstanceManager.h"
#include "core/LuaFunction.h"
#include "luabind/Binding.h"
#include "luabind/LuaState.h"
#include "net/CurlTransfer.h"
#include "net/HTTPRequest.h"
#include "net/HttpData.h"
#include "net/NetLua.h"
#include "net/PayloadSecret.h"

namespace {

using namespace std::chrono_literals;
using TarnCore::HttpData;
using TarnCore::HTTPRequest;
using TarnCore::HTTPResponse;
using TarnCore::LuaFunction;
using Status = HTTPRequest::RequestStatus;

// What the completion saw, written on the thread it ran on.
struct Done {
  // A count rather than a flag, so that a second completion of the same request shows up as 2.
  std::atomic<int> calls{0};
  // Once set it stays set, so one completion on a wrong thread is enough to fail the check later.
  std::atomic<bool> offMainThread{false};
  HTTPResponse response;
};

// What the server saw of one request.
struct Hit {
  std::string method;
  std::string target;
  std::string body;
  // Absent and empty are kept apart: nullopt means the header was not sent, which the GET test
  // checks for.
  std::optional<std::string> contentType;
  std::string contentLength;
};

// Decrypts a payload the way a web service does, with OpenSSL alone.
std::string ServerDecrypt(const std::string& base64) {
  // Base64 turns four characters into three bytes, so a buffer as long as the text is large
  // enough.
  std::vector<unsigned char> cipher(base64.size());
  int n = EVP_DecodeBlock(cipher.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                          static_cast<int>(base64.size()));
  if (n < 0) return "<not base64>";
  // EVP_DecodeBlock counts padding as decoded bytes, so one is taken off for each trailing "=".
  // Sixteen cipher bytes travel as 24 characters ending in "==": the call returns 18 and the loop
  // brings that back to 16. Without it the length would not be a whole number of AES blocks and
  // the final step would fail.
  for (size_t i = base64.size(); i > 0 && base64[i - 1] == '='; --i) --n;
  // One spare block, because EVP_DecryptUpdate may write up to a block more than it was given.
  std::vector<unsigned char> plain(static_cast<size_t>(n) + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0, tail = 0;
  // The chain stops at the first step that fails. Wrong padding shows only in the last step, so
  // its result counts as much as the others. The context is freed before ok is looked at, so both
  // outcomes release it.
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, TarnCore::payload_secret::kKey.data(),
                               TarnCore::payload_secret::kIV.data()) == 1 &&
            EVP_DecryptUpdate(ctx, plain.data(), &len, cipher.data(), n) == 1 &&
            EVP_DecryptFinal_ex(ctx, plain.data() + len, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return "<does not decrypt>";
  // The text is shorter than the buffer: for a single cipher block the update step holds the block
  // back, so len is 0 and tail alone gives the length.
  return std::string(plain.begin(), plain.begin() + len + tail);
}

// A port whose connects stall: it listens with no room in its accept queue
// and the queue is kept full, so the kernel drops every further handshake.
class StalledConnects {
 public:
  StalledConnects() {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is still 0, so bind picks a free one. getsockname writes the chosen port
    // back into addr, which the fillers below use as their destination.
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listen_, 0) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("StalledConnects: cannot listen");
    port_ = ntohs(addr.sin_port);
    // Several fillers, since Linux still lets a connection into the queue at a backlog of 0. They
    // are non-blocking because a connect whose handshake is dropped would otherwise hold up the
    // constructor; their results do not matter.
    for (int i = 0; i < 4; ++i) {
      int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      fillers_.push_back(s);
    }
    std::this_thread::sleep_for(50ms);  // the fillers' handshakes settle
  }
  // The fillers stay open until here, and nothing accepts them, so the queue is full for as long
  // as the object lives. A test must keep it alive until its request has ended.
  ~StalledConnects() {
    for (int s : fillers_) ::close(s);
    ::close(listen_);
  }
  int port() const { return port_; }

 private:
  int listen_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

// The fixture runs a recording HTTP server on its own thread while the test thread steps the
// engine. A test builds a description, hands it to Launch or Run, pumps frames until the
// completion has come, and then compares the response with what the server recorded.
class HttpRequestTest : public tarn_test::EngineTest {
 protected:
  HttpRequestTest() {
    InstanceManager::Loom();
    // Handlers run on the server's threads while the test reads the list, hence the lock. Each
    // route takes its own copy of this lambda.
    auto record = [this](const httplib::Request& req) {
      std::lock_guard lock(hitsLock_);
      hits_.push_back({req.method, req.target, req.body,
                       req.has_header("Content-Type") ? std::optional(req.get_header_value("Content-Type"))
                                                      : std::nullopt,
                       req.get_header_value("Content-Length")});
    };
    server_.Get("/get", [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content("h\xc3\xa9llo", "text/plain");
    });
    server_.Post("/post", [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content("posted", "text/plain");
    });
    server_.Get(R"(/status/(\d+))", [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.status = std::stoi(req.matches[1]);
      // A 204 answer carries no body. The other statuses send one, so the tests can show that the
      // body of a failed answer is not handed over.
      if (res.status != 204) res.set_content("not this", "text/plain");
    });
    server_.Get("/flaky", [this, record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      // fetch_sub returns the value from before the subtraction: starting at 2, the first two
      // requests see 2 and 1 and get a 500, the third sees 0 and gets "ok". Further requests push
      // the counter below zero and still succeed.
      if (flakyFailures_.fetch_sub(1) > 0) {
        res.status = 500;
      } else {
        res.set_content("ok", "text/plain");
      }
    });
    // One request per connection: an idle kept-alive connection would hold
    // a server thread, and stop() waits for it.
    server_.set_keep_alive_max_count(1);
    // Serving starts last, so no request can meet a half-filled route table.
    port_ = tarn_test::ServeOnLoopback(server_, serverThread_);
  }

  ~HttpRequestTest() override {
    // A request still out (a failed assertion left it) must end before the
    // engine goes: stop the peers and let it fail.
    server_.stop();
    serverThread_.join();
    // Requests that already completed return at once; each one still out is given up to ten
    // seconds.
    for (auto& [request, done] : started_) PumpUntilDone(*done);
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // The retry count is left at its default, which means three attempts. Tests that want a single
  // one set it to 0 themselves.
  std::shared_ptr<HttpData> Get(const std::string& url) {
    auto data = std::make_shared<HttpData>(url);
    data->method("GET");
    return data;
  }

  // Hands out a copy, so the caller can go through it after the lock is released.
  std::vector<Hit> Hits() {
    std::lock_guard lock(hitsLock_);
    return hits_;
  }
  std::vector<std::string> HitTargets() {
    std::vector<std::string> targets;
    for (const Hit& h : Hits()) targets.push_back(h.target);
    return targets;
  }
  void ClearHits() {
    std::lock_guard lock(hitsLock_);
    hits_.clear();
  }

  // A started request whose completion is recorded in the returned record.
  std::pair<std::shared_ptr<HTTPRequest>, std::shared_ptr<Done>> Launch(std::shared_ptr<HttpData> data) {
    // The completion shares ownership of the record, so one that comes late, after the test body
    // has returned, still writes into live memory.
    auto done = std::make_shared<Done>();
    const auto mainThread = std::this_thread::get_id();
    auto request = std::make_shared<HTTPRequest>(std::move(data), [done, mainThread](const HTTPResponse& r) {
      if (std::this_thread::get_id() != mainThread) done->offMainThread = true;
      done->response = r;
      // Raised last: whoever sees a count above zero finds the response already stored.
      done->calls++;
    });
    // Noted before Start, so the destructor can wait for the request however the test ends.
    started_.emplace_back(request, done);
    request->Start();
    return {request, done};
  }

  // Frames in which no time passes, until the completion ran.
  bool PumpUntilDone(const Done& done) {
    return PumpUntil([&] { return done.calls > 0; });
  }
  // Frames of zero length let the engine do its work without bringing a request's time-out nearer;
  // only the ten seconds of wall time end the loop. The condition is asked once more at the end,
  // so a result that arrives right at the deadline still counts.
  bool PumpUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
      Frame(0);
      std::this_thread::sleep_for(1ms);
    }
    return condition();
  }
  // Used where something must not happen: it gives a stray second completion or an early time-out
  // real time to turn up.
  void PumpFor(std::chrono::milliseconds wall) {
    const auto end = std::chrono::steady_clock::now() + wall;
    while (std::chrono::steady_clock::now() < end) {
      Frame(0);
      std::this_thread::sleep_for(1ms);
    }
  }

  // Runs one request to its completion and checks that it came once, on
  // the main thread, and stays at once for a few more frames.
  HTTPResponse Run(std::shared_ptr<HttpData> data) {
    auto [request, done] = Launch(std::move(data));
    // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void. Without
    // a completion the caller gets a default response, and this failure is reported with it.
    EXPECT_TRUE(PumpUntilDone(*done)) << "no completion";
    PumpFor(30ms);
    EXPECT_EQ(done->calls, 1);
    EXPECT_FALSE(done->offMainThread);
    return done->response;
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread serverThread_;
  std::mutex hitsLock_;
  std::vector<Hit> hits_;
  // Set by the test thread and counted down on the server's threads.
  std::atomic<int> flakyFailures_{0};
  // Keeps each request and its record alive until the fixture is gone, even if the test drops its
  // own pointers.
  std::vector<std::pair<std::shared_ptr<HTTPRequest>, std::shared_ptr<Done>>> started_;
};

TEST_F(HttpRequestTest, GetSendsTheQueryAndHandsOverTheBodyAsItArrived) {
  auto data = Get(Url("/get"));
  data->AddGetData("a", "1", false);
  data->AddGetData("b", "x y", true);
  // Set on purpose although a GET has no body: the server must see no such header, as the last
  // check confirms.
  data->contentType = "text/never-sent";
  HTTPResponse response = Run(data);

  EXPECT_FALSE(response.Failed()) << response.Error().value_or("");
  EXPECT_FALSE(response.Error().has_value());
  EXPECT_EQ(response.GetResponseText(), "h\xc3\xa9llo");
  ASSERT_TRUE(response.data.has_value());
  EXPECT_EQ(*response.data, (std::vector<uint8_t>{'h', 0xc3, 0xa9, 'l', 'l', 'o'}));
  // The response names the URL as it was given, without the query that the server saw in its
  // target.
  EXPECT_EQ(response.Url(), Url("/get"));
  auto hits = Hits();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].method, "GET");
  EXPECT_EQ(hits[0].target, "/get?a=1&b=%78%20%79");
  EXPECT_FALSE(hits[0].contentType.has_value());
}

TEST_F(HttpRequestTest, PostSendsTheMembersAsJsonEncryptedUnlessSwitchedOff) {
  struct Case {
    const char* name;
    bool addMembers;
    bool encrypt;
    std::string contentType;
  };
  // The last case leaves encryption on with nothing to send. The body must stay empty: padding an
  // empty text would otherwise produce a whole cipher block.
  const Case cases[] = {
      {"encrypted", true, true, "application/json;charset=UTF-8"},
      {"plain", true, false, "application/x-plain"},
      {"no members", false, true, "application/json;charset=UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearHits();
    auto data = std::make_shared<HttpData>(Url("/post"));
    data->method("post");
    data->isEncrypt = c.encrypt;
    data->contentType = c.contentType;
    // Query pairs belong to a GET; the target checked below has to be the bare path.
    data->AddGetData("ignored", "1", false);
    if (c.addMembers) {
      data->AddPostData("user", "ann");
      data->AddPostData("note", "caf\xc3\xa9 & \"quotes\"");
    }
    HTTPResponse response = Run(data);
    EXPECT_FALSE(response.Failed()) << response.Error().value_or("");
    EXPECT_EQ(response.GetResponseText(), "posted");

    auto hits = Hits();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].method, "POST");
    EXPECT_EQ(hits[0].target, "/post");
    EXPECT_EQ(hits[0].contentType.value_or("<none>"), c.contentType);
    // The length is that of the bytes sent, so in the encrypted case it counts the base64 text and
    // not the JSON.
    EXPECT_EQ(hits[0].contentLength, std::to_string(hits[0].body.size()));
    // é travels as its raw UTF-8 bytes and & stays as it is; only the quotes are escaped.
    const std::string expected = c.addMembers ? R"({"user":"ann","note":"café & \"quotes\""})" : "";
    if (!c.addMembers) {
      EXPECT_EQ(hits[0].body, "");
    } else if (c.encrypt) {
      EXPECT_NE(hits[0].body, expected);
      EXPECT_EQ(ServerDecrypt(hits[0].body), expected);
    } else {
      EXPECT_EQ(hits[0].body, expected);
    }
  }
}

TEST_F(HttpRequestTest, FailedAttemptsAreRetriedPerUrlAndOnlyTheLastIsReported) {
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    int retryCount;  // -1: the default
    int flakyFailures;
    std::vector<std::string> expectedHits;
    std::string expectedError;  // empty: success
    std::string finalPath;
  };
  const std::string serverError = "error: StatusCode : InternalServerError";
  // The expected hits are the whole sequence of attempts. With two URLs and one retry the server
  // sees four requests, yet only the 503 of the last is reported. A flaky count of 2 uses up two
  // of the three default attempts, so the third succeeds and the earlier errors leave no trace.
  const std::vector<Case> cases = {
      {"default retries", {"/status/500"}, -1, 0, {"/status/500", "/status/500", "/status/500"}, serverError,
       "/status/500"},
      {"no retries", {"/status/500"}, 0, 0, {"/status/500"}, serverError, "/status/500"},
      {"two urls", {"/status/500", "/status/503"}, 1, 0,
       {"/status/500", "/status/500", "/status/503", "/status/503"}, "error: StatusCode : ServiceUnavailable",
       "/status/503"},
      {"third attempt succeeds", {"/flaky"}, -1, 2, {"/flaky", "/flaky", "/flaky"}, "", "/flaky"},
      {"candidate succeeds", {"/status/404", "/get"}, 0, 0, {"/status/404", "/get"}, "", "/get"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearHits();
    // Set anew for each case, since the handler keeps counting down from wherever it stands.
    flakyFailures_ = c.flakyFailures;
    auto data = Get(Url(c.paths[0]));
    for (size_t i = 1; i < c.paths.size(); ++i) data->AddCandidateUrl(Url(c.paths[i]));
    if (c.retryCount >= 0) data->retryCount(c.retryCount);
    HTTPResponse response = Run(data);
    EXPECT_EQ(HitTargets(), c.expectedHits);
    EXPECT_EQ(response.Error().value_or(""), c.expectedError);
    // Data and error exclude each other: the body is there exactly when no error is expected.
    EXPECT_EQ(response.data.has_value(), c.expectedError.empty());
    EXPECT_EQ(response.Url(), Url(c.finalPath));
  }
}

TEST_F(HttpRequestTest, AStatusOtherThan200FailsWithItsName) {
  // Three of these are 2xx codes and fail all the same: success is 200 alone, not the whole range.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"204", "NoContent"}, {"206", "PartialContent"}, {"404", "NotFound"}, {"299", "299"}};
  for (const auto& [code, name] : cases) {
    auto data = Get(Url("/status/" + code));
    data->retryCount(0);
    HTTPResponse response = Run(data);
    EXPECT_EQ(response.Error().value_or(""), "error: StatusCode : " + name);
    EXPECT_FALSE(response.data.has_value());
  }
}

TEST_F(HttpRequestTest, ARefusedPortFailsWithTheTransportsMessageAfterItsRetries) {
  const std::string url = "http://127.0.0.1:" + std::to_string(tarn_test::RefusedPort()) + "/x";
  HTTPResponse response = Run(Get(url));
  const std::string error = response.Error().value_or("");
  EXPECT_EQ(error.rfind("error: ", 0), 0u) << error;
  // Some text must follow the prefix. Its wording belongs to the transport, so it is not pinned
  // down here.
  EXPECT_GT(error.size(), std::string("error: ").size());
  EXPECT_NE(error, "error: time out");
  EXPECT_EQ(response.Url(), url);
  EXPECT_FALSE(response.data.has_value());
}

TEST_F(HttpRequestTest, ADescriptionWithoutAMethodFailsAtStartAndSendsNothing) {
  auto data = std::make_shared<HttpData>(Url("/get"));
  // Run also checks that this failure arrives like others, as one completion on the main thread
  // rather than an exception out of Start.
  HTTPResponse response = Run(data);
  const std::string error = response.Error().value_or("");
  EXPECT_EQ(error.rfind("error: ", 0), 0u) << error;
  EXPECT_GT(error.size(), std::string("error: ").size());
  EXPECT_TRUE(Hits().empty());
  // Its three attempts are used up: the last URL is gone.
  EXPECT_THROW(data->GetCurUrl(), std::out_of_range);
}

TEST_F(HttpRequestTest, ASilentServerTimesOutAfterTheWholeSecondsOfTheLimit) {
  // Frames in which time passes: up to `quiet` seconds nothing happens, a
  // quarter second more reaches the limit.
  struct Case {
    int32_t timeout;
    float quiet;
  };
  // The limit counts in whole seconds: 2000 ms ends at 1.75 + 0.25 = 2 s, while 1500 ms is cut to
  // 1 s and ends at 0.75 + 0.25. These fractions are exact in a float, so the sums meet the limit
  // without rounding.
  for (const Case c : {Case{2000, 1.75f}, Case{1500, 0.75f}}) {
    SCOPED_TRACE(c.timeout);
    tarn_test::LoopbackPeer peer;
    auto data = Get("http://127.0.0.1:" + std::to_string(peer.port()) + "/silent");
    data->timeout = c.timeout;
    data->retryCount(0);
    // The second round must not find the "time out" line that the first one logged.
    log_.Clear();
    auto [request, done] = Launch(data);
    ASSERT_TRUE(peer.Accept());
    // With the head read, the request is known to be out and waiting for its answer before frame
    // time begins to pass.
    ASSERT_TRUE(peer.ReadHttpHead().has_value());
    Frame(0);  // the timers start counting from here
    Frame(c.quiet);
    PumpFor(50ms);
    EXPECT_EQ(done->calls, 0);
    EXPECT_EQ(request->Status(), Status::ReadWrite);
    EXPECT_FALSE(log_.Contains("time out"));

    Frame(0.25f);
    ASSERT_TRUE(PumpUntilDone(*done));
    EXPECT_FALSE(done->offMainThread);
    EXPECT_EQ(done->response.Error().value_or(""), "error: time out");
    EXPECT_EQ(request->Status(), Status::Over);
    EXPECT_TRUE(log_.Contains("time out"));
    EXPECT_TRUE(peer.SeesClose(5s)) << "the aborted transfer keeps its connection";
  }
}

TEST_F(HttpRequestTest, AStalledConnectEndsWithTheRequestsOwnTimeOut) {
  StalledConnects stalled;
  auto data = Get("http://127.0.0.1:" + std::to_string(stalled.port()) + "/");
  data->timeout = 1000;
  data->retryCount(0);
  auto launched = Launch(data);
  Done& done = *launched.second;
  Frame(0);
  // Wall time well past the limit with no frame time: the transport waits on.
  PumpFor(1500ms);
  // A connect limit of the same length inside the transport would have ended the request by now,
  // with an error of its own instead of "time out".
  EXPECT_EQ(done.calls, 0) << done.response.Error().value_or("");
  // One second of frame time reaches the 1000 ms limit, whatever the wall clock says.
  Frame(1.0f);
  ASSERT_TRUE(PumpUntilDone(done));
  EXPECT_EQ(done.response.Error().value_or(""), "error: time out");
}

TEST_F(HttpRequestTest, OnceTheHeadArrivedTheBodyHasNoTimeLimit) {
  tarn_test::LoopbackPeer peer;
  auto data = Get("http://127.0.0.1:" + std::to_string(peer.port()) + "/stall");
  data->timeout = 1000;
  data->retryCount(0);
  std::vector<int64_t> progress;
  // Named pieces rather than a structured binding: the lambdas below capture them.
  auto launched = Launch(data);
  std::shared_ptr<HTTPRequest> request = launched.first;
  std::shared_ptr<Done> done = launched.second;
  // Set after Start but before the peer answers, so no body byte can go by unreported.
  request->SetDownloadEvent([&progress](int64_t bytes) { progress.push_back(bytes); });
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(peer.ReadHttpHead().has_value());
  // The head promises ten bytes and only five follow, which holds the transfer in the middle of
  // its body.
  peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello");
  ASSERT_TRUE(PumpUntil([&] { return request->Status() == Status::Reading; }));

  // Well past the limit: the time-out fires and leaves the body alone.
  for (int i = 0; i < 3; ++i) Frame(1.0f);
  PumpFor(50ms);
  EXPECT_EQ(done->calls, 0);
  EXPECT_EQ(request->Status(), Status::Reading);
  ASSERT_FALSE(progress.empty());
  // Progress counts body bytes only: "hello" is 5, and the head adds nothing.
  EXPECT_EQ(progress.back(), 5);

  peer.Send("world");
  ASSERT_TRUE(PumpUntilDone(*done));
  EXPECT_FALSE(done->offMainThread);
  EXPECT_FALSE(done->response.Failed()) << done->response.Error().value_or("");
  EXPECT_EQ(done->response.GetResponseText(), "helloworld");
  // The same count may be reported twice, but it must not go down.
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]);
  // Completed: the progress callback is gone with the completion.
  const size_t reports = progress.size();
  Frame(1.0f);
  EXPECT_EQ(progress.size(), reports);
}

TEST_F(HttpRequestTest, ABodyOverItsLimitEndsTheAttemptAsTooLargeAndOneAtItIsWhole) {
  server_.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "text/plain");
  });
  server_.Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const size_t total = std::stoul(req.matches[1]);
    res.set_chunked_content_provider("text/plain", [total](size_t offset, httplib::DataSink& sink) {
      if (offset >= total) {
        sink.done();
        return true;
      }
      const std::string piece(std::min<size_t>(total - offset, 1000), 'y');
      return sink.write(piece.data(), piece.size());
    });
  });
  const struct {
    std::string path;
    bool tooLarge;
  } cases[] = {
      {"/bytes/4096", false},   {"/bytes/4097", true},   // a declared length
      {"/chunked/4096", false}, {"/chunked/4097", true}, // none: counted as it arrives
      {"/bytes/0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto data = Get(Url(c.path));
    data->maxBodyBytes = 4096;
    data->retryCount(0);
    HTTPResponse response = Run(data);
    EXPECT_EQ(response.TooLarge(), c.tooLarge);
    if (c.tooLarge) {
      EXPECT_EQ(response.Error().value_or(""), "error: the answer is larger than 4096 bytes");
      EXPECT_FALSE(response.data.has_value());
    } else {
      EXPECT_FALSE(response.Failed()) << response.Error().value_or("");
      EXPECT_EQ(response.GetResponseText().size(), std::stoul(c.path.substr(c.path.rfind('/') + 1)));
    }
  }
}

TEST_F(HttpRequestTest, ATotalTimeLimitEndsABodyThatNeverEnds) {
  tarn_test::LoopbackPeer peer;
  auto data = Get("http://127.0.0.1:" + std::to_string(peer.port()) + "/endless");
  data->totalTimeout = 300;
  data->retryCount(0);
  auto [request, done] = Launch(data);
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(peer.ReadHttpHead().has_value());
  peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nstarted");
  ASSERT_TRUE(PumpUntilDone(*done));
  EXPECT_TRUE(done->response.Failed());
  EXPECT_FALSE(done->response.TooLarge());
  EXPECT_NE(done->response.Error().value_or("").find("timed out"), std::string::npos)
      << done->response.Error().value_or("");
}

TEST_F(HttpRequestTest, ManyRequestsAtOnceEachCompleteOnceOnTheMainThread) {
  constexpr int kRequests = 24;
  std::vector<std::shared_ptr<Done>> dones;
  for (int i = 0; i < kRequests; ++i) {
    auto data = Get(Url("/get"));
    // A different query for each request, though the route gives the same answer to them all.
    data->AddGetData("i", std::to_string(i), false);
    dones.push_back(Launch(data).second);
  }
  ASSERT_TRUE(PumpUntil([&] {
    for (auto& d : dones)
      if (d->calls == 0) return false;
    return true;
  }));
  PumpFor(30ms);
  for (auto& d : dones) {
    EXPECT_EQ(d->calls, 1);
    EXPECT_FALSE(d->offMainThread);
    EXPECT_EQ(d->response.GetResponseText(), "h\xc3\xa9llo");
  }
  // As many hits as requests: none was lost, and none was retried behind a completion that looks
  // fine.
  EXPECT_EQ(Hits().size(), static_cast<size_t>(kRequests));
}

TEST_F(HttpRequestTest, AnHttpsServerWithAnUntrustedCertificateIsRefused) {
  // A self-signed certificate for 127.0.0.1: the name matches, only the
  // trust is missing.
  std::string dir = (std::filesystem::temp_directory_path() / "tarn-https-XXXXXX").string();
  // mkdtemp replaces the XXXXXX inside the string itself, so the paths below must be built after
  // this call.
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string cert = dir + "/cert.pem", key = dir + "/key.pem";
  const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
                           " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                           key + " -out " + cert + " >/dev/null 2>&1";
  // Needs the openssl command-line tool on the machine; without it the test stops here.
  ASSERT_EQ(std::system(make.c_str()), 0);
  httplib::SSLServer tls(cert.c_str(), key.c_str());
  ASSERT_TRUE(tls.is_valid());
  std::atomic<int> answered{0};
  tls.set_keep_alive_max_count(1);
  tls.Get("/get", [&](const httplib::Request&, httplib::Response& res) {
    answered++;
    res.set_content("secret", "text/plain");
  });
  std::thread serving;
  const int port = tarn_test::ServeOnLoopback(tls, serving);

  // The server does answer a client that skips the check...
  {
    // Rules out a broken server as the reason for the refusal below.
    httplib::SSLClient probe("127.0.0.1", port);
    probe.enable_server_certificate_verification(false);
    auto answer = probe.Get("/get");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "secret");
  }
  // ...and a request does not get that far.
  auto data = Get("https://127.0.0.1:" + std::to_string(port) + "/get");
  data->retryCount(0);
  HTTPResponse response = Run(data);
  const std::string error = response.Error().value_or("");
  EXPECT_EQ(error.rfind("error: ", 0), 0u) << error;
  // Looks for the word itself, so that a refused connection or a time-out cannot pass for a
  // rejected certificate.
  EXPECT_NE(error.find("certificate"), std::string::npos) << error;
  EXPECT_FALSE(response.data.has_value());
  // The one answer went to the probe; the request ended before its handler could run.
  EXPECT_EQ(answered, 1);

  // Stop comes before join, which would otherwise wait for a server that goes on serving. The
  // handler refers to locals of this test, so the thread has to end before they do.
  tls.stop();
  serving.join();
  std::filesystem::remove_all(dir);
}

TEST_F(HttpRequestTest, AServerSignedByTheNamedTrustStoreIsAcceptedAndByTheSystemStoreNot) {
  tarn_test::TestCertificates certs;
  ASSERT_TRUE(certs.ok);
  httplib::SSLServer tls(certs.serverCert.c_str(), certs.serverKey.c_str());
  ASSERT_TRUE(tls.is_valid());
  tls.set_keep_alive_max_count(1);
  tls.Get("/get", [](const httplib::Request&, httplib::Response& res) { res.set_content("trusted", "text/plain"); });
  std::thread serving;
  const int port = tarn_test::ServeOnLoopback(tls, serving);
  // The trust store is set for the whole namespace and not per request, so it would outlast this
  // test. A destructor resets it even when an ASSERT returns early.
  struct ResetTrust {
    ~ResetTrust() { TarnCore::CurlTransfer::SetTrustStore(""); }
  } reset;
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/get";

  // The refusal comes first, against the same server and certificate, so the later success can
  // only be due to the named store.
  auto refused = Get(url);
  refused->retryCount(0);
  EXPECT_NE(Run(refused).Error().value_or("").find("certificate"), std::string::npos);

  TarnCore::CurlTransfer::SetTrustStore(certs.caFile);
  // A fresh description, because the single attempt of the first one is used up.
  auto accepted = Get(url);
  accepted->retryCount(0);
  HTTPResponse response = Run(accepted);
  EXPECT_FALSE(response.Failed()) << response.Error().value_or("");
  EXPECT_EQ(response.GetResponseText(), "trusted");

  tls.stop();
  serving.join();
}

TEST_F(HttpRequestTest, AScriptsCompletionIsCalledOnceAndItsHandleReleased) {
  // Registration comes before Install, which puts the registered types into the new state.
  TarnCore::RegisterNetLua();
  auto state = std::make_shared<luabind::LuaState>();
  luabind::Install(state->L());
  // args is 1 for the response plus the number of extra arguments, so a 1 means the response came
  // alone. got is true only for a nil Error and a text that is not empty.
  state->DoString("calls = 0 args = 0 function onDone(r, ...) calls = calls + 1 args = 1 + select('#', ...)"
                  " got = tostring(r.Error == nil and r:GetResponseText() ~= '') end",
                  "t");
  lua_getglobal(state->L(), "onDone");
  auto onDone = std::make_shared<LuaFunction>(state, -1);
  // The LuaFunction was made from the top of the stack and left the value there, so it is popped
  // here.
  lua_pop(state->L(), 1);
  auto request = HTTPRequest::CreateHttpRequest(Get(Url("/get")), onDone);
  request->Start();
  // There is no Done record on this path; the release of the script's handle is the sign that the
  // completion has run.
  ASSERT_TRUE(PumpUntil([&] { return !onDone->IsAlive(); }));
  PumpFor(30ms);
  state->DoString("result = calls .. ' ' .. args .. ' ' .. got", "t");
  lua_getglobal(state->L(), "result");
  // One call, one argument, and a successful response with text.
  EXPECT_STREQ(lua_tostring(state->L(), -1), "1 1 true");
  lua_pop(state->L(), 1);
  EXPECT_EQ(Hits().size(), 1u);
}

}  // namespace
