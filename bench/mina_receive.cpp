// The game server connection's receive path: a loopback peer streams 1 KiB
// JSON frames (plain, then gzip) and the main thread steps engine frames
// until the listener has seen them all, against the raw cost of decoding the
// same payloads (inflate, parse, read "e" and "r") on one thread in the same
// run. The ratio of the two is the price of the socket, the framing, the
// event bus and the hand-off to the main thread. A third benchmark sends one
// frame at a time while frames are paced at 60 per second and counts the
// frames from the peer's send to the listener's call (the bus delivers on
// the next frame at best, so 1 is the floor).
#include <benchmark/benchmark.h>

#include "BenchPairs.h"

#include <rapidjson/document.h>
#include <zlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tests/net/LoopbackPeer.h"
#include "core/Event.h"
#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "engine/SceneObject.h"
#include "net/MinaClient.h"

namespace {

using TarnCore::Event;
using TarnCore::MinaClient;
using TarnCore::Variant;
using TarnCore::VariantList;

constexpr int kBatch = 512;
constexpr int kDistinct = 64;
constexpr size_t kPayloadBytes = 1024;

long g_handled = 0;  // main thread only: listeners run there

struct Sink : TarnCore::Reflected<Sink> {
  static void RegisterMethods(TarnCore::MethodTable<Sink>& t) {
    t.Add("On", [](Sink&, const VariantList&) { ++g_handled; });
    t.Add("Status", [](Sink&, const VariantList&) {});
  }
};

// A server push of exactly 1 KiB: a list of items, padded with a note.
std::string Payload(int n) {
  std::string items;
  for (int i = 0; i < 12; ++i) {
    if (i) items += ",";
    items += R"({"id":)" + std::to_string(n * 100 + i) + R"(,"count":)" + std::to_string((n * 7 + i * 13) % 97) +
             R"(,"name":"item)" + std::to_string(i) + R"("})";
  }
  std::string head = R"({"e":)" + std::to_string(100 + n % 5) + R"(,"r":0,"p":{"items":[)" + items + R"(],"note":")";
  const std::string tail = R"("}})";
  std::string note;
  for (size_t i = 0; head.size() + note.size() + tail.size() < kPayloadBytes; ++i) note += char('a' + (n + i * 7) % 26);
  return head + note + tail;
}

std::string Gzip(const std::string& data) {
  z_stream zs{};
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string ServerFrame(const std::string& payload, bool gzip) {
  auto n = static_cast<uint32_t>(payload.size());
  std::string f{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16), static_cast<char>(n >> 24),
                0, static_cast<char>(gzip ? 1 : 0)};
  return f + payload;
}

struct Payloads {
  std::vector<std::string> plain, zipped;
  Payloads() {
    for (int n = 0; n < kDistinct; ++n) {
      plain.push_back(Payload(n));
      zipped.push_back(Gzip(plain.back()));
    }
  }
};
const Payloads& Data() {
  static const Payloads data;
  return data;
}

// Drains the event bus each frame, as the game manager does in a running game.
class BusDrain : public engine::Component {
 protected:
  void OnUpdate() override {
    Event::processInEvents();
    Event::processOutEvents();
  }
};

// An engine that drains the bus each frame, a client connected to a
// loopback peer, and a listener counting messages.
struct Rig {
  Rig() {
    engine::EngineLog::SetEnabled(false);
    engine::SceneObject::Create("BusDrain")->AddComponent<BusDrain>();
    Event::registerOut("onEventBackFromServer", sink, "On");
    Event::registerOut("onConnectStatus", sink, "Status");
    client.ConnectServer("127.0.0.1", peer.port());
    if (!peer.Accept()) throw std::runtime_error("the client did not connect");
    while (!client.IsConnecting()) engine.Step(0.0f);
  }
  ~Rig() { client.destroy(); }
  engine::Engine engine;
  std::shared_ptr<Sink> sink = std::make_shared<Sink>();
  tarn_test::LoopbackPeer peer;
  MinaClient client;
};

