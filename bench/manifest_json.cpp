// Reading and writing the resource manifest ("assetinfo.json") of 10,000 and
// 100,000 entries, beside a bare RapidJSON DOM parse and serialise of the same
// bytes (the baselines): the record layer's cost reads as the ratio of each
// pair, which should stay at most 1.3.
#include <benchmark/benchmark.h>

#include "BenchPairs.h"

#include <memory>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "resources/AssetTotalInfo.h"
#include "resources/ReleaseIdentity.h"

namespace {

using TarnCore::AssetInfo;
using TarnCore::AssetTotalInfo;

// A manifest shaped like a real one: bundles with two assets and a
// dependency, Lua files and configuration files with none.
const std::string& ManifestText(int entries) {
  static std::string texts[2];
  std::string& text = texts[entries >= 100000 ? 1 : 0];
  if (!text.empty()) return text;
  AssetTotalInfo total;
  for (int i = 0; i < entries; ++i) {
    AssetInfo a;
    std::string n = std::to_string(i);
    a.hash = "5d41402abc4b2a76b9719d911017c592" + n;
    a.fileSize = 40000 + i;
    a.level = i % 3;
    switch (i % 4) {
      case 0:
      case 1:
        a.bundleName = "res/ui/panel_" + n + ".abx";
        a.resources = {{"assets/runresource/assetbundle/ui/panel_" + n, "assets/runresource/assetbundle/ui/panel_" + n + ".tpl"},
                       {"assets/runresource/assetbundle/ui/icon_" + n, "assets/runresource/assetbundle/ui/icon_" + n + ".png"}};
        a.depends = {"res/ui/common.abx"};
        total.allAssetBundles.push_back(std::move(a));
        break;
      case 2:
        a.bundleName = "Lua/game/module_" + n + ".lua";
        total.allLuaAsset.push_back(std::move(a));
        break;
      default:
        a.bundleName = "Config/table_" + n + ".db";
        total.configAsset.push_back(std::move(a));
        break;
    }
  }
  text = total.ToJson();
  return text;
}

void BM_ManifestRead(benchmark::State& state) {
  const std::string& text = ManifestText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto total = AssetTotalInfo::FromJson(text);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ManifestRead)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same without freeing the records, which the caller pays whenever it
// lets them go; beside BM_BareRapidJsonParseKept, which keeps its document.
void BM_ManifestReadKept(benchmark::State& state) {
  const std::string& text = ManifestText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto total = AssetTotalInfo::FromJson(text);
    benchmark::DoNotOptimize(total);
    state.PauseTiming();
    total.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ManifestReadKept)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_BareRapidJsonParse(benchmark::State& state) {
  const std::string& text = ManifestText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_BareRapidJsonParse)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_BareRapidJsonParseKept(benchmark::State& state) {
  const std::string& text = ManifestText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto doc = std::make_unique<rapidjson::Document>();
    doc->Parse(text.data(), text.size());
    benchmark::DoNotOptimize(doc);
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_BareRapidJsonParseKept)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ManifestWrite(benchmark::State& state) {
  const std::string& text = ManifestText(static_cast<int>(state.range(0)));
  AssetTotalInfo total = *AssetTotalInfo::FromJson(text);
  for (auto _ : state) {
    std::string json = total.ToJson();
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ManifestWrite)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same bytes from a parsed DOM, copied out of the buffer as the record
// writer's result is.
void BM_BareRapidJsonSerialise(benchmark::State& state) {
  const std::string& text = ManifestText(static_cast<int>(state.range(0)));
  rapidjson::Document doc;
  doc.Parse(text.data(), text.size());
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    std::string json(buffer.GetString(), buffer.GetSize());
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_BareRapidJsonSerialise)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

// The pairs `make bench` judges this program by (bench/BenchPairs.h).
// A server's manifest, read typed: every value's type checked on the way.
void BM_ManifestServerRead(benchmark::State& state) {
  const std::string& text = ManifestText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto total = AssetTotalInfo::FromServerJson(text);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ManifestServerRead)->Arg(100000)->Unit(benchmark::kMillisecond);

// What a signed client adds to the parse: the total hash of the manifest,
// checked against the version record's.
void BM_ManifestTotalHash(benchmark::State& state) {
  const auto total = AssetTotalInfo::FromJson(ManifestText(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(TarnCore::ReleaseIdentity::TotalHash(*total));
}
BENCHMARK(BM_ManifestTotalHash)->Arg(100000)->Unit(benchmark::kMillisecond);

TARN_BENCH_AT_MOST("BM_ManifestServerRead/100000", "BM_BareRapidJsonParse/100000", 1.3);
TARN_BENCH_RATIO("BM_ManifestServerRead/100000", "BM_ManifestRead/100000");
TARN_BENCH_RATIO("BM_ManifestTotalHash/100000", "BM_ManifestRead/100000");
TARN_BENCH_AT_MOST("BM_ManifestRead/10000", "BM_BareRapidJsonParse/10000", 1.3);
TARN_BENCH_AT_MOST("BM_ManifestReadKept/10000", "BM_BareRapidJsonParseKept/10000", 1.3);
TARN_BENCH_AT_MOST("BM_ManifestWrite/10000", "BM_BareRapidJsonSerialise/10000", 1.3);
TARN_BENCH_AT_MOST("BM_ManifestRead/100000", "BM_BareRapidJsonParse/100000", 1.3);
TARN_BENCH_AT_MOST("BM_ManifestReadKept/100000", "BM_BareRapidJsonParseKept/100000", 1.3);
TARN_BENCH_AT_MOST("BM_ManifestWrite/100000", "BM_BareRapidJsonSerialise/100000", 1.3);

BENCHMARK_MAIN();
