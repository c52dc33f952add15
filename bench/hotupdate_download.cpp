// The hot-update download of a release of 2,000 files of 1 KiB to 1 MiB
// (about 200 MB) served by nginx on loopback: BM_Download times
// ResDownloader from StartUpdateRes until every file is stored and recorded
// (which ends with one sync of the file system, so that the files are on
// the disk before the manifest naming them). The baseline BM_Curl fetches
// the same URLs to the same disk with the curl command line as
// `curl --parallel --parallel-max 3`; BM_CurlThenSync adds the same one
// sync to it. Target: no slower than curl.
//
// Needs nginx and curl; skipped without them. Run with
// --benchmark_enable_random_interleaving=true on a shared machine.
#include <benchmark/benchmark.h>

#include "BenchPairs.h"
#include "CheckedDownloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "NginxServer.h"
#include "core/InstanceManager.h"
#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "hotupdate/ResDownloader.h"
#include "hotupdate/UrlManager.h"
#include "resources/AssetTotalInfo.h"
#include "resources/ContentHash.h"
#include "resources/ResourceLoad.h"

namespace {

namespace fs = std::filesystem;
using TarnCore::AssetInfo;

const int kFiles = tarn_bench::SmokeOr(20, 2000);
constexpr const char* kReleasePath = "/hot_update/bench_1/";

// Sizes from 1 KiB to 1 MiB, most of them small: about 100 KB on average.
size_t FileSize(int i) {
  const double x = std::fmod(i * 0.6180339887, 1.0);
  return 1024 + static_cast<size_t>((1024.0 * 1024 - 1024) * std::pow(x, 9.5));
}

void SyncFileSystemOf(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ::syncfs(fd);
  ::close(fd);
}

struct Fixture {
  Fixture() {
    engine::EngineLog::SetEnabled(false);
    std::string pattern = (fs::temp_directory_path() / "tarn-bench-cdn-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    const std::string dir = root + kReleasePath;
    TarnCore::AssetTotalInfo manifest;
    std::string bytes(1 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 7);
    for (int i = 0; i < kFiles; ++i) {
      AssetInfo a;
      a.bundleName = "res/pack" + std::to_string(i % 20) + "/bundle_" + std::to_string(i) + ".abx";
      const std::string content = bytes.substr(i % 97, FileSize(i));
      a.hash = TarnCore::ContentHash::Sha256Hex(content);
      a.fileSize = static_cast<int64_t>(content.size());
      fs::create_directories(fs::path(dir + a.bundleName).parent_path());
      std::ofstream(dir + a.bundleName, std::ios::binary) << content;
      totalBytes += content.size();
      manifest.allAssetBundles.push_back(std::move(a));
    }
    std::ofstream(dir + "assetinfo.json", std::ios::binary) << manifest.ToJson();
    TarnCore::AppInfo info;
    info.assetTotalHash = "release";
    appInfo = info.ToJson();
    std::ofstream(dir + "appinfo.json", std::ios::binary) << appInfo;
    // The curl baseline's configuration: one url and output per file.
    names = manifest;
    nginx = std::make_unique<tarn_test::NginxServer>(root);
  }
  ~Fixture() {
    nginx.reset();
    fs::remove_all(root);
  }
  std::string BaseUrl() const { return nginx->Url(kReleasePath); }

  std::string root;
  std::string appInfo;
  TarnCore::AssetTotalInfo names;
  size_t totalBytes = 0;
  std::unique_ptr<tarn_test::NginxServer> nginx;
};

Fixture& F() {
  static Fixture f;
  return f;
}

bool Ready(benchmark::State& state) {
  if (!F().nginx->Available()) {
    state.SkipWithError(("nginx: " + F().nginx->Problem()).c_str());
    return false;
  }
  return true;
}

void BM_Download(benchmark::State& state) {
  Fixture& f = F();
  if (!Ready(state)) return;
  engine::Engine engine;
  InstanceManager::Loom();
  TarnCore::ResourceLoad::SetEnableAssetBundle(true);
  TarnCore::ResourceLoad::InitSearchPaths();
  for (auto _ : state) {
    state.PauseTiming();
    auto down = tarn_bench::CheckedDownloader(engine, f.appInfo, f.BaseUrl() + "appinfo.json");
    if (down->updates().size() != static_cast<std::size_t>(kFiles)) state.SkipWithError("the check did not list every file");
    ::sync();
    state.ResumeTiming();
    down->StartUpdateRes();
    while (!down->IsDownloadComplete()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    state.PauseTiming();
    if (down->IsDownloadError()) state.SkipWithError("a file failed");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.totalBytes));
}

void RunCurl(benchmark::State& state, bool sync) {
  Fixture& f = F();
  if (!Ready(state)) return;
  const std::string out = f.root + "/curl-out";
  const std::string config = f.root + "/curl.cfg";
  {
    std::ofstream cfg(config);
    for (const auto& a : f.names.allAssetBundles)
      cfg << "url = \"" << f.BaseUrl() << a.bundleName << "\"\noutput = \"" << out << "/" << a.bundleName << "\"\n";
  }
  const std::string command = "curl --parallel --parallel-max 3 --silent --fail --create-dirs -K " + config;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    ::sync();
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
    if (sync) SyncFileSystemOf(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.totalBytes));
}

void BM_Curl(benchmark::State& state) { RunCurl(state, false); }
void BM_CurlThenSync(benchmark::State& state) { RunCurl(state, true); }

BENCHMARK(BM_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(tarn_bench::Iterations(1));
BENCHMARK(BM_CurlThenSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(tarn_bench::Iterations(1));
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(tarn_bench::Iterations(1));

}  // namespace

// The pairs `make bench` judges this program by (bench/BenchPairs.h).
TARN_BENCH_AT_LEAST("BM_Download/iterations:1/real_time", "BM_CurlThenSync/iterations:1/real_time", 1.0);

BENCHMARK_MAIN();
