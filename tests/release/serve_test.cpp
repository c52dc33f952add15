// tarn serve in process, on a packed release: the configuration answer, files
// with their exact sizes and ranges over keep-alive connections, nothing from
// outside the folder, and the game-server peer answering a real client.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include <httplib.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "EngineTest.h"
#include "ReleaseTestSupport.h"
#include "core/Event.h"
#include "engine/Component.h"
#include "engine/SceneObject.h"
#include "net/MinaClient.h"
#include "release/DevServer.h"

namespace {

using namespace tarn_test;
using namespace std::chrono_literals;

// Runs a development server inside the test process and talks to it over loopback, as an HTTP file
// server and as a game-server peer. The fixture packs a release, adds a file outside it and two
// links, and starts the server; its tests compare answers with the bytes on disk and with the
// collected log. Requests are served while the test thread waits in a client call, so log lines
// arrive on another thread and a mutex guards them. The peer tests build their own server on an
// empty folder and connect to gamePort().
class ServeTest : public ::testing::Test {
 protected:
  ServeTest() {
    WriteFixtureProject(project.path());
    EXPECT_TRUE(PackFixture(project.path(), release.path()).ok());
    WriteFile(outside / "secret.txt", "secret");
    // The links are made after the pack because their folder must exist by then. The first leads
    // out of the release to the secret file, the second to a script within it.
    fs::create_symlink(outside / "secret.txt", release / "hot_update/fixture_3/link-out.txt");
    fs::create_symlink(release / "hot_update/fixture_3/Lua/Main.lua", release / "hot_update/fixture_3/link-in.lua");
    Start({});
  }

  void Start(const fs::path& config) {
    // The old server goes before its successor is built; assigning the pointer alone would keep
    // both alive meanwhile. With port 0 the system chooses a free port, so the client can be made
    // only after the server.
    server.reset();
    TarnRelease::ServeOptions options;
    options.root = release.path();
    options.port = 0;
    options.config = config;
    options.log = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(logMutex);
      log.push_back(line);
    };
    server = std::make_unique<TarnRelease::DevServer>(options);
    client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
  }

  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(logMutex);
    return log;
  }

  // Members are destroyed in reverse order: client, then server, then the log and its mutex. The
  // server's log callback uses both, so they must stay declared above the server.
  TempDir project, release, outside;
  std::mutex logMutex;
  std::vector<std::string> log;
  std::unique_ptr<TarnRelease::DevServer> server;
  std::unique_ptr<httplib::Client> client;
};

TEST_F(ServeTest, TheConfigurationAnswerComesFromItsFileReadAgainOnEveryRequest) {
  auto res = client->Post("/game/config", "combine_channel_identify=test&game_identify=x&time=1",
                          "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The file's answer, with the game-server peer announced where this
  // client reached the server.
  const std::string peer = "\"game_server\":\"127.0.0.1:" + std::to_string(server->gamePort()) + "\"";
  std::string packed = ReadFile(release / "config-answer.json");
  while (!packed.empty() && packed.back() == '\n') packed.pop_back();
  ASSERT_EQ(packed.substr(packed.size() - 2), "}}");
  EXPECT_EQ(res->body, packed.substr(0, packed.size() - 2) + "," + peer + "}}");
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");

  const fs::path mine = outside / "answer.json";
  WriteFile(mine, R"({"code":1,"data":{"hot_version":"9","force_update_url":"https://example.com/app","updateinfo":1,)"
                  R"("game_server":"10.0.0.5:9000"}})");
  Start(mine);
  res = client->Post("/game/config", "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, ReadFile(mine)) << "a game server the answer names stays";
  // The file changes under the running server, with no new Start. As this answer has no data
  // object, it comes back byte for byte, without a game_server.
  WriteFile(mine, R"({"code":2})");
  res = client->Post("/game/config", "", "application/x-www-form-urlencoded");
  EXPECT_EQ(res->body, R"({"code":2})");

  // A broken answer file is the server's fault, said as such.
  WriteFile(mine, R"({"code":1,)");
  res = client->Post("/game/config", "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  auto lines = Log();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(mine.string() + " is not valid JSON") != std::string::npos;
  }));
}