// range(0): microseconds between frames. 0 steps frames back to back, so
// the main thread takes the bus lock as often as it can, against the socket
// thread's firings; 200 is still far above any real frame rate.
void Receive(benchmark::State& state, bool gzip) {
  const std::chrono::microseconds pause(state.range(0));
  Rig rig;
  std::string batch;
  for (int i = 0; i < kBatch; ++i) {
    const auto& source = gzip ? Data().zipped : Data().plain;
    batch += ServerFrame(source[i % kDistinct], gzip);
  }
  for (auto _ : state) {
    g_handled = 0;
    std::thread sender([&] { rig.peer.Send(batch); });
    while (g_handled < kBatch) {
      rig.engine.Step(0.0f);
      if (pause.count()) std::this_thread::sleep_for(pause);
    }
    sender.join();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(state.iterations() * kBatch * static_cast<int64_t>(kPayloadBytes));
}

void BM_ReceivePlain(benchmark::State& state) { Receive(state, false); }
void BM_ReceiveGzip(benchmark::State& state) { Receive(state, true); }
BENCHMARK(BM_ReceivePlain)->Arg(0)->Arg(200)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReceiveGzip)->Arg(0)->Arg(200)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The baseline: the decoding the client does per message, with nothing
// around it (one document per message, as each is handed on separately).
void Parse(benchmark::State& state, bool gzip) {
  std::string inflated(kPayloadBytes * 2, '\0');
  for (auto _ : state) {
    long sum = 0;
    for (int i = 0; i < kBatch; ++i) {
      const std::string* text = &Data().plain[i % kDistinct];
      std::string out;
      if (gzip) {
        const std::string& z = Data().zipped[i % kDistinct];
        z_stream zs{};
        inflateInit2(&zs, 16 + MAX_WBITS);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
        zs.avail_in = static_cast<uInt>(z.size());
        zs.next_out = reinterpret_cast<Bytef*>(inflated.data());
        zs.avail_out = static_cast<uInt>(inflated.size());
        inflate(&zs, Z_FINISH);
        out.assign(inflated.data(), zs.total_out);
        inflateEnd(&zs);
        text = &out;
      }
      auto doc = std::make_shared<rapidjson::Document>();
      doc->Parse(text->data(), text->size());
      sum += (*doc)["e"].GetInt() + (*doc)["r"].GetInt() + ((*doc)["p"].IsObject() ? 1 : 0);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(state.iterations() * kBatch * static_cast<int64_t>(kPayloadBytes));
}

void BM_ParsePlainBaseline(benchmark::State& state) { Parse(state, false); }
void BM_ParseGzipBaseline(benchmark::State& state) { Parse(state, true); }
BENCHMARK(BM_ParsePlainBaseline)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseGzipBaseline)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Frames paced at 60 per second; the peer sends just after a frame ran.
void BM_FramesFromSendToListener(benchmark::State& state) {
  Rig rig;
  const std::string frame = ServerFrame(Data().plain[0], false);
  constexpr auto kFrame = std::chrono::microseconds(16667);
  long frames = 0;
  auto tick = std::chrono::steady_clock::now();
  for (auto _ : state) {
    g_handled = 0;
    rig.peer.Send(frame);
    while (g_handled == 0) {
      tick += kFrame;
      std::this_thread::sleep_until(tick);
      rig.engine.Step(1.0f / 60);
      ++frames;
    }
  }
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FramesFromSendToListener)->Iterations(tarn_bench::Iterations(60))->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The pairs `make bench` judges this program by (bench/BenchPairs.h).
TARN_BENCH_RATIO("BM_ReceivePlain/0/real_time", "BM_ParsePlainBaseline/real_time");
TARN_BENCH_RATIO("BM_ReceiveGzip/0/real_time", "BM_ParseGzipBaseline/real_time");

BENCHMARK_MAIN();
