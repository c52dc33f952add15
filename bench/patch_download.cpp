// The memory and time of the hot-update download of one 200 MiB file made
// from a patch, by the real client from nginx on loopback, against the
// download of the same file whole.
//
// The installed file (the older version, in the update directory) is the
// patch's reference: the client maps it whole, so its pages count in the
// peak. BM_PatchedDownloadPeakMemory reports the peak of the resident set
// above the idle client (peak_above_idle_MiB, the kernel's VmHWM reset
// once the client is idle), the reference's size (reference_MiB) and the
// peak beyond it (peak_beyond_reference_MiB: target under 64 MiB). The
// release's whole file is not served while it runs, so a patch that fails
// fails the run instead of hiding behind the whole file. The baseline
// BM_WholeDownloadPeakMemory fetches the same file whole (the patch list
// is not served). Needs nginx; skipped without it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BenchPairs.h"
#include "CheckedDownloader.h"
#include "NginxServer.h"
#include "NoiseBytes.h"
#include "core/InstanceManager.h"
#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "hotupdate/ResDownloader.h"
#include "release/PatchWriter.h"
#include "resources/AppInfo.h"
#include "resources/AssetTotalInfo.h"
#include "resources/ContentHash.h"
#include "resources/ResourceLoad.h"

namespace {

using tarn_bench::Noise;

namespace fs = std::filesystem;

constexpr double kMiB = 1024.0 * 1024.0;
const std::size_t kSize = tarn_bench::SmokeOr<std::size_t>(std::size_t{4} << 20, std::size_t{200} << 20);
constexpr const char* kName = "res/big.abx";

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct Fixture {
  Fixture() {
    engine::EngineLog::SetEnabled(false);
    std::string pattern = (fs::temp_directory_path() / "tarn-bench-patch-download-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    const fs::path hotUpdate = fs::path(root) / "hot_update";
    older = (fs::path(root) / "older.abx").string();
    {
      const std::string before = Noise(kSize, 1);
      std::string after = before;
      const std::string fresh = Noise(64 * 1024, 2);
      for (std::size_t at = 4096; at + 8192 < after.size(); at += std::size_t{4} << 20)
        after.replace(at, 8192, fresh, (at / 4096) % 8 * 8192, 8192);
      WriteFile(older, before);
      installed.allAssetBundles.push_back({kName, {}, TarnCore::ContentHash::Sha256Hex(before), {},
                                           static_cast<int64_t>(kSize), 0});
      TarnCore::AssetTotalInfo served;
      served.allAssetBundles.push_back({kName, {}, TarnCore::ContentHash::Sha256Hex(after), {},
                                        static_cast<int64_t>(kSize), 0});
      WriteFile(hotUpdate / "bench_1" / kName, before);
      WriteFile(hotUpdate / "bench_1/assetinfo.json", installed.ToJson());
      WriteFile(release() / kName, after);
      WriteFile(release() / "assetinfo.json", served.ToJson());
      TarnCore::AppInfo info;
      info.assetTotalHash = "release 2";
      appInfo = info.ToJson();
      WriteFile(release() / "appinfo.json", appInfo);
      try {
        TarnRelease::PatchWriter::Write(release(), served,
                                        TarnRelease::PatchWriter::EarlierReleases(hotUpdate, "bench_2"), "");
      } catch (const std::exception& e) {
        problem = std::string("cannot write the patch: ") + e.what();
      }
    }
    if (problem.empty() && !fs::exists(release() / TarnRelease::PatchWriter::kListName))
      problem = "the release has no patch";
    nginx = std::make_unique<tarn_test::NginxServer>(root);
    if (!nginx->Available()) problem = "nginx: " + nginx->Problem();
  }
  ~Fixture() {
    nginx.reset();
    fs::remove_all(root);
  }
  fs::path release() const { return fs::path(root) / "hot_update/bench_2"; }
  std::string Url(const std::string& name) const { return nginx->Url("/hot_update/bench_2/" + name); }

  std::string root, older, appInfo, problem;
  TarnCore::AssetTotalInfo installed;
  std::unique_ptr<tarn_test::NginxServer> nginx;
};

Fixture& F() {
  static Fixture f;
  return f;
}

// Serves path under its name, or hides it (renamed) from the server.
void Serve(const fs::path& path, bool served) {
  const fs::path hidden = path.string() + ".hidden";
  std::error_code ec;
  if (served && fs::exists(hidden)) fs::rename(hidden, path, ec);
  if (!served && fs::exists(path)) fs::rename(path, hidden, ec);
}

void Measure(benchmark::State& state, bool patched) {
  Fixture& f = F();
  if (!f.problem.empty()) return state.SkipWithError(f.problem.c_str());
  Serve(f.release() / kName, !patched);
  Serve(f.release() / TarnRelease::PatchWriter::kListName, patched);
  engine::Engine engine;
  InstanceManager::Loom();
  TarnCore::ResourceLoad::SetEnableAssetBundle(true);
  TarnCore::ResourceLoad::InitSearchPaths();
  const fs::path update = TarnCore::ResourceLoad::GetUpdateResPath();
  double above = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(update);
    fs::create_directories(update / "res");
    fs::copy_file(f.older, update / kName);
    WriteFile(update / "assetinfo.json", f.installed.ToJson());
    TarnCore::AppInfo mine;
    mine.assetTotalHash = "release 1";
    WriteFile(update / "appinfo.json", mine.ToJson());
    auto down = tarn_bench::CheckedDownloaderKeeping(engine, f.appInfo, f.Url("appinfo.json"));
    if (down->updates().size() != 1) return state.SkipWithError("the check did not list the file");
    const auto peak = tarn_bench::MeasureDownloadPeak(engine, *down, [&] { state.ResumeTiming(); });
    if (!peak) return state.SkipWithError("cannot reset the peak (/proc/self/clear_refs)");
    above = peak->above;
    if (down->IsDownloadError()) return state.SkipWithError("the download failed");
  }
  fs::remove_all(update);
  Serve(f.release() / kName, true);
  Serve(f.release() / TarnRelease::PatchWriter::kListName, true);
  state.counters["peak_above_idle_MiB"] = above / kMiB;
  if (patched) {
    state.counters["reference_MiB"] = static_cast<double>(kSize) / kMiB;
    state.counters["peak_beyond_reference_MiB"] = (above - static_cast<double>(kSize)) / kMiB;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_WholeDownloadPeakMemory(benchmark::State& state) { Measure(state, false); }
void BM_PatchedDownloadPeakMemory(benchmark::State& state) { Measure(state, true); }

BENCHMARK(BM_WholeDownloadPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PatchedDownloadPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

TARN_BENCH_WITHIN("BM_PatchedDownloadPeakMemory/iterations:1/real_time", "peak_beyond_reference_MiB", 64);
TARN_BENCH_RATIO("BM_PatchedDownloadPeakMemory/iterations:1/real_time", "BM_WholeDownloadPeakMemory/iterations:1/real_time");

BENCHMARK_MAIN();
