// The whole hot update of a fresh phone, timed from outside the process as a
// player's launch is: the tarn program (`tarn run --device <fresh phone>
// --server <nginx>`) from its start to its exit, the game launched, against
// the curl command line fetching the same files from the same nginx on
// loopback into a fresh folder of the same disk (`curl --parallel
// --parallel-max 3`, then one sync of the file system, so that both end with
// their bytes durable). Both are children of this program: their wall time,
// and their peak memory (the child's maximum resident set as wait4 reports
// it), per run, and the CPU time it took (user and system, child_cpu_ms).
//
//   BM_TarnRun/<files>        the phone's application is version 1 of a game
//                             with no resources; the server's version 2 has
//                             <files> bundles of 1 KiB to 1 MiB (about 100 KB
//                             on average), every one to fetch
//   BM_CurlThenSync/<files>   the baseline: the same URLs (the version
//                             record, the manifest and every bundle)
//
// Targets: at most 1.15 times curl's time at 100, 400 and 2,000 files, and
// a peak memory within one allowance (28 MiB) at every file count: what
// grows with the count is the release's records (its manifest as the
// server's and the phone's, and the download list), never a file's bytes.
//
// Needs nginx and curl; skipped without them. Each count's project is
// packed once (with the tarn program), outside the timing.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "BenchPairs.h"
#include "NginxServer.h"
#include "resources/AssetTotalInfo.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Sizes from 1 KiB to 1 MiB, most of them small: about 100 KB on average
// (those of the in-process download benchmark).
size_t FileSize(int i) {
  const double x = std::fmod(i * 0.6180339887, 1.0);
  return 1024 + static_cast<size_t>((1024.0 * 1024 - 1024) * std::pow(x, 9.5));
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Child {
  int status = -1;
  double seconds = 0;
  double peakMiB = 0;
  double cpuSeconds = 0;  // user and system
  bool Ok() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Runs args (args[0] a path) with its output thrown away; the time from the
// spawn to the end of wait4.
Child Run(std::vector<std::string> args) {
  Child c;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return c;
  rusage usage{};
  if (::wait4(pid, &c.status, 0, &usage) != pid) return c;
  c.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  c.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  c.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return c;
}

bool OnPath(const std::string& program) {
  return Run({"sh", "-c", "command -v " + program + " >/dev/null"}).Ok();
}

// Every other request of a release is a static file; the configuration
// answer names version 2.
constexpr const char* kServerBlock = R"(server {
    listen 127.0.0.1:@PORT@;
    root @ROOT@;
    types { application/json json; }
    default_type application/octet-stream;
    location = /game/config {
        default_type application/json;
        return 200 '{"code":1,"data":{"hot_version":"2","force_update_url":"","updateinfo":0}}';
    }
    location /hot_update/ {
    }
}
)";

std::optional<TarnCore::AssetTotalInfo> ReadManifest(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string json((std::istreambuf_iterator<char>(in)), {});
  return TarnCore::AssetTotalInfo::FromJson(json);
}

std::vector<const std::vector<TarnCore::AssetInfo>*> Lists(const TarnCore::AssetTotalInfo& m) {
  return {&m.allAssetBundles, &m.allLuaAsset, &m.configAsset, &m.needReleaseAsset};
}

// A game packed twice into one output folder: the package of version 1
// (installed on every fresh phone) and the release of version 2 that
// nginx serves.
struct Release {
  explicit Release(int files) {
    std::string pattern = (fs::temp_directory_path() / "tarn-bench-outside-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    const fs::path project = root / "project", out = root / "out";
    const auto projectFile = [&](int version) {
      WriteFile(project / "tarn.json", R"({"gameKey":"110_110_1_1","gameIdentify":"com.example.bench",)"
                                       R"("channelIdentify":"bench","appVersion":"1","version":")" +
                                           std::to_string(version) + R"(","language":"en"})");
    };
    projectFile(1);
    WriteFile(project / "Lua/Main.lua", "function Main() end\n");
    if (!Pack(project, out)) return;
    fs::copy_file(out / "base.apk", root / "base.apk");
    const auto installed = ReadManifest(out / "hot_update/110_110_1_1_1/assetinfo.json");
    // Noise: a bundle is about as large as its files.
    std::mt19937_64 random(files);
    for (int i = 0; i < files; ++i) {
      std::string bytes(FileSize(i), '\0');
      for (char& b : bytes) b = static_cast<char>(random());
      WriteFile(project / ("res/F" + std::to_string(i)) / "data.bytes", bytes);
    }
    projectFile(2);
    if (!Pack(project, out)) return;
    fs::remove_all(project);
    const auto manifest = ReadManifest(out / "hot_update/110_110_1_1_2/assetinfo.json");
    if (!installed || !manifest) {
      problem = "the packed manifest does not read";
      return;
    }
    nginx = std::make_unique<tarn_test::NginxServer>(out.string(), kServerBlock);
    if (!nginx->Available()) {
      problem = "nginx: " + nginx->Problem();
      return;
    }
    std::ofstream cfg(root / "curl.cfg");
    const auto add = [&](const std::string& name) {
      cfg << "url = \"" << nginx->Url("/hot_update/110_110_1_1_2/" + name) << "\"\noutput = \"" << (root / "curl-out" / name).string()
          << "\"\n";
    };
    add("appinfo.json");
    add("assetinfo.json");
    // What the phone fetches: every entry that version 1 does not have as it is.
    std::set<std::pair<std::string, std::string>> has;
    for (const auto* list : Lists(*installed))
      for (const auto& a : *list) has.emplace(a.bundleName, a.hash);
    for (const auto* list : Lists(*manifest))
      for (const auto& a : *list) {
        if (has.count({a.bundleName, a.hash})) continue;
        add(a.bundleName);
        ++fetched;
        bytes += a.fileSize;
      }
    if (fetched != files) problem = "the release does not change exactly the bundles made";
  }
  ~Release() {
    nginx.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  bool Pack(const fs::path& project, const fs::path& out) {
    if (!Run({TARN_PROGRAM, "pack", project.string(), "--out", out.string()}).Ok()) problem = "tarn pack failed";
    return problem.empty();
  }

  fs::path root;
  std::string problem;
  std::unique_ptr<tarn_test::NginxServer> nginx;
  int fetched = 0;
  int64_t bytes = 0;
};

