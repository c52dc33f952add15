// MinaClient against a raw TCP peer on loopback: the peer writes exactly the
// bytes a case needs, cut where the case needs them, and reads the client's
// frames off the wire. Out-events reach a recording listener through the game
// manager, in frames stepped by hand; wall time only bounds the waits.
#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <zlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EngineTest.h"
#include "LoopbackPeer.h"
#include "core/Event.h"
#include "engine/Component.h"
#include "engine/SceneObject.h"
#include "net/MinaClient.h"

namespace {

using namespace std::chrono_literals;
using TarnCore::Event;
using TarnCore::MinaClient;
using TarnCore::Variant;
using TarnCore::VariantList;
using TarnCore::VariantTable;

// The writer puts in no whitespace and keeps members in stored order, so tests can compare the
// result with literal text. The size is passed along with the pointer, so a zero byte in the
// output would not cut the string short.
std::string JsonText(const rapidjson::Value& v) {
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  v.Accept(writer);
  return std::string(out.GetString(), out.GetSize());
}

// The listener the game code would register, recording each call as text:
// "status:up", "e:r:p" with p as JSON, "null", or "lost" for the placeholder.
class Recorder : public TarnCore::Reflected<Recorder> {
 public:
  // The names added here must match the method names that the fixture's constructor passes to
  // registerOut.
  static void RegisterMethods(TarnCore::MethodTable<Recorder>& t) {
    t.Add("OnConnectStatus", [](Recorder& self, const VariantList& a) {
      self.calls.push_back(std::string("status:") + (a.at(0).AsBool() ? "up" : "down"));
    });
    t.Add("OnEventBackFromServer", [](Recorder& self, const VariantList& a) {
      const Variant& p = a.at(2);
      // The arguments arrive as event, result, payload. A payload of some other kind is recorded
      // with a leading "?", so it shows up as a mismatch in the test's comparison. A lost
      // connection reads "-1:1:lost": event -1, result 1, and the placeholder.
      std::string text = p.IsNull()                                       ? "null"
                         : p.AsAny<MinaClient::ConnectionLost>()          ? "lost"
                         : p.kind() == Variant::Kind::Json                ? JsonText(p.AsJson())
                                                                          : "?" + p.ToString();
      self.calls.push_back(std::to_string(a.at(0).AsInt32()) + ":" + std::to_string(a.at(1).AsInt32()) + ":" + text);
    });
  }
  std::vector<std::string> calls;
};

// A frame as the server sends it: the flag byte 5 marks gzip.
std::string ServerFrame(const std::string& payload, uint8_t gzipFlag = 0, uint8_t byte4 = 0) {
  // The length counts the payload only, not the six header bytes, and is laid out low byte first
  // on any host. A payload of 300 bytes (0x012C) starts the frame with 2C 01 00 00.
  auto n = static_cast<uint32_t>(payload.size());
  std::string f{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16), static_cast<char>(n >> 24),
                static_cast<char>(byte4), static_cast<char>(gzipFlag)};
  return f + payload;
}

