// Recording downloaded files in the update directory's manifest: the time
// ResDownloader::SetDownloadResult spends on 5,000 stored files of a
// 5,000-entry (about 1 MB) manifest, against writing the same 5,000 files
// raw (open, write, close; 1 KiB to 64 KiB each), the baseline. Target: at
// most 1.5 times the baseline. Recording includes the first whole rewrite,
// the journal lines, and at the end one sync of the file system and the
// durable whole write. BM_RecordRewritingWholeManifest is the obvious way
// (serialise the whole manifest and replace it durably after every file),
// timed on 500 files of the same manifest: multiply by 10 to compare; and
// BM_RecordRewritingReadyText its cheapest form.
#include <benchmark/benchmark.h>

#include "BenchPairs.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "hotupdate/ResDownloader.h"
#include "net/HTTPResponse.h"
#include "resources/AssetTotalInfo.h"
#include "resources/ResourceLoad.h"

namespace {

namespace fs = std::filesystem;
using TarnCore::AssetInfo;
using TarnCore::AssetTotalInfo;

const int kEntries = tarn_bench::SmokeOr(50, 5000);

size_t FileSize(int i) { return 1024 + static_cast<size_t>(i * 7919) % (63 * 1024); }

AssetInfo Entry(int i, const std::string& hash) {
  AssetInfo a;
  a.bundleName = "res/ui/panel_" + std::to_string(i) + ".abx";
  a.resources = {{"assets/runresource/ui/panel_" + std::to_string(i), "assets/runresource/ui/panel.tpl"}};
  a.depends = {"res/ui/common.abx"};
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
    for (int i = 0; i < kEntries; ++i) {
      local.allAssetBundles.push_back(Entry(i, "0ld5d41402abc4b2a76b9719d911017c592aaaa"));
      remote.allAssetBundles.push_back(Entry(i, "n3w5d41402abc4b2a76b9719d911017c592bbbb"));
    }
  }
  std::unique_ptr<engine::Engine> engine;
  AssetTotalInfo local, remote;
};

Fixture& F() {
  static Fixture f;
  return f;
}

void BM_WriteFilesRaw(benchmark::State& state) {
  F();
  const std::string dir = TarnCore::ResourceLoad::GetUpdateResPath() + "/raw";
  fs::create_directories(dir);
  std::string bytes(64 * 1024, 'x');
  for (auto _ : state) {
    for (int i = 0; i < kEntries; ++i) {
      int fd = ::open((dir + "/f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || ::write(fd, bytes.data(), FileSize(i)) < 0) state.SkipWithError("write failed");
      ::close(fd);
    }
    state.PauseTiming();
    ::sync();  // the next run starts with a clean page cache to flush
    state.ResumeTiming();
  }
}

void BM_RecordWithJournal(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) {
    state.PauseTiming();
    // The check's last step, on the installed manifest and the server's.
    TarnCore::ResourceLoad::SaveFile(f.local.ToJson(), TarnCore::ResourceLoad::GetUpdateResPath() + "/assetinfo.json");
    auto down = std::make_shared<TarnCore::ResDownloader>();
    TarnCore::HTTPResponse answer;
    answer.Response(f.remote.ToJson());
    down->ParseCheckUpdateItems(answer);
    if (down->updates().size() != static_cast<std::size_t>(kEntries)) state.SkipWithError("the check found other entries");
    down->StartRecording();
    ::sync();
    state.ResumeTiming();
    for (int i = 0; i < kEntries; ++i) down->SetDownloadResult(f.remote.allAssetBundles[i].bundleName, true, "");
    state.PauseTiming();
    if (down->IsDownloadError()) state.SkipWithError("recording failed");
    state.ResumeTiming();
  }
}

void BM_RecordRewritingWholeManifest(benchmark::State& state) {
  Fixture& f = F();
  const std::string manifest = TarnCore::ResourceLoad::GetUpdateResPath() + "/assetinfo-whole.json";
  for (auto _ : state) {
    AssetTotalInfo local = f.local;
    for (int i = 0; i < kEntries / 10; ++i) {
      AssetInfo& e = local.allAssetBundles[i];
      e.hash = f.remote.allAssetBundles[i].hash;
      TarnCore::ResourceLoad::SafeReplaceFile(local.ToJson(), manifest, true);
    }
  }
}

// The cheapest whole rewrite there could be, for the record: the text is
// ready (as if every entry's text were kept) and nothing waits for the
// disk; still about 1 MB written per file. Also 500 files.
void BM_RecordRewritingReadyText(benchmark::State& state) {
  Fixture& f = F();
  const std::string manifest = TarnCore::ResourceLoad::GetUpdateResPath() + "/assetinfo-ready.json";
  const std::string text = f.remote.ToJson();
  for (auto _ : state)
    for (int i = 0; i < kEntries / 10; ++i) TarnCore::ResourceLoad::SafeReplaceFile(text, manifest, false);
}

BENCHMARK(BM_WriteFilesRaw)->Unit(benchmark::kMillisecond)->Iterations(tarn_bench::Iterations(3));
BENCHMARK(BM_RecordWithJournal)->Unit(benchmark::kMillisecond)->Iterations(tarn_bench::Iterations(3));
BENCHMARK(BM_RecordRewritingWholeManifest)->Unit(benchmark::kMillisecond)->Iterations(tarn_bench::Iterations(1));
BENCHMARK(BM_RecordRewritingReadyText)->Unit(benchmark::kMillisecond)->Iterations(tarn_bench::Iterations(3));

}  // namespace

// The pairs `make bench` judges this program by (bench/BenchPairs.h).
TARN_BENCH_AT_MOST("BM_RecordWithJournal/iterations:3", "BM_WriteFilesRaw/iterations:3", 1.5);

BENCHMARK_MAIN();