TEST_F(ServeTest, FilesComeWithTheirExactSizeAndRangesAsAsked) {
  const std::string path = "/hot_update/fixture_3/res/heroes.abx";
  const std::string bytes = ReadFile(release / path.substr(1));
  auto res = client->Get(path.c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, bytes);
  EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(bytes.size()));

  const std::string n = std::to_string(bytes.size());
  struct Range {
    std::string header;
    int status;
    std::string body;
    std::string contentRange;
  };
  const std::vector<Range> cases = {
      {"bytes=0-9", 206, bytes.substr(0, 10), "bytes 0-9/" + n},
      {"bytes=10-", 206, bytes.substr(10), "bytes 10-" + std::to_string(bytes.size() - 1) + "/" + n},
      {"bytes=-5", 206, bytes.substr(bytes.size() - 5), "bytes " + std::to_string(bytes.size() - 5) + "-" +
                                                            std::to_string(bytes.size() - 1) + "/" + n},
      {"bytes=5-99999", 206, bytes.substr(5), "bytes 5-" + std::to_string(bytes.size() - 1) + "/" + n},
      {"bytes=" + n + "-", 416, "", "bytes */" + n},
      {"bytes=99999-100000", 416, "", "bytes */" + n},
      {"bytes=9-2", 416, "", ""},
  };
  for (const auto& c : cases) {
    auto r = client->Get(path.c_str(), {{"Range", c.header}});
    ASSERT_TRUE(r) << c.header;
    EXPECT_EQ(r->status, c.status) << c.header;
    EXPECT_EQ(r->body, c.body) << c.header;
    if (!c.contentRange.empty()) {
      EXPECT_EQ(r->get_header_value("Content-Range"), c.contentRange) << c.header;
    }
  }
  auto multi = client->Get(path.c_str(), {{"Range", "bytes=0-1,4-5"}});
  ASSERT_TRUE(multi);
  EXPECT_EQ(multi->status, 206);
  EXPECT_NE(multi->get_header_value("Content-Type").find("multipart/byteranges"), std::string::npos);

  auto head = client->Head(path.c_str());
  ASSERT_TRUE(head);
  EXPECT_EQ(head->get_header_value("Content-Length"), n);
  EXPECT_TRUE(head->body.empty());
}

TEST_F(ServeTest, OneConnectionCarriesManyRequests) {
  client->set_keep_alive(true);
  for (const char* path : {"/hot_update/fixture_3/appinfo.json", "/hot_update/fixture_3/assetinfo.json",
                           "/hot_update/fixture_3/Lua/Main.lua"}) {
    auto res = client->Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, ReadFile(release / std::string(path).substr(1)));
  }
  // One line per request, all from the one client port.
  std::set<std::string> clients;
  std::size_t requests = 0;
  for (const auto& line : Log()) {
    if (line.find(" GET /hot_update/fixture_3/") == std::string::npos) continue;
    ++requests;
    // A log line begins with the client's address and port, up to the first space. A second
    // connection would come from another port and add a member to the set.
    clients.insert(line.substr(0, line.find(' ')));
    EXPECT_NE(line.find(" 200 "), std::string::npos) << line;
  }
  EXPECT_EQ(requests, 3u);
  EXPECT_EQ(clients.size(), 1u);
}

