// Memory of the hot-update download of one 1 GiB file served by nginx on
// loopback. A downloaded file goes to disk as it arrives, so the client's
// peak resident memory while it downloads must stay within 64 MiB of the
// same client idle (its engine, managers and the finished update check).
//
// BM_DownloadPeakMemory reports, per run, the idle client's resident memory
// (idle_MiB), the peak above it while the file downloads, is hashed,
// stored and recorded (peak_above_idle_MiB), and that peak as a share of
// the 64 MiB allowance (of_allowance; below 1 passes). The baseline
// BM_CurlPeakMemory is the whole peak of the curl command line fetching
// the same URL to a file (peak_MiB).
//
// The peak is the kernel's high-water mark of the process's resident set
// (VmHWM), reset once the client is idle (clear_refs). Needs nginx and
// curl; skipped without them. The served file is sparse: it costs no disk,
// the downloaded copy does (1 GiB, removed after each run).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BenchPairs.h"
#include "CheckedDownloader.h"
#include "NginxServer.h"
#include "core/InstanceManager.h"
#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "hotupdate/ResDownloader.h"
#include "resources/AssetTotalInfo.h"
#include "resources/ContentHash.h"
#include "resources/ResourceLoad.h"

namespace {


namespace fs = std::filesystem;

const int64_t kFileSize = tarn_bench::SmokeOr<int64_t>(int64_t{1} << 24, int64_t{1} << 30);
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kAllowance = 64 * kMiB;
constexpr const char* kReleasePath = "/hot_update/bench_1/";
constexpr const char* kName = "res/big.abx";

struct Fixture {
  Fixture() {
    engine::EngineLog::SetEnabled(false);
    std::string pattern = (fs::temp_directory_path() / "tarn-bench-stream-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    const std::string dir = root + kReleasePath;
    fs::create_directories(dir + "res");
    const auto sha256 = tarn_bench::SparseZeroFile(dir + kName, kFileSize);
    if (!sha256) problem = "cannot make the served file";
    TarnCore::AssetTotalInfo manifest;
    manifest.allAssetBundles.push_back({kName, {}, sha256.value_or(""), {}, kFileSize, 0});
    std::ofstream(dir + "assetinfo.json", std::ios::binary) << manifest.ToJson();
    TarnCore::AppInfo info;
    info.assetTotalHash = "release";
    appInfo = info.ToJson();
    std::ofstream(dir + "appinfo.json", std::ios::binary) << appInfo;
    nginx = std::make_unique<tarn_test::NginxServer>(root);
    if (!nginx->Available()) problem = "nginx: " + nginx->Problem();
  }
  ~Fixture() {
    nginx.reset();
    fs::remove_all(root);
  }
  std::string Url(const std::string& name) const { return nginx->Url(kReleasePath + name); }

  std::string root;
  std::string appInfo;
  std::string problem;
  std::unique_ptr<tarn_test::NginxServer> nginx;
};

Fixture& F() {
  static Fixture f;
  return f;
}

void BM_DownloadPeakMemory(benchmark::State& state) {
  Fixture& f = F();
  if (!f.problem.empty()) return state.SkipWithError(f.problem.c_str());
  engine::Engine engine;
  InstanceManager::Loom();
  TarnCore::ResourceLoad::SetEnableAssetBundle(true);
  TarnCore::ResourceLoad::InitSearchPaths();
  double idle = 0, above = 0;
  for (auto _ : state) {
    auto down = tarn_bench::CheckedDownloader(engine, f.appInfo, f.Url("appinfo.json"));
    if (down->updates().size() != 1) return state.SkipWithError("the check did not list the file");
    const auto peak = tarn_bench::MeasureDownloadPeak(engine, *down);
    if (!peak) return state.SkipWithError("cannot reset the peak (/proc/self/clear_refs)");
    idle = peak->idle;
    above = peak->above;
    if (down->IsDownloadError()) return state.SkipWithError("the download failed");
  }
  fs::remove_all(TarnCore::ResourceLoad::GetUpdateResPath());
  state.counters["idle_MiB"] = idle / kMiB;
  state.counters["peak_above_idle_MiB"] = above / kMiB;
  state.counters["of_allowance"] = above / kAllowance;
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_CurlPeakMemory(benchmark::State& state) {
  Fixture& f = F();
  if (!f.problem.empty()) return state.SkipWithError(f.problem.c_str());
  const std::string out = f.root + "/curl-out.bin";
  const std::string url = f.Url(kName);
  double peak = 0;
  for (auto _ : state) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::execlp("curl", "curl", "--silent", "--fail", "-o", out.c_str(), url.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return state.SkipWithError("curl failed");
    peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
    fs::remove(out);
  }
  state.counters["peak_MiB"] = peak / kMiB;
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

BENCHMARK(BM_CurlPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(tarn_bench::Iterations(1));
BENCHMARK(BM_DownloadPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(tarn_bench::Iterations(1));

}  // namespace

// The pairs `make bench` judges this program by (bench/BenchPairs.h): the
// peak above idle within the 64 MiB allowance, and the time beside curl's.
TARN_BENCH_WITHIN("BM_DownloadPeakMemory/iterations:1/real_time", "peak_above_idle_MiB", 64);
TARN_BENCH_RATIO("BM_DownloadPeakMemory/iterations:1/real_time", "BM_CurlPeakMemory/iterations:1/real_time");

BENCHMARK_MAIN();
