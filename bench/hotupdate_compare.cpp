// The update check's manifest step on a large release: an 8 MB server
// manifest of 40,000 entries in all four lists, against a local one in
// which 10% of the entries have another hash. BM_CheckManifestStep is the
// check's step itself (ResDownloader::ParseCheckUpdateItems: the server's
// text parsed beside the local manifest read from the update directory,
// then compared list by list); the baseline BM_RapidJsonParseBoth parses
// the same two texts, one after the other, into bare RapidJSON documents.
// Target: at most 1.3 times the baseline. BM_ParseAndCompare does the
// step's work on one thread, from the two texts, for the record.
//
// Run with --benchmark_enable_random_interleaving=true on a shared machine.
#include <benchmark/benchmark.h>

#include "BenchPairs.h"

#include <memory>
#include <string>

#include <rapidjson/document.h>

#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "hotupdate/ResDownloader.h"
#include "net/HTTPResponse.h"
#include "resources/AssetTotalInfo.h"
#include "resources/ResourceLoad.h"

namespace {

using TarnCore::AssetInfo;
using TarnCore::AssetTotalInfo;

constexpr int kEntries = 40000;

struct Texts {
  std::string remote, local;
};

const Texts& ManifestTexts() {
  static Texts texts = [] {
    AssetTotalInfo remote, local;
    for (int i = 0; i < kEntries; ++i) {
      AssetInfo a;
      const std::string n = std::to_string(i);
      a.hash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08" + n;
      a.fileSize = 40000 + i;
      a.level = i % 3;
      std::vector<AssetInfo>* list;
      switch (i % 8) {
        case 0: case 1: case 2: case 3:
          a.bundleName = "res/ui/panel_" + n + ".abx";
          a.resources = {{"ui/panel_" + n, "assets/runresource/assetbundle/ui/panel_" + n + ".tpl"}};
          a.depends = {"res/ui/common.abx"};
          list = &remote.allAssetBundles;
          break;
        case 4: case 5: a.bundleName = "Lua/game/module_" + n + ".lua"; list = &remote.allLuaAsset; break;
        case 6: a.bundleName = "Config/table_" + n + ".db"; list = &remote.configAsset; break;
        default: a.bundleName = "Release/data_" + n + ".bytes"; list = &remote.needReleaseAsset; break;
      }
      list->push_back(a);
      if (i % 10 == 0) a.hash = "changed" + n;
      (*local.ListFor(a.bundleName)).push_back(a);
    }
    return Texts{remote.ToJson(), local.ToJson()};
  }();
  return texts;
}

void BM_ParseAndCompare(benchmark::State& state) {
  const Texts& t = ManifestTexts();
  for (auto _ : state) {
    auto remote = AssetTotalInfo::FromJson(t.remote);
    auto local = AssetTotalInfo::FromJson(t.local);
    auto down = std::make_shared<TarnCore::ResDownloader>();
    down->CheckUpdateList(local->allAssetBundles, remote->allAssetBundles, 10);
    down->CheckUpdateList(local->allLuaAsset, remote->allLuaAsset, 10);
    down->CheckUpdateList(local->needReleaseAsset, remote->needReleaseAsset, 10);
    down->CheckUpdateList(local->configAsset, remote->configAsset, 10);
    if (down->updates().size() != kEntries / 10) state.SkipWithError("the comparison found another count");
    benchmark::DoNotOptimize(down->updates().data());
  }
  state.counters["MB"] = static_cast<double>(t.remote.size() + t.local.size()) / 1e6;
}

void BM_CheckManifestStep(benchmark::State& state) {
  const Texts& t = ManifestTexts();
  engine::EngineLog::SetEnabled(false);
  engine::Engine engine;
  TarnCore::ResourceLoad::SetEnableAssetBundle(true);
  TarnCore::ResourceLoad::InitSearchPaths();
  TarnCore::ResourceLoad::SaveFile(t.local, TarnCore::ResourceLoad::GetUpdateResPath() + "/assetinfo.json");
  TarnCore::HTTPResponse answer;
  answer.Response(t.remote);
  for (auto _ : state) {
    auto down = std::make_shared<TarnCore::ResDownloader>();
    down->ParseCheckUpdateItems(answer);
    if (down->updates().size() != kEntries / 10) state.SkipWithError("the comparison found another count");
  }
}

void BM_RapidJsonParseBoth(benchmark::State& state) {
  const Texts& t = ManifestTexts();
  for (auto _ : state) {
    rapidjson::Document remote, local;
    remote.Parse(t.remote.data(), t.remote.size());
    local.Parse(t.local.data(), t.local.size());
    benchmark::DoNotOptimize(remote.IsObject() && local.IsObject());
  }
}

BENCHMARK(BM_RapidJsonParseBoth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndCompare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckManifestStep)->Unit(benchmark::kMillisecond);

}  // namespace

// The pairs `make bench` judges this program by (bench/BenchPairs.h).
TARN_BENCH_AT_MOST("BM_CheckManifestStep", "BM_RapidJsonParseBoth", 1.3);

BENCHMARK_MAIN();