std::string Gzip(const std::string& data) {
  z_stream zs{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of the zlib
  // ones.
  EXPECT_EQ(deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound is asked after the init, so it accounts for the gzip wrapper. With a buffer of
  // that size a single deflate call with Z_FINISH can end the stream, which is why there is no
  // loop.
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  // The buffer was sized for the worst case. Without this cut the frame would carry the unused
  // zero bytes after the gzip stream and count them in its length.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// The first argument is the table's sequence part, the second its key and value pairs. The pairs
// are a vector, so they keep the order written here and the JSON text expected from them is fixed.
std::shared_ptr<const VariantTable> Table(std::vector<Variant> array, std::vector<std::pair<Variant, Variant>> hash = {}) {
  return std::make_shared<const VariantTable>(VariantTable{std::move(array), std::move(hash)});
}

// Drains the event bus each frame, as the game manager does in a running game.
class BusDrain : public engine::Component {
 protected:
  // Events fired by the client wait in the bus until this runs, so the recorder's list grows only
  // inside Frame(), on the test's own thread. That is why the tests can read calls() without a
  // lock.
  void OnUpdate() override {
    Event::processInEvents();
    Event::processOutEvents();
  }
};

// Members are initialised before the constructor body, so the recorder exists when it is
// registered. At the end the destructor body destroys the client's connection first, while the
// peer and the recorder are still alive; the members then go in reverse order.
class MinaClientTest : public tarn_test::EngineTest {
 protected:
  MinaClientTest() {
    engine::SceneObject::Create("BusDrain")->AddComponent<BusDrain>();
    Event::registerOut("onConnectStatus", recorder, "OnConnectStatus");
    Event::registerOut("onEventBackFromServer", recorder, "OnEventBackFromServer");
  }
  ~MinaClientTest() override {
    // A test may have called destroy already, as the last one does, but it then puts a new client
    // in place, so this call ends whichever client is current.
    if (client) client->destroy();
  }

  const std::vector<std::string>& calls() const { return recorder->calls; }

  // Steps frames until cond holds; false if it never did within the bound.
  bool FramesUntil(const std::function<bool()>& cond) {
    // At least one frame runs before the condition is first looked at, even if it already holds.
    // The deadline is generous because it matters only on failure; a passing wait ends in the
    // frame that meets the condition.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      Frame();
      if (cond()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // This counts all recorded calls, not those since the last wait, so a test clears the list first
  // or adds the old count. More than n also passes; comparing the whole list afterwards is what
  // catches extra calls.
  bool CallsReach(size_t n) {
    return FramesUntil([&] { return calls().size() >= n; });
  }
  // Frames over a short while, for the checks that nothing (more) happened.
  void Settle() {
    // Twenty frames with 2 ms between them give the connection's thread at least 40 ms to read and
    // post whatever it is going to.
    for (int i = 0; i < 20; ++i) {
      Frame();
      std::this_thread::sleep_for(2ms);
    }
  }

  // The asserts here return only from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
  // to stop as well. It leaves "status:up" in the list, which most callers clear before they look
  // at what follows.
  void Connect(tarn_test::LoopbackPeer& to) {
    const size_t before = calls().size();
    client->ConnectServer("127.0.0.1", to.port());
    ASSERT_TRUE(to.Accept());
    ASSERT_TRUE(CallsReach(before + 1));
    ASSERT_EQ(calls().back(), "status:up");
    ASSERT_TRUE(client->IsConnecting());
  }

  // The next request frame on the wire: its header checked, its payload text.
  std::string ReadRequest() {
    auto head = peer.Read(6);
    if (!head) return "<nothing>";
    const auto& h = *head;
    EXPECT_EQ(h[4], 0);
    EXPECT_EQ(h[5], 0);
    // The bytes promote to int when shifted. The top one is cast first because a value of 0x80 or
    // more shifted by 24 would run into the sign bit.
    const uint32_t n = h[0] | h[1] << 8 | h[2] << 16 | static_cast<uint32_t>(h[3]) << 24;
    auto body = peer.Read(n);
    return body ? std::string(body->begin(), body->end()) : "<cut>";
  }

  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  tarn_test::LoopbackPeer peer;
  std::unique_ptr<MinaClient> client = std::make_unique<MinaClient>();
};

TEST_F(MinaClientTest, ARequestGoesOutAsAFrameWithLittleEndianLengthAndTwoZeroBytes) {
  // {"e":5,"c":1,"p":{"s":"..."}} is 26 bytes around the text.
  const std::string text(274, 'x');
  const std::string payload = R"({"e":5,"c":1,"p":{"s":")" + text + R"("}})";
  ASSERT_EQ(payload.size(), 300u);
  const std::vector<uint8_t> frame = MinaClient::Frame(payload);
  // 300 is 1 * 256 + 44, and 44 is 0x2C, so the low byte comes first. Only a length above 255 can
  // show the byte order, hence the padding text.
  EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 6), (std::vector<uint8_t>{0x2C, 0x01, 0, 0, 0, 0}));

  ASSERT_NO_FATAL_FAILURE(Connect(peer));
  // Event 5 goes out although the game has not been entered. It is the first request of a fresh
  // client, so it takes call number 1 and the wire bytes can equal the frame built by hand above.
  client->SendClientCall(5, {Variant("s"), Variant(text)});
  auto wire = peer.Read(frame.size());
  ASSERT_TRUE(wire);
  EXPECT_EQ(*wire, frame);
}

TEST_F(MinaClientTest, ReceivedFramesAreDeliveredWholeAndInOrderHoweverTheyAreCut) {
  const std::string a = ServerFrame(R"({"e":7,"r":0,"p":{"k":[1,2]}})");
  // This message has r before e and no p at all: member order must not matter, and a missing p
  // must arrive as null.
  const std::string b = ServerFrame(R"({"r":2,"e":8})");
  const std::string big = R"({"e":9,"r":1,"p":")" + std::string(200000, 'z') + R"("})";
  const std::string zipped = ServerFrame(Gzip(big), 1);
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<size_t> countAfter;  // messages delivered after each chunk
    std::vector<std::string> expected;
  };
  // The frame a is 35 bytes, 6 of header and 29 of payload. Its three-part cut ends first inside
  // the length field (3 bytes), then 6 bytes into the payload (12 bytes), so nothing may be
  // delivered until the third part. The first 8 bytes of b are its header and 2 payload bytes.
  const std::vector<Case> cases = {
      {"two frames in one read", {a + b}, {2}, {R"(7:0:{"k":[1,2]})", "8:2:null"}},
      {"one frame over three reads", {a.substr(0, 3), a.substr(3, 9), a.substr(12)}, {0, 0, 1}, {R"(7:0:{"k":[1,2]})"}},
      {"header alone, then its payload", {b.substr(0, 6), b.substr(6)}, {0, 1}, {"8:2:null"}},
      {"frame and a half, then the rest", {a + b.substr(0, 8), b.substr(8)}, {1, 2}, {R"(7:0:{"k":[1,2]})", "8:2:null"}},
      {"gzip payload", {ServerFrame(Gzip(R"({"e":4,"r":1,"p":"hi"})"), 1)}, {1}, {R"(4:1:"hi")"}},
      {"gzip inflating far beyond five times its size", {zipped}, {1}, {"9:1:\"" + std::string(200000, 'z') + "\""}},
      {"trailing zeros", {ServerFrame(std::string(R"({"e":2,"r":0,"p":3})") + std::string(5, '\0'))}, {1}, {"2:0:3"}},
      {"trailing zeros inside gzip", {ServerFrame(Gzip(std::string(R"({"e":2,"r":0})") + std::string(3, '\0')), 1)},
       {1}, {"2:0:null"}},
      {"byte 4 is ignored", {ServerFrame(R"({"e":6,"r":0,"p":null})", 0, 0x7f)}, {1}, {"6:0:null"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder->calls.clear();
    ASSERT_NO_FATAL_FAILURE(Connect(peer));
    recorder->calls.clear();
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      peer.Send(c.chunks[i]);
      // The count after the last chunk is not checked here, since the message may still be on its
      // way; the wait and the full comparison below cover it.
      if (i + 1 < c.chunks.size()) {
        // The pause lets the client read this chunk on its own. Sent back to back, the chunks
        // could be joined into one read and the cut would test nothing.
        Settle();
        EXPECT_EQ(calls().size(), c.countAfter[i]) << "after chunk " << i;
      }
    }
    ASSERT_TRUE(CallsReach(c.expected.size()));
    Settle();
    EXPECT_EQ(calls(), c.expected);
    EXPECT_TRUE(client->IsConnecting());
    client->Close();
  }
}

TEST_F(MinaClientTest, MalformedOrOversizedFramesEndTheConnectionWithAClearMessage) {
  const std::string ok = ServerFrame(R"({"e":1,"r":0})");
  std::string zeros = std::string(6, '\0');
  std::string negative = ServerFrame("{}");
  // The fourth length byte is the highest, so 0xff there turns the length 2 into 0xff000002, which
  // is negative as a signed 32-bit number.
  negative[3] = static_cast<char>(0xff);
  const std::string gzText = R"({"e":1,"r":0,"p":")" + std::string(5000, 'a') + R"("})";
  const std::string gz = Gzip(gzText);
  // A header and the first payload byte: enough for the header to be read.
  std::string overDefault = ServerFrame("{");
  // This is 67108865, or 0x04000001, one more than the default limit. The loop writes it over the
  // header as 01 00 00 04, while only one payload byte follows.
  const uint32_t past = (64u << 20) + 1;
  for (int i = 0; i < 4; ++i) overDefault[i] = static_cast<char>(past >> (8 * i));
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    size_t limit;
    std::string reason;
  };
  const size_t kDefault = MinaClient::kDefaultMaxMessageBytes;
  const std::vector<Case> cases = {
      {"not JSON", {ServerFrame("hello")}, kDefault, "message is not JSON"},
      {"not an object", {ServerFrame("[1,2]")}, kDefault, "message is not a JSON object"},
      // Parsed on the connection's thread: it must not run down its stack.
      {"a megabyte of [", {ServerFrame(std::string(1 << 20, '['))}, kDefault,
       "message is not JSON: nested deeper than 256 levels"},
      {"no e", {ServerFrame(R"({"r":0})")}, kDefault, "message has no integer \"e\""},
      {"r is text", {ServerFrame(R"({"e":1,"r":"0"})")}, kDefault, "message has no integer \"r\""},
      {"bad gzip", {ServerFrame("not gzip at all", 1)}, kDefault, "bad gzip data"},
      {"cut gzip", {ServerFrame(gz.substr(0, gz.size() / 2), 1)}, kDefault, "gzip data ends before its stream does"},
      {"negative length", {negative}, kDefault, "malformed frame: negative length"},
      // The header alone waits; the next bytes make its empty payload a message.
      {"zero-length header, then more", {zeros, ok}, kDefault, "message is not JSON"},
      // Refused at the header: the payload is never awaited nor buffered.
      {"frame over the default limit", {overDefault}, kDefault,
       "frame of 67108865 bytes exceeds the limit of 67108864 bytes"},
      {"frame over a set limit", {ServerFrame(std::string(2000, ' '))}, 1024,
       "frame of 2000 bytes exceeds the limit of 1024 bytes"},
      {"gzip inflating over a set limit", {ServerFrame(gz, 1)}, 1024,
       "gzip payload inflates beyond the limit of 1024 bytes"},
      {"gzip inflating one byte over a set limit", {ServerFrame(gz, 1)}, gzText.size() - 1,
       "gzip payload inflates beyond the limit of " + std::to_string(gzText.size() - 1) + " bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit is set in each case, before connecting, because the same client serves all of them
    // and would otherwise keep the limit of the case before.
    client->SetMaxMessageBytes(c.limit);
    ASSERT_NO_FATAL_FAILURE(Connect(peer));
    recorder->calls.clear();
    // Several cases share a reason, so a message left from an earlier case would satisfy the log
    // check below.
    log_.Clear();
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      peer.Send(c.chunks[i]);
      if (i + 1 < c.chunks.size()) {
        // Only the zero-length case has a second chunk. The pause shows that a bare header with
        // length 0 neither delivers a message nor ends the connection.
        Settle();
        EXPECT_TRUE(client->IsConnecting());
        EXPECT_TRUE(calls().empty());
      }
    }
    ASSERT_TRUE(CallsReach(1));
    // The comparison is exact: a broken connection gives one lost event and no "status:down".
    EXPECT_EQ(calls(), std::vector<std::string>{"-1:1:lost"});
    EXPECT_FALSE(client->IsConnecting());
    EXPECT_TRUE(log_.Contains("Connection was closed by the server:>" + c.reason)) << c.reason;
    EXPECT_TRUE(peer.SeesClose());
  }
}

TEST_F(MinaClientTest, AGzipPayloadMayInflateToExactlyTheLimit) {
  const std::string text = R"({"e":3,"r":0,"p":")" + std::string(5000, 'q') + R"("})";
  // The text is 5020 bytes, the same size as the one refused above under a limit of 5019. Together
  // the two cases pin the boundary: equal to the limit passes, one byte over does not.
  client->SetMaxMessageBytes(text.size());
  ASSERT_NO_FATAL_FAILURE(Connect(peer));
  recorder->calls.clear();
  peer.Send(ServerFrame(Gzip(text), 1));
  ASSERT_TRUE(CallsReach(1));
  EXPECT_EQ(calls(), std::vector<std::string>{"3:0:\"" + std::string(5000, 'q') + "\""});
  EXPECT_TRUE(client->IsConnecting());
  client->Close();
}

TEST_F(MinaClientTest, TheServerClosingOrAFailedConnectIsReported) {
  ASSERT_NO_FATAL_FAILURE(Connect(peer));
  recorder->calls.clear();
  peer.CloseConnection();
  ASSERT_TRUE(CallsReach(1));
  EXPECT_EQ(calls(), std::vector<std::string>{"-1:1:lost"});
  EXPECT_TRUE(log_.Contains("Connection was closed by the server:>bytesRead < 1"));
  EXPECT_FALSE(client->IsConnecting());

  recorder->calls.clear();
  client->ConnectServer("127.0.0.1", tarn_test::RefusedPort());
  ASSERT_TRUE(CallsReach(1));
  // Waiting on after the first call shows that a failed connect gives "status:down" alone, with no
  // lost event behind it.
  Settle();
  EXPECT_EQ(calls(), std::vector<std::string>{"status:down"});
  EXPECT_FALSE(client->IsConnecting());

  // Closing by our own hand fires nothing; the peer sees the end.
  ASSERT_NO_FATAL_FAILURE(Connect(peer));
  recorder->calls.clear();
  client->Close();
  EXPECT_FALSE(client->IsConnecting());
  EXPECT_TRUE(peer.SeesClose());
  Settle();
  EXPECT_TRUE(calls().empty());
}

TEST_F(MinaClientTest, StoredRequestsKeepTheLatestArgumentsPerEventAndGoOutOnceEntered) {
  client->SendClientCall(20, {Variant("a"), Variant(1.0)});
  client->SendClientCall(21, {});
  client->SendClientCall(20, {Variant("a"), Variant(2.0)});  // replaces, keeps 20's place
  // These events are neither sent nor stored while unconnected. That shows later, when only 20 and
  // 21 come out of the store.
  for (int dropped : {0, 1, 15, 9999}) client->SendClientCall(dropped, {});
  client->SendRequestToCache();  // still unconnected: each is stored again

  ASSERT_NO_FATAL_FAILURE(Connect(peer));
  // Entering is set by hand here in place of a server's answer. The store is flushed only after
  // connecting and entering, and the numbers then start at 1, so the stored calls and the early
  // flush used none.
  client->OnEnterGameStatus(true);
  client->SendRequestToCache();
  EXPECT_EQ(ReadRequest(), R"({"e":20,"c":1,"p":{"a":2}})");
  EXPECT_EQ(ReadRequest(), R"({"e":21,"c":2})");
  client->SendRequestToCache();  // the store is empty now
  // Event 2 serves as a marker. Had the flush before it sent anything, that frame would be read
  // first, or the call number would be past 3.
  client->SendClientCall(2, {});
  EXPECT_EQ(ReadRequest(), R"({"e":2,"c":3})");

  // Stored requests and the call number survive a reconnect; a cleared
  // store sends nothing.
  client->Close();
  client->SendClientCall(30, {});
  client->ClearRequestCache();
  client->SendClientCall(31, {});
  ASSERT_NO_FATAL_FAILURE(Connect(peer));
  client->OnEnterGameStatus(true);
  client->SendRequestToCache();
  EXPECT_EQ(ReadRequest(), R"({"e":31,"c":4})");
}

TEST_F(MinaClientTest, AnAnswerToEvent1Or3WithResult1EntersTheGame) {
  for (int enterEvent : {1, 3}) {
    SCOPED_TRACE(enterEvent);
    ASSERT_NO_FATAL_FAILURE(Connect(peer));
    recorder->calls.clear();
    // The store is emptied so that the second round starts like the first, whatever an earlier
    // round left in it.
    client->ClearRequestCache();
    client->SendClientCall(5, {});  // 0 to 5 go out before entering
    client->SendClientCall(6, {});  // stored
    const std::string sentFive = ReadRequest();
    // Only the start of the text is matched, because the call number keeps rising over both
    // rounds.
    EXPECT_NE(sentFive.find(R"({"e":5,"c":)"), std::string::npos) << sentFive;
    const std::string e = std::to_string(enterEvent);
    // Neither answer may enter the game: the first has the right event but result 0, the second
    // has result 1 but event 2. Event 7 below is stored, which proves it.
    peer.Send(ServerFrame(R"({"e":)" + e + R"(,"r":0})") + ServerFrame(R"({"e":2,"r":1})"));
    ASSERT_TRUE(CallsReach(2));
    client->SendClientCall(7, {});  // not entered yet: stored
    peer.Send(ServerFrame(R"({"e":)" + e + R"(,"r":1})"));
    ASSERT_TRUE(CallsReach(3));
    EXPECT_EQ(calls().back(), e + ":1:null");
    // Once entered, event 6 goes straight out and does not touch the entry stored for 6 before,
    // which has no arguments and is flushed below.
    client->SendClientCall(6, {Variant("x"), Variant(1)});
    const std::string sentSix = ReadRequest();
    EXPECT_NE(sentSix.find(R"({"e":6,"c":)"), std::string::npos) << sentSix;
    EXPECT_NE(sentSix.find(R"("p":{"x":1})"), std::string::npos) << sentSix;
    // The stored 7 and the earlier 6 are still there, in first-stored order,
    // with the latest arguments of 6 (none).
    client->SendRequestToCache();
    const std::string first = ReadRequest(), second = ReadRequest();
    EXPECT_NE(first.find(R"({"e":6,"c":)"), std::string::npos) << first;
    EXPECT_EQ(first.find("\"p\""), std::string::npos) << first;
    EXPECT_NE(second.find(R"({"e":7,"c":)"), std::string::npos) << second;
    client->Close();  // leaves the game too
  }
}

TEST_F(MinaClientTest, ArgumentsBecomeTheMembersOfP) {
  // The sequence part takes its position from 1 as key, so 1.5 becomes "1":2, rounded to even.
  // Numeric keys turn into text, 2.0 to "2" and 0.5 to "0.5", without rounding, and the bool under
  // "flag" is left out.
  auto nested = Table({Variant(1.5)}, {{Variant("k"), Variant(2.5)}, {Variant(2.0), Variant("two")},
                                      {Variant(0.5), Variant(int32_t{-3})}, {Variant("flag"), Variant(true)}});
  struct Case {
    const char* name;
    VariantList args;
    std::string p;
  };
  const std::vector<Case> cases = {
      {"7.5 rounds to 8", {Variant("id"), Variant(7.5)}, R"({"id":8})"},
      {"2.5 rounds to the even 2", {Variant("id"), Variant(2.5)}, R"({"id":2})"},
      {"3.5 rounds to the even 4", {Variant("id"), Variant(3.5)}, R"({"id":4})"},
      {"-2.5 rounds to -2", {Variant("id"), Variant(-2.5)}, R"({"id":-2})"},
      {"integers and texts", {Variant("n"), Variant(int32_t{-7}), Variant("s"), Variant("名前")},
       R"({"n":-7,"s":"名前"})"},
      {"pairs in order", {Variant("b"), Variant(1.0), Variant("a"), Variant(2.0)}, R"({"b":1,"a":2})"},
      {"a table is its sequence; nil and other kinds are left out",
       {Variant("t"), Variant(Table({Variant(0.5), Variant("x"), Variant(int32_t{3}), Variant(), Variant(false), nested}))},
       R"({"t":[0,"x",3,{"1":2,"k":2,"2":"two","0.5":-3}]})"},
      {"an empty table", {Variant("t"), Variant(Table({}))}, R"({"t":[]})"},
  };
  ASSERT_NO_FATAL_FAILURE(Connect(peer));
  client->OnEnterGameStatus(true);
  int call = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client->SendClientCall(10, c.args);
    // Each case sends one request, so the expected call number rises by one per case from 1.
    EXPECT_EQ(ReadRequest(), R"({"e":10,"c":)" + std::to_string(++call) + R"(,"p":)" + c.p + "}");
  }
  EXPECT_EQ(JsonText(client->AnalyzeTableToJson(*nested)),
            R"({"1":2,"k":2,"2":"two","0.5":-3})");

  // The form the Lua binding hands over by name: event number as a Lua
  // number, the arguments as a table snapshot.
  auto send = client->FindMethod("SendClientCall");
  ASSERT_TRUE(send);
  // The table's sequence alternates names and values just as a direct argument list does, so it
  // gives the same kind of p; the event number 11.0 arrives as the integer 11.
  send({Variant(11.0), Variant(Table({Variant("lv"), Variant(3.0)}))});
  EXPECT_EQ(ReadRequest(), R"({"e":11,"c":)" + std::to_string(++call) + R"(,"p":{"lv":3}})");
}

TEST_F(MinaClientTest, InvalidArgumentsAreLoggedAndNeitherSentNorStored) {
  ASSERT_NO_FATAL_FAILURE(Connect(peer));
  client->OnEnterGameStatus(true);
  client->SendClientCall(10, {Variant("a")});  // odd: no call number used
  EXPECT_TRUE(log_.Contains("参数个数不正确，应为2的整数倍"));
  client->SendClientCall(10, {});
  EXPECT_EQ(ReadRequest(), R"({"e":10,"c":1})");

  // A null or unsupported value stops the request after it took its number.
  client->SendClientCall(12, {Variant("a"), Variant(1.0), Variant("b"), Variant()});
  EXPECT_TRUE(log_.Contains("12 param is null : 2"));
  client->SendClientCall(12, {Variant("a"), Variant(true)});
  EXPECT_TRUE(log_.Contains("不支持的数据对象类型 bool"));
  // A name that is not text throws to the caller instead of being logged, but only after the
  // request has taken its call number.
  EXPECT_THROW(client->SendClientCall(12, {Variant(1.0), Variant(1.0)}), std::invalid_argument);
  client->SendRequestToCache();  // nothing was stored
  client->SendClientCall(10, {});
  // The null, the bool and the throwing call took numbers 2, 3 and 4, so this one is 5. A stored
  // leftover would have been flushed first and read here instead.
  EXPECT_EQ(ReadRequest(), R"({"e":10,"c":5})");
}

TEST_F(MinaClientTest, RequestsFromSeveralThreadsArriveWholeAndInCallOrder) {
  ASSERT_NO_FATAL_FAILURE(Connect(peer));
  constexpr int kThreads = 4, kEach = 150;
  // Sizes up to 96 KiB, so writes are partial and would interleave if two
  // were ever in flight on the socket at once.
  auto padFor = [](int t, int i) { return std::string(static_cast<size_t>((i * 7919 + t * 131) % 98304), char('a' + t)); };
  std::vector<std::thread> threads;
  struct JoinAll {
    std::vector<std::thread>& threads;
    // A failed assert returns from the test while threads still run, and destroying a joinable
    // std::thread ends the process. This object is declared after the vector, so it is destroyed
    // first and joins them all.
    ~JoinAll() {
      for (auto& th : threads) th.join();
    }
  } joinAll{threads};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        client->SendClientCall(5, {Variant("t"), Variant(int32_t{t}), Variant("i"), Variant(int32_t{i}), Variant("pad"),
                                   Variant(padFor(t, i))});
    });
  std::vector<int> next(kThreads, 0);
  for (int call = 1; call <= kThreads * kEach; ++call) {
    const std::string text = ReadRequest();
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    ASSERT_FALSE(d.HasParseError()) << "frame " << call << " is not whole: " << text.substr(0, 80);
    // Numbers must appear on the wire as 1, 2, 3 up to 600 whichever thread sent them, so taking a
    // number and queuing the frame have to be one step in the client.
    ASSERT_EQ(d["c"].GetInt(), call);
    const int t = d["p"]["t"].GetInt(), i = d["p"]["i"].GetInt();
    // Each thread's own requests must also keep their order; next holds the index expected from
    // each thread.
    ASSERT_EQ(i, next[t]++) << "thread " << t;
    // The padding is recomputed from t and i instead of being stored. For t = 1 and i = 20 it is
    // (158380 + 131) % 98304 = 60207 letters "b".
    ASSERT_EQ(d["p"]["pad"].GetString(), padFor(t, i));
  }
}

