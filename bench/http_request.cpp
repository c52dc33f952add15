// Round trips per second of HTTPRequest to a loopback server that keeps its
// connections alive, against a bare libcurl easy handle fetching the same
// URL in a loop (the baseline). An HTTPRequest round trip is the whole
// path a script's request takes: Start on the main thread, the send step on
// a LoomManager worker, the transfer, and the completion drained from the
// main-thread queue by an engine frame; the frames are stepped in a tight
// loop, as a game at a high frame rate would. The target is a ratio of at
// least 0.8.
#include <benchmark/benchmark.h>

#include "BenchPairs.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <httplib.h>

#include "core/InstanceManager.h"
#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "net/HTTPRequest.h"
#include "net/HttpData.h"

namespace {

// One server for the whole run. Each kept-alive connection holds one server
// thread, and the requests' workers keep one connection each, so the pool
// is larger than the worker cap.
class LoopbackServer {
 public:
  LoopbackServer() {
    server_.set_keep_alive_max_count(1000000);
    server_.set_keep_alive_timeout(60);
    server_.set_tcp_nodelay(true);
    server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server_.Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind the loopback server");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/ping"; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Never destroyed: stopping it would wait out the keep-alive of the
// connection the requests' worker still holds (60 s), and the process is
// about to end anyway.
LoopbackServer& Server() {
  static LoopbackServer* server = new LoopbackServer;
  return *server;
}

void BM_HTTPRequestRoundTrip(benchmark::State& state) {
  engine::EngineLog::SetSink([](engine::LogType, const std::string&) {});
  auto host = std::make_unique<engine::Engine>();
  InstanceManager::Loom();
  const std::string url = Server().Url();
  int failures = 0;
  for (auto _ : state) {
    auto data = std::make_shared<TarnCore::HttpData>(url);
    data->method("GET");
    bool done = false;
    auto request = std::make_shared<TarnCore::HTTPRequest>(data, [&](const TarnCore::HTTPResponse& response) {
      failures += response.Failed() || response.GetResponseText() != "pong";
      done = true;
    });
    request->Start();
    while (!done) host->Step(0);
  }
  if (failures) state.SkipWithError("a request failed");
  state.SetItemsProcessed(state.iterations());
  host.reset();
  engine::EngineLog::SetSink(nullptr);
}
BENCHMARK(BM_HTTPRequestRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

size_t Collect(char* bytes, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(bytes, size * count);
  return size * count;
}

void BM_BareCurlEasyLoop(benchmark::State& state) {
  const std::string url = Server().Url();
  CURL* easy = curl_easy_init();
  std::string body;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  int failures = 0;
  for (auto _ : state) {
    body.clear();
    failures += curl_easy_perform(easy) != CURLE_OK || body != "pong";
  }
  curl_easy_cleanup(easy);
  if (failures) state.SkipWithError("a request failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareCurlEasyLoop)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

// The pairs `make bench` judges this program by (bench/BenchPairs.h).
TARN_BENCH_AT_LEAST("BM_HTTPRequestRoundTrip/real_time", "BM_BareCurlEasyLoop/real_time", 0.8);

BENCHMARK_MAIN();
