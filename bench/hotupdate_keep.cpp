// What keeping the installed release costs an update: the downloader's
// storing and recording of 1,000 files (1 KiB to 16 KiB each) that replace
// installed ones, from the start of the recording to the durable manifest,
// with the previous files kept (hard links into the update directory's
// "kept/" folder and the kept install's description, written durably)
// and their removal once the new release launched, against the same update
// with keeping switched off, the baseline. Target:
// at most 1.05 times the baseline. The counters give the disk: the bytes
// the kept folder holds against the bytes the update replaced (a hard link
// shares them, so the extra disk is at most those bytes while the new
// release proves itself) and what is left once it launched (Drop).
// Keeping can come out below 1: without it each rename over an installed
// file frees the old one there and then, one after the other; with it the
// renames free nothing, and the drop frees the kept files on several
// threads (one folder of kept/files each), which the disk serves faster.
#include <benchmark/benchmark.h>

#include "BenchPairs.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "hotupdate/KeptInstall.h"
#include "hotupdate/ResDownloader.h"
#include "net/HTTPResponse.h"
#include "resources/AppInfo.h"
#include "resources/AssetTotalInfo.h"
#include "resources/ResourceLoad.h"

namespace {

namespace fs = std::filesystem;
using TarnCore::AssetInfo;
using TarnCore::AssetTotalInfo;
using TarnCore::KeptInstall;

constexpr int kFiles = 1000;

size_t FileSize(int i) { return 1024 + static_cast<size_t>(i * 7919) % (15 * 1024); }

AssetInfo Entry(int i, const std::string& hash) {
  AssetInfo a;
  a.bundleName = "res/ui/panel_" + std::to_string(i) + ".abx";
  a.hash = hash + std::to_string(i);
  a.fileSize = static_cast<int64_t>(FileSize(i));
  return a;
}

struct Fixture {
  Fixture() {
    engine::EngineLog::SetEnabled(false);
    engine = std::make_unique<engine::Engine>();
    TarnCore::ResourceLoad::SetEnableAssetBundle(true);
    TarnCore::ResourceLoad::InitSearchPaths();
    for (int i = 0; i < kFiles; ++i) {
      local.allAssetBundles.push_back(Entry(i, "old"));
      remote.allAssetBundles.push_back(Entry(i, "new"));
      replaced += static_cast<long long>(FileSize(i));
    }
  }
  std::unique_ptr<engine::Engine> engine;
  AssetTotalInfo local, remote;
  long long replaced = 0;
};

Fixture& F() {
  static Fixture f;
  return f;
}

// One update of every file over the installed release, keeping or not.
void Update(benchmark::State& state, bool keep) {
  Fixture& f = F();
  const std::string dir = TarnCore::ResourceLoad::GetUpdateResPath();
  const std::string oldBytes(16 * 1024, 'o'), newBytes(16 * 1024, 'n');
  long long kept = 0, afterLaunch = 0;
  KeptInstall::SetEnabledForMeasurement(keep);
  for (auto _ : state) {
    state.PauseTiming();
    // The installed release: its files, manifest and record; nothing kept.
    KeptInstall::Drop(dir);
    fs::create_directories(dir + "/res/ui");
    for (int i = 0; i < kFiles; ++i)
      TarnCore::ResourceLoad::SaveFile(std::string_view(oldBytes).substr(0, FileSize(i)),
                                       dir + "/" + f.local.allAssetBundles[i].bundleName);
    TarnCore::ResourceLoad::SaveFile(f.local.ToJson(), dir + "/assetinfo.json");
    TarnCore::AppInfo info;
    info.assetTotalHash = "installed";
    TarnCore::ResourceLoad::SaveLocalAppInfo(info);
    auto down = std::make_shared<TarnCore::ResDownloader>();
    TarnCore::HTTPResponse answer;
    answer.Response(f.remote.ToJson());
    down->ParseCheckUpdateItems(answer);
    if (down->updates().size() != kFiles) state.SkipWithError("the check found other entries");
    ::sync();
    state.ResumeTiming();
    down->StartRecording();
    for (int i = 0; i < kFiles; ++i) {
      const std::string& name = f.remote.allAssetBundles[i].bundleName;
      const auto* data = reinterpret_cast<const uint8_t*>(newBytes.data());
      if (!down->SaveAssetBundleFile({data, FileSize(i)}, name)) state.SkipWithError("a file was not stored");
      down->SetDownloadResult(name, true, "");
    }
    state.PauseTiming();
    if (down->IsDownloadError()) state.SkipWithError("recording failed");
    kept = KeptInstall::KeptBytes(dir);
    state.ResumeTiming();
    // "LaunchOk" of the new release: timed, as freeing the old files is
    // what the baseline's renames do as they go.
    KeptInstall::Drop(dir);
    state.PauseTiming();
    afterLaunch = KeptInstall::KeptBytes(dir) + (fs::exists(dir + "/kept") ? 1 : 0);
    state.ResumeTiming();
  }
  KeptInstall::SetEnabledForMeasurement(true);
  state.counters["kept_bytes"] = static_cast<double>(kept);
  state.counters["replaced_bytes"] = static_cast<double>(f.replaced);
  state.counters["after_launch"] = static_cast<double>(afterLaunch);
}

void BM_UpdateKeepingThePrevious(benchmark::State& state) { Update(state, true); }
void BM_UpdateWithoutKeeping(benchmark::State& state) { Update(state, false); }

BENCHMARK(BM_UpdateKeepingThePrevious)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UpdateWithoutKeeping)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// The pairs `make bench` judges this program by (bench/BenchPairs.h).
TARN_BENCH_AT_MOST("BM_UpdateKeepingThePrevious/iterations:5", "BM_UpdateWithoutKeeping/iterations:5", 1.05);

BENCHMARK_MAIN();
