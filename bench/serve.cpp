// tarn serve under phones' load, beside nginx serving the same folder in the
// same run: requests a second of 8 clients fetching 16 KiB release files
// over kept-alive connections, while 200 more connections sit open halfway
// through their request head (phones on a bad network), and the worst time
// one request waited for its answer (worst_ms).
//
//   BM_Serve_WithSlowConnections   tarn serve: target at least 0.5 of nginx's rate
//   BM_Nginx_WithSlowConnections   the baseline (two workers, as the tests'
//                                  nginx runs)
//
// Each iteration opens the 200 slow connections anew, makes 8 x 250
// requests, and closes them. Loopback only. Needs nginx; skipped without.
#include <benchmark/benchmark.h>

#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchPairs.h"
#include "LoopbackPort.h"
#include "NginxServer.h"
#include "release/DevServer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 64, kFileBytes = 16 * 1024;
const int kSlow = tarn_bench::SmokeOr(20, 200);
const int kClients = 8, kRequestsPerClient = tarn_bench::SmokeOr(10, 250);

// The constructor fills the folder before either server starts on it, and both servers stay up for
// the whole run, so the two benchmarks fetch the same bytes.
struct Fixture {
  fs::path root;
  std::unique_ptr<TarnRelease::DevServer> serve;
  std::unique_ptr<tarn_test::NginxServer> nginx;
  std::string problem;

  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "tarn-bench-serve-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    // mkdtemp makes the folder for its owner alone; a server worker running as another user could
    // not enter it without these bits.
    fs::permissions(root, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    fs::create_directories(root / "hot_update/bench_1");
    std::string bytes(kFileBytes, '\0');
    for (int i = 0; i < kFiles; ++i) {
      // The file's number shifts the pattern, so no two files are alike: f5.bin begins with bytes
      // 5 and 36, f6.bin with 6 and 37.
      for (int b = 0; b < kFileBytes; ++b) bytes[static_cast<std::size_t>(b)] = static_cast<char>(b * 31 + i);
      std::ofstream(root / ("hot_update/bench_1/f" + std::to_string(i) + ".bin"), std::ios::binary) << bytes;
    }
    std::ofstream(root / "config-answer.json") << R"({"code":1,"data":{"hot_version":"1"}})";
    TarnRelease::ServeOptions options;
    options.root = root;
    options.port = 0;
    serve = std::make_unique<TarnRelease::DevServer>(options);
    nginx = std::make_unique<tarn_test::NginxServer>(root.string());
    if (!nginx->Available()) problem = "nginx: " + nginx->Problem();
  }
  ~Fixture() {
    // Both servers stop before the folder they serve is removed; members would otherwise be
    // destroyed only after this body.
    serve.reset();
    nginx.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

int Connect(int port) {
  const int s = tarn_test::ConnectLoopback(port);
  int yes = 1;
  // Without this, Nagle's algorithm could hold back a small request and its delay would count as
  // the server's.
  if (s >= 0) ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  return s;
}

// One request on a kept-alive connection, its whole answer read; false on
// any fault.
bool Fetch(int fd, const std::string& request, std::string& buffer) {
  // MSG_NOSIGNAL turns a connection closed by the server into a failed send instead of a SIGPIPE
  // that ends the program.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
  buffer.clear();
  std::size_t headEnd = std::string::npos, need = 0;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    if (headEnd == std::string::npos) {
      headEnd = buffer.find("\r\n\r\n");
      if (headEnd == std::string::npos) continue;
      if (buffer.compare(0, 12, "HTTP/1.1 200") != 0) return false;
      std::string head = buffer.substr(0, headEnd);
      for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const std::size_t at = head.find("content-length:");
      if (at == std::string::npos) return false;
      // The whole answer's size: a head of 150 bytes, the blank line's 4 and a body of 16384 make
      // 16538. The 15 skips "content-length:" itself.
      need = headEnd + 4 + std::strtoull(head.c_str() + at + 15, nullptr, 10);
    }
    // Requests are not pipelined, so bytes past the announced length are a fault, not the start of
    // a next answer.
    if (buffer.size() >= need) return buffer.size() == need;
  }
}

// Failures are only counted while threads run and reported after the loop; opening and closing the
// slow connections stays outside the timing.
void Load(benchmark::State& state, int port) {
  double worst = 0;
  std::atomic<int> failures{0};
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<int> slow;
    for (int i = 0; i < kSlow; ++i) {
      const int fd = Connect(port);
      if (fd < 0) continue;
      // The blank line that ends a head is left out, so the server has to keep waiting for the
      // rest.
      const std::string partial = "GET /hot_update/bench_1/f0.bin HTTP/1.1\r\nHost: x\r\n";
      (void)!::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL);
      slow.push_back(fd);
    }
    if (static_cast<int>(slow.size()) != kSlow) failures += 1;
    state.ResumeTiming();
    // One slot for each client, sized before the threads start, so they write without a lock; the
    // slots are read after the joins.
    std::vector<double> worstOf(kClients, 0);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
      clients.emplace_back([&, c] {
        const int fd = Connect(port);
        if (fd < 0) {
          failures += 1;
          return;
        }
        std::string buffer;
        for (int r = 0; r < kRequestsPerClient; ++r) {
          // Clients start seven files apart and wrap at 64: client 7 begins at f49 and reaches f0
          // at its sixteenth request.
          const std::string request = "GET /hot_update/bench_1/f" + std::to_string((c * 7 + r) % kFiles) +
                                      ".bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
          const auto start = std::chrono::steady_clock::now();
          if (!Fetch(fd, request, buffer)) {
            failures += 1;
            break;
          }
          // Covers sending the request through reading its last byte; connecting is left out here,
          // though the iteration's time includes it.
          worstOf[static_cast<std::size_t>(c)] = std::max(
              worstOf[static_cast<std::size_t>(c)],
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        ::close(fd);
      });
    for (auto& t : clients) t.join();
    state.PauseTiming();
    for (int fd : slow) ::close(fd);
    worst = std::max(worst, *std::max_element(worstOf.begin(), worstOf.end()));
    state.ResumeTiming();
  }
  if (failures) state.SkipWithError("a request failed or a connection could not be made");
  state.counters["worst_ms"] = worst;
  // A full run counts 8 x 250 = 2000 requests an iteration, which gives the rate a second.
  state.SetItemsProcessed(state.iterations() * kClients * kRequestsPerClient);
}

void BM_Serve_WithSlowConnections(benchmark::State& state) {
  Fixture& f = F();
  if (!f.problem.empty()) return state.SkipWithError(f.problem.c_str());
  Load(state, f.serve->port());
}
// Wall time is needed because the main thread mostly sleeps in join; it also adds the "/real_time"
// ending that the pair below names.
BENCHMARK(BM_Serve_WithSlowConnections)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Nginx_WithSlowConnections(benchmark::State& state) {
  Fixture& f = F();
  if (!f.problem.empty()) return state.SkipWithError(f.problem.c_str());
  Load(state, f.nginx->port());
}
BENCHMARK(BM_Nginx_WithSlowConnections)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The pairs `make bench` judges this program by (bench/BenchPairs.h).
TARN_BENCH_AT_LEAST("BM_Serve_WithSlowConnections/real_time", "BM_Nginx_WithSlowConnections/real_time", 0.5);

BENCHMARK_MAIN();
