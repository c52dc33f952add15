// Bytes a cut transfer costs: the hot-update download of one 256 MiB file
// served by nginx on loopback is stopped once half of it is on disk (as
// when the player leaves the game mid-update), and the next download goes
// on from there. BM_CutAtHalfAndResumed reports the body bytes nginx sent
// for the resumed transfer against the file's size (fetched_of_size; the
// target is at most 0.55, a transfer that starts over costs 1), and over
// both transfers (both_of_size: what was in flight at the cut is lost). The
// baseline BM_WholeTransfer is the same download uncut (its fetched_of_size
// is 1: it shows that the log counts what the client received).
//
// nginx's access log gives the bytes sent. Needs nginx; skipped without it.
// The served file is sparse; the downloaded copy is removed after each run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "CheckedDownloader.h"
#include "NginxServer.h"
#include "core/InstanceManager.h"
#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "hotupdate/ResDownloader.h"
#include "resources/AssetTotalInfo.h"
#include "resources/ContentHash.h"
#include "resources/PendingFile.h"
#include "resources/ResourceLoad.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kFileSize = int64_t{256} << 20;
constexpr const char* kReleasePath = "/hot_update/bench_1/";
constexpr const char* kName = "res/big.abx";

// The body bytes of every request go to the log, one number a line.
constexpr char kLoggedServer[] = R"(  log_format sent '$body_bytes_sent';
  server {
    listen 127.0.0.1:@PORT@;
    root @ROOT@;
    access_log @ROOT@/../sent.log sent;
  })";

struct Fixture {
  Fixture() {
    engine::EngineLog::SetEnabled(false);
    std::string pattern = (fs::temp_directory_path() / "tarn-bench-resume-XXXXXX").string();
    base = ::mkdtemp(pattern.data());
    const std::string root = base + "/served";
    const std::string dir = root + kReleasePath;
    fs::create_directories(dir + "res");
    if (auto hash = tarn_bench::SparseZeroFile(dir + kName, kFileSize)) sha256 = *hash;
    else problem = "cannot make the served file";
    TarnCore::AssetTotalInfo manifest;
    manifest.allAssetBundles.push_back({kName, {}, sha256, {}, kFileSize, 0});
    std::ofstream(dir + "assetinfo.json", std::ios::binary) << manifest.ToJson();
    TarnCore::AppInfo info;
    info.assetTotalHash = "release";
    appInfo = info.ToJson();
    std::ofstream(dir + "appinfo.json", std::ios::binary) << appInfo;
    nginx = std::make_unique<tarn_test::NginxServer>(root, kLoggedServer);
    if (!nginx->Available()) problem = "nginx: " + nginx->Problem();
  }
  ~Fixture() {
    nginx.reset();
    fs::remove_all(base);
  }
  std::string Url(const std::string& name) const { return nginx->Url(kReleasePath + name); }

  // The body bytes sent for every request so far; nginx writes a request's
  // line once it ends, so this waits a moment for the last one.
  int64_t Sent() const {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::ifstream log(base + "/sent.log");
    int64_t total = 0, bytes = 0;
    while (log >> bytes) total += bytes;
    return total;
  }

  std::string base;
  std::string sha256;
  std::string appInfo;
  std::string problem;
  std::unique_ptr<tarn_test::NginxServer> nginx;
};

Fixture& F() {
  static Fixture f;
  return f;
}

void Pump(engine::Engine& engine, const std::function<bool()>& done) {
  while (!done()) {
    engine.Step(0.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Run(benchmark::State& state, bool cut) {
  Fixture& f = F();
  if (!f.problem.empty()) return state.SkipWithError(f.problem.c_str());
  engine::Engine engine;
  InstanceManager::Loom();
  TarnCore::ResourceLoad::SetEnableAssetBundle(true);
  TarnCore::ResourceLoad::InitSearchPaths();
  double fetched = 0, both = 0;
  for (auto _ : state) {
    const int64_t before = f.Sent();
    int64_t resumedFrom = before;
    auto down = tarn_bench::CheckedDownloader(engine, f.appInfo, f.Url("appinfo.json"));
    if (down->updates().size() != 1) return state.SkipWithError("the check did not list the file");
    if (cut) {
      const std::string kept = TarnCore::PendingFile::ResumableName(
          TarnCore::ResourceLoad::GetUpdateResPath() + "/" + kName, f.sha256);
      down->StartUpdateRes();
      Pump(engine, [&] {
        std::error_code ec;
        return down->IsDownloadComplete() || static_cast<int64_t>(fs::file_size(kept, ec)) >= kFileSize / 2;
      });
      down->DisposeThread();
      // The stopped worker ends its transfer at its next progress call.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      resumedFrom = f.Sent();
      down = tarn_bench::CheckedDownloaderKeeping(engine, f.appInfo, f.Url("appinfo.json"));
    }
    down->StartUpdateRes();
    Pump(engine, [&] { return down->IsDownloadComplete(); });
    if (down->IsDownloadError()) return state.SkipWithError("the download failed");
    const int64_t after = f.Sent();
    fetched = static_cast<double>(after - resumedFrom) / static_cast<double>(kFileSize);
    both = static_cast<double>(after - before) / static_cast<double>(kFileSize);
  }
  fs::remove_all(TarnCore::ResourceLoad::GetUpdateResPath());
  state.counters["fetched_of_size"] = fetched;
  state.counters["both_of_size"] = both;
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_WholeTransfer(benchmark::State& state) { Run(state, false); }
void BM_CutAtHalfAndResumed(benchmark::State& state) { Run(state, true); }

BENCHMARK(BM_WholeTransfer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CutAtHalfAndResumed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