TEST_F(MinaClientTest, OneInstanceAtATimeAndResetDropsUndeliveredEvents) {
  try {
    MinaClient second;
    FAIL() << "a second client was constructed";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Only one instance of MinaClient!");
  }
  // The failed construction must leave the first client registered as the instance.
  EXPECT_EQ(MinaClient::app(), client.get());

  // No frame runs between firing and reset, so the event is still queued when reset drops it.
  Event::fireOut("onConnectStatus", {Variant(true)});
  client->reset();
  Settle();
  EXPECT_TRUE(calls().empty());

  // destroy removes the client's in-listeners and frees the slot.
  const Event::Target self(std::shared_ptr<TarnCore::MethodTarget>(), client.get());
  ASSERT_TRUE(Event::registerIn("netProbe", self, "ClearRequestCache"));
  client->destroy();
  // False means there was nothing left to remove, so destroy had already taken the listener out.
  EXPECT_FALSE(Event::deregisterIn("netProbe", self, "ClearRequestCache"));
  EXPECT_EQ(MinaClient::app(), nullptr);
  // The new client is constructed before the old object is deleted, which works only because
  // destroy freed the slot. The old destructor then runs with the new client registered, and the
  // next check shows that it leaves the slot alone.
  client = std::make_unique<MinaClient>();
  EXPECT_EQ(MinaClient::app(), client.get());
  ASSERT_NO_FATAL_FAILURE(Connect(peer));
}

}  // namespace