Release* ReleaseOf(benchmark::State& state) {
  static std::map<int, std::unique_ptr<Release>> releases;
  const int files = static_cast<int>(state.range(0));
  if (tarn_test::NginxServer::Program().empty()) {
    state.SkipWithError("nginx: not installed (scripts/install-deps.sh installs it)");
    return nullptr;
  }
  if (!OnPath("curl")) {
    state.SkipWithError("curl is not installed (scripts/install-deps.sh installs it)");
    return nullptr;
  }
  auto& r = releases[files];
  if (!r) r = std::make_unique<Release>(files);
  if (!r->problem.empty()) {
    state.SkipWithError(r->problem.c_str());
    return nullptr;
  }
  return r.get();
}

void Report(benchmark::State& state, const Release& r, double peakMiB, double cpuSeconds) {
  state.counters["peak_MiB"] = benchmark::Counter(peakMiB, benchmark::Counter::kAvgIterations);
  state.counters["child_cpu_ms"] = benchmark::Counter(cpuSeconds * 1000, benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * r.bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * r.fetched);
}

void BM_TarnRun(benchmark::State& state) {
  Release* r = ReleaseOf(state);
  if (!r) return;
  const fs::path phone = r->root / "phone";
  double peak = 0, cpu = 0;
  for (auto _ : state) {
    std::error_code ec;
    fs::remove_all(phone, ec);
    fs::create_directories(phone);
    fs::copy_file(r->root / "base.apk", phone / "base.apk");
    ::sync();
    const Child c = Run({TARN_PROGRAM, "run", "--device", phone.string(), "--server", r->nginx->Origin(),
                         "--fast", "--play", "0"});
    if (!c.Ok()) {
      state.SkipWithError("tarn run failed (its exit status is not 0)");
      return;
    }
    state.SetIterationTime(c.seconds);
    peak += c.peakMiB;
    cpu += c.cpuSeconds;
  }
  Report(state, *r, peak, cpu);
}

void BM_CurlThenSync(benchmark::State& state) {
  Release* r = ReleaseOf(state);
  if (!r) return;
  const fs::path out = r->root / "curl-out";
  double peak = 0, cpu = 0;
  for (auto _ : state) {
    std::error_code ec;
    fs::remove_all(out, ec);
    ::sync();
    const auto start = Clock::now();
    const Child c = Run({"curl", "--parallel", "--parallel-max", "3", "--silent", "--fail", "--create-dirs", "-K",
                         (r->root / "curl.cfg").string()});
    const int fd = ::open(out.c_str(), O_RDONLY | O_DIRECTORY);
    const bool synced = fd >= 0 && ::syncfs(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!c.Ok() || !synced) {
      state.SkipWithError("curl failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    peak += c.peakMiB;
    cpu += c.cpuSeconds;
  }
  Report(state, *r, peak, cpu);
}

// The smoke run: one release of 5 files.
void Counts(benchmark::internal::Benchmark* b) {
  if (tarn_bench::Smoke()) {
    b->Arg(5);
    return;
  }
  for (int files : {100, 400, 2000}) b->Arg(files);
}

BENCHMARK(BM_CurlThenSync)->Apply(Counts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(tarn_bench::Iterations(3));
BENCHMARK(BM_TarnRun)->Apply(Counts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(tarn_bench::Iterations(3));

}  // namespace

// The pairs `make bench` judges this program by (bench/BenchPairs.h).
TARN_BENCH_AT_MOST("BM_TarnRun/100/iterations:3/manual_time", "BM_CurlThenSync/100/iterations:3/manual_time", 1.15);
TARN_BENCH_AT_MOST("BM_TarnRun/400/iterations:3/manual_time", "BM_CurlThenSync/400/iterations:3/manual_time", 1.15);
TARN_BENCH_AT_MOST("BM_TarnRun/2000/iterations:3/manual_time", "BM_CurlThenSync/2000/iterations:3/manual_time", 1.15);
TARN_BENCH_WITHIN("BM_TarnRun/100/iterations:3/manual_time", "peak_MiB", 28);
TARN_BENCH_WITHIN("BM_TarnRun/400/iterations:3/manual_time", "peak_MiB", 28);
TARN_BENCH_WITHIN("BM_TarnRun/2000/iterations:3/manual_time", "peak_MiB", 28);

BENCHMARK_MAIN();