// Requests are sent as raw bytes: an HTTP client library would tidy them up.
TEST_F(ServeTest, NothingOutsideTheReleaseFolderIsServed) {
  // Besides paths that climb out, plainly or percent-encoded, the list holds spellings such as
  // /hot_update/./fixture_3/appinfo.json that would name a real file inside once normalized; these
  // must be refused too, as must folders.
  const std::vector<std::string> targets = {
      "/../secret.txt",
      "/hot_update/../../secret.txt",
      "/%2e%2e/secret.txt",
      "/hot_update/%2E%2e/%2e%2E/secret.txt",
      "/hot_update/fixture_3/..%2f..%2f..%2fsecret.txt",
      "/hot_update/fixture_3/link-out.txt",
      "/hot_update/./fixture_3/appinfo.json",
      "//etc/passwd",
      "/hot_update//fixture_3/appinfo.json",
      "/hot_update\\fixture_3\\appinfo.json",
      "/hot_update/fixture_3/appinfo.json%00.txt",
      "/.tarn-cache/index",
      "/hot_update/fixture_3",
      "/",
  };
  for (const auto& target : targets) {
    const std::string response = RawHttp(server->port(), "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(response.starts_with("HTTP/1.1 404") || response.starts_with("HTTP/1.1 400")) << target << ":\n" << response.substr(0, 60);
    // The word is both the content of the outside file and part of several targets, so this also
    // fails if an error answer repeats the requested path.
    EXPECT_EQ(response.find("secret"), std::string::npos) << target;
    EXPECT_EQ(response.find("\"code\""), std::string::npos) << target;
  }
  // A link that stays inside is followed.
  auto res = client->Get("/hot_update/fixture_3/link-in.lua");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// The game-server peer answers the framework's own client: frames out and
// back, events delivered on the main thread.
class GamePeerTest : public EngineTest {};

// Drains the event bus each frame, as the game manager does in a running game.
class BusDrain : public engine::Component {
 protected:
  void OnUpdate() override {
    TarnCore::Event::processInEvents();
    TarnCore::Event::processOutEvents();
  }
};

// Turns each event into a short string, so that a test can compare both content and order. The bus
// is given handler names, so those in t.Add must match those passed to registerOut.
class Recorder : public TarnCore::Reflected<Recorder> {
 public:
  static void RegisterMethods(TarnCore::MethodTable<Recorder>& t) {
    t.Add("OnConnectStatus", [](Recorder& self, const TarnCore::VariantList& a) {
      self.calls.push_back(a.at(0).AsBool() ? "up" : "down");
    });
    t.Add("OnEventBackFromServer", [](Recorder& self, const TarnCore::VariantList& a) {
      rapidjson::StringBuffer out;
      rapidjson::Writer<rapidjson::StringBuffer> w(out);
      // An answer without a JSON argument leaves the buffer empty, which gives "7:0:" where
      // another gives "1001:0:{"hero":"knight"}".
      if (a.at(2).kind() == TarnCore::Variant::Kind::Json) a.at(2).AsJson().Accept(w);
      self.calls.push_back(std::to_string(a.at(0).AsInt32()) + ":" + std::to_string(a.at(1).AsInt32()) + ":" +
                           out.GetString());
    });
  }
  std::vector<std::string> calls;
};

TEST_F(GamePeerTest, EachRequestComesBackWithItsEventAndArguments) {
  TempDir root;
  TarnRelease::ServeOptions options;
  options.root = root.path();
  options.port = 0;
  std::mutex logMutex;
  std::vector<std::string> log;
  options.log = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(logMutex);
    log.push_back(line);
  };
  TarnRelease::DevServer server(options);
  engine::SceneObject::Create("BusDrain")->AddComponent<BusDrain>();
  auto recorder = std::make_shared<Recorder>();
  TarnCore::Event::registerOut("onConnectStatus", recorder, "OnConnectStatus");
  TarnCore::Event::registerOut("onEventBackFromServer", recorder, "OnEventBackFromServer");
  auto client = std::make_unique<TarnCore::MinaClient>();
  // Runs frames until n calls are recorded in total since the start, not n further ones, or until
  // ten seconds have passed. The short sleep leaves time for the network side.
  auto until = [&](std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (recorder->calls.size() < n && std::chrono::steady_clock::now() < deadline) {
      Frame();
      std::this_thread::sleep_for(1ms);
    }
    return recorder->calls.size() >= n;
  };
  client->ConnectServer("127.0.0.1", server.gamePort());
  ASSERT_TRUE(until(1));
  EXPECT_EQ(recorder->calls[0], "up");
  client->OnEnterGameStatus(true);  // requests from 6 on wait for the game until then
  client->SendClientCall(1001, {TarnCore::Variant("hero"), TarnCore::Variant("knight")});
  client->SendClientCall(7, {});
  ASSERT_TRUE(until(3)) << [&] {
    std::lock_guard<std::mutex> lock(logMutex);
    std::string all;
    for (const auto& l : log) all += l + "\n";
    for (const auto& c : recorder->calls) all += "call " + c + "\n";
    return all;
  }();
  EXPECT_EQ(recorder->calls[1], R"(1001:0:{"hero":"knight"})");
  EXPECT_EQ(recorder->calls[2], "7:0:");
  client->destroy();
}

TEST(GamePeer, AFrameBeyondTheLimitEndsThatConnectionOnly) {
  TempDir root;
  TarnRelease::ServeOptions options;
  options.root = root.path();
  options.port = 0;
  TarnRelease::DevServer server(options);
  // 0x7fffffff bytes announced: the peer must not wait for them, nor allocate them.
  const std::string huge("\xff\xff\xff\x7f\x00\x00", 6);
  EXPECT_EQ(RawHttp(server.gamePort(), huge), "");
  // The first four bytes are the length, lowest byte first, so four 0xff bytes read as -1 in a
  // signed 32-bit number. The explicit size 6 keeps the zero bytes, at which a plain C string
  // would end.
  const std::string negative("\xff\xff\xff\xff\x00\x00", 6);
  EXPECT_EQ(RawHttp(server.gamePort(), negative), "");
  const std::string payload = R"({"e":5,"c":1})";
  std::string frame(6, '\0');
  // The length counts the payload without the six header bytes: here 13, which fits in the first
  // byte, so the others stay zero.
  frame[0] = static_cast<char>(payload.size());
  const std::string answer = RawHttp(server.gamePort(), frame + payload);
  // The answer has a header of six bytes as well. If no answer came, substr throws and the test
  // fails.
  EXPECT_EQ(answer.substr(6), R"({"e":5,"r":0})");
}

}  // namespace
