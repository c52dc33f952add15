// The bundle registry, each beside a baseline measured in the same run:
//   - InitConfig of a manifest of 10,000 bundles and 100,000 resources
//     (file read, parse, index build), against reading and parsing the same
//     manifest alone; the heap each keeps is reported as a counter;
//   - FindFullName per lookup, hit and miss, against one hash-map lookup of
//     the finished key, and against building the key from the name, looking
//     it up and copying it out;
//   - a cached LoadAsset through the registry, against the engine bundle's
//     own answer for a loaded asset;
//   - a LoadTemplate instantiation (resolve, bind, instantiate), against
//     instantiating the template asset directly;
//   - the unused check unloading 1,000 released bundles in one tick, against
//     unloading the same 1,000 engine bundles in a plain loop.
#include <benchmark/benchmark.h>

#include "BenchPairs.h"

#include <malloc.h>
#include <zip.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/AssetBundle.h"
#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "engine/Material.h"
#include "engine/SceneObject.h"
#include "engine/Template.h"
#include "resources/AssetBundleManager.h"
#include "resources/ResourceLoad.h"

namespace {

namespace fs = std::filesystem;
using TarnCore::AssetBundleManager;
using TarnCore::AssetInfo;
using TarnCore::AssetTotalInfo;
using TarnCore::ResourceLoad;

// Resource names in the manifests start with this prefix, while names passed to FindFullName leave
// it out. The baselines that search their own maps must therefore prepend it themselves.
const std::string kRoot = "assets/runresource/assetbundle/";

// The count covers the whole process, so only the difference between two readings says anything.
// Whatever else allocates between them is counted too.
std::size_t HeapInUse() { return mallinfo2().uordblks; }

// The stream is a temporary, so it is flushed and closed before the function returns and the
// registry can read the file at once.
void WriteFile(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

void WriteBundle(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  fs::create_directories(fs::path(path).parent_path());
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  // The last argument, 0, leaves the buffers with the caller, and libzip reads them only in
  // zip_close. The strings in entries must stay alive and unchanged until then.
  for (const auto& [name, content] : entries)
    zip_file_add(archive, name.c_str(), zip_source_buffer(archive, content.data(), content.size(), 0), 0);
  zip_close(archive);
}

// One engine on a temporary device, asset-bundle mode, roots installed.
struct Device {
  engine::Engine engine;
  // The engine member is constructed before this body runs, and derived fixtures write their files
  // after it. They can therefore rely on a live engine and installed roots. Logging is off so that
  // it does not enter the timings.
  Device() {
    engine::EngineLog::SetEnabled(false);
    ResourceLoad::SetEnableAssetBundle(true);
    ResourceLoad::InitSearchPaths();
  }
  static std::string Update(const std::string& relative) { return ResourceLoad::GetUpdateResPath() + "/" + relative; }
};

// bundles x perBundle resources, each bundle depending on a common one.
AssetTotalInfo Manifest(int bundles, int perBundle) {
  // With 1000 bundles of 10, i = 500 and j = 5 give the name kRoot + "ui/panel_500/item_5", the
  // same with ".png" as its path, and the bundle "res/ui/panel_500.abx". The common bundle is
  // named as a dependency but gets no entry of its own. The benchmarks using this manifest write
  // no bundle archives, so one hash serves for all entries.
  AssetTotalInfo total;
  total.allAssetBundles.reserve(static_cast<std::size_t>(bundles));
  for (int i = 0; i < bundles; ++i) {
    AssetInfo a;
    const std::string folder = "ui/panel_" + std::to_string(i) + "/";
    a.bundleName = "res/ui/panel_" + std::to_string(i) + ".abx";
    a.hash = "5d41402abc4b2a76b9719d911017c592";
    a.fileSize = 40000 + i;
    a.depends = {"res/ui/common.abx"};
    for (int j = 0; j < perBundle; ++j) {
      const std::string name = folder + "item_" + std::to_string(j);
      a.resources.push_back({kRoot + name, kRoot + name + ".png"});
    }
    total.allAssetBundles.push_back(std::move(a));
  }
  return total;
}

// ---- InitConfig ----------------------------------------------------------------

void BM_InitConfig_10kBundles_100kResources(benchmark::State& state) {
  Device device;
  WriteFile(Device::Update("assetinfo.json"), Manifest(10000, 10).ToJson());
  std::size_t kept = 0;
  // ResetAll drops the registry's state with the clock stopped, so the lookup that follows has to
  // build it again from the file. The time thus holds one whole build plus a single lookup. The
  // heap is read after the reset, which makes kept the growth from one build; the last iteration's
  // value is reported.
  for (auto _ : state) {
    state.PauseTiming();
    AssetBundleManager::ResetAll();
    const std::size_t before = HeapInUse();
    state.ResumeTiming();
    benchmark::DoNotOptimize(AssetBundleManager::FindFullName("ui/panel_0/item_0"));
    state.PauseTiming();
    kept = HeapInUse() - before;
    state.ResumeTiming();
  }
  state.counters["heap_MB"] = static_cast<double>(kept) / (1 << 20);
}
BENCHMARK(BM_InitConfig_10kBundles_100kResources)->Unit(benchmark::kMillisecond);

void BM_Baseline_ParseManifestAlone(benchmark::State& state) {
  Device device;
  WriteFile(Device::Update("assetinfo.json"), Manifest(10000, 10).ToJson());
  std::size_t kept = 0;
  for (auto _ : state) {
    const std::size_t before = HeapInUse();
    // The manifest is held by pointer so that it can be freed below while the clock is stopped.
    // Its destruction stays out of the time, as ResetAll does in the benchmark above.
    auto total = std::make_unique<AssetTotalInfo>(AssetBundleManager::GetLocalAssetInfo());
    state.PauseTiming();
    kept = HeapInUse() - before;
    total.reset();
    state.ResumeTiming();
  }
  state.counters["heap_MB"] = static_cast<double>(kept) / (1 << 20);
}
BENCHMARK(BM_Baseline_ParseManifestAlone)->Unit(benchmark::kMillisecond);

// ---- FindFullName ------------------------------------------------------------------

// What the baselines' maps hold per key: the path and the bundle's name.
struct Item {
  std::string path, bundle;
};

void FindFullName(benchmark::State& state, const std::string& name) {
  Device device;
  WriteFile(Device::Update("assetinfo.json"), Manifest(1000, 10).ToJson());
  // This first lookup makes the registry read the manifest before the loop starts, so that the
  // loop times lookups alone. The name itself need not exist.
  AssetBundleManager::FindFullName("warm/up");
  for (auto _ : state) benchmark::DoNotOptimize(AssetBundleManager::FindFullName(name));
}
// Upper case and backslashes make the lookup normalise the name, here to "ui/panel_500/item_5".
void BM_FindFullName_Hit(benchmark::State& s) { FindFullName(s, "UI\\Panel_500\\Item_5"); }
// Items run from 0 to 9 in each bundle, so Item_55 is absent although its folder exists. The name
// differs from the hit's by one character in length, which keeps the work of building the key
// alike.
void BM_FindFullName_Miss(benchmark::State& s) { FindFullName(s, "UI\\Panel_500\\Item_55"); }
BENCHMARK(BM_FindFullName_Hit);
BENCHMARK(BM_FindFullName_Miss);

void BM_Baseline_HashLookupOfTheKey(benchmark::State& state) {
  std::unordered_map<std::string, Item> map;
  for (const auto& info : Manifest(1000, 10).allAssetBundles)
    for (const auto& r : info.resources) map[r.ResourceName] = {r.ResourcePath, info.bundleName};
  // The key is finished before the loop, so an iteration costs one hash and compare over 10,000
  // entries, with no string built or copied.
  const std::string key = kRoot + "ui/panel_500/item_5";
  for (auto _ : state) benchmark::DoNotOptimize(map.find(key));
}
BENCHMARK(BM_Baseline_HashLookupOfTheKey);

// The least a lookup by script name must do: lower-case the name into the
// key, find it, and hand back a copy of the key.
void BM_Baseline_BuildKeyLookupAndCopy(benchmark::State& state) {
  std::unordered_map<std::string, Item> map;
  for (const auto& info : Manifest(1000, 10).allAssetBundles)
    for (const auto& r : info.resources) map[r.ResourceName] = {r.ResourcePath, info.bundleName};
  const std::string name = "UI\\Panel_500\\Item_5";
  // Declared outside the loop so that its buffer is reused. After the first iteration, assign and
  // push_back no longer allocate, and the copy into found is the allocation that remains.
  std::string key;
  for (auto _ : state) {
    key.assign(kRoot);
    // The unsigned char matters: std::tolower is undefined for negative values other than EOF,
    // which a plain char could hold.
    for (unsigned char c : name) key.push_back(c == '\\' ? '/' : static_cast<char>(std::tolower(c)));
    auto it = map.find(key);
    std::optional<std::string> found;
    if (it != map.end()) found = it->first;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_Baseline_BuildKeyLookupAndCopy);

// ---- Cached loads and template instantiation -------------------------------------------

struct HeroBundle : Device {
  // The order is fixed: the archive and the manifest must be on disk before FindFullName, whose
  // result is dereferenced and so must be a hit. The load then retains the bundle, and the fixture
  // does not release it. The material stays loaded while the benchmarks run, which is what makes
  // their loads cached ones.
  HeroBundle() {
    WriteBundle(Update("res/hero.abx"), {{kRoot + "hero/look.mat", R"({"color": [1, 0, 0]})"},
                                         {kRoot + "hero/body.tpl", R"({"name": "Hero", "children": [{"name": "Weapon"}]})"}});
    AssetTotalInfo total;
    total.allAssetBundles.push_back(
        {"res/hero.abx", {{kRoot + "hero/look", kRoot + "hero/look.mat"}, {kRoot + "hero/body", kRoot + "hero/body.tpl"}},
         "", {}, 0, 0});
    WriteFile(Update("assetinfo.json"), total.ToJson());
    key = *AssetBundleManager::FindFullName("hero/look");
    AssetBundleManager::LoadAssetAndRetainAB<engine::Material>(key);
    info = AssetBundleManager::FindLoadedInfo("res/hero.abx");
  }
  std::string key;
  std::shared_ptr<TarnCore::AssetBundleInfo> info;
};

void BM_LoadAsset_Cached(benchmark::State& state) {
  HeroBundle hero;
  // This is the resource's path, with its extension. The retaining load below takes hero.key
  // instead, the resource name without one.
  const std::string path = kRoot + "hero/look.mat";
  for (auto _ : state) benchmark::DoNotOptimize(hero.info->LoadAsset<engine::Material>(path));
}
BENCHMARK(BM_LoadAsset_Cached);

void BM_LoadAssetAndRetainAB_Cached(benchmark::State& state) {
  HeroBundle hero;
  for (auto _ : state) {
    benchmark::DoNotOptimize(AssetBundleManager::LoadAssetAndRetainAB<engine::Material>(hero.key));
    // Gives back the reference this iteration took, so the count does not climb with the
    // iterations. The fixture's own reference remains. The release is part of the measured time.
    hero.info->Release();
  }
}
BENCHMARK(BM_LoadAssetAndRetainAB_Cached);

void BM_Baseline_EngineBundleLoadAsset(benchmark::State& state) {
  HeroBundle hero;
  const std::string path = kRoot + "hero/look.mat";
  // The same engine bundle that the registry's info wraps, asked for the same path as in
  // BM_LoadAsset_Cached, so the difference between the two is the registry's share.
  engine::AssetBundle* bundle = hero.info->assetBundle();
  for (auto _ : state) benchmark::DoNotOptimize(bundle->LoadAsset<engine::Material>(path));
}
BENCHMARK(BM_Baseline_EngineBundleLoadAsset);

void BM_LoadTemplate(benchmark::State& state) {
  HeroBundle hero;
  for (auto _ : state) {
    engine::SceneObject* copy = ResourceLoad::LoadTemplate("hero/body");
    benchmark::DoNotOptimize(copy);
    // Each copy is destroyed inside the timed loop so that objects do not pile up. The baseline
    // does the same, so both sides of the ratio carry this cost.
    engine::DestroyImmediate(copy);
  }
}
BENCHMARK(BM_LoadTemplate);

void BM_Baseline_InstantiateTemplateAsset(benchmark::State& state) {
  HeroBundle hero;
  // Fetched once before the loop, leaving only instantiation and destruction to be timed.
  auto* tpl = hero.info->LoadAsset<engine::ObjectTemplate>(kRoot + "hero/body.tpl");
  for (auto _ : state) {
    engine::SceneObject* copy = tpl->Instantiate();
    benchmark::DoNotOptimize(copy);
    engine::DestroyImmediate(copy);
  }
}
BENCHMARK(BM_Baseline_InstantiateTemplateAsset);

// ---- The unused check -------------------------------------------------------------------

constexpr int kReleased = 1000;

// Writes one small archive per bundle: i = 7 gives "res/many/b7.abx" holding kRoot +
// "many/b7/look.mat", listed under the key without ".mat". keys and files are parallel, and the
// baseline depends on keys[i] belonging to files[i].
struct ManyBundles : Device {
  ManyBundles() {
    AssetTotalInfo total;
    for (int i = 0; i < kReleased; ++i) {
      const std::string ab = "res/many/b" + std::to_string(i) + ".abx";
      const std::string res = kRoot + "many/b" + std::to_string(i) + "/look";
      WriteBundle(Update(ab), {{res + ".mat", "{}"}});
      total.allAssetBundles.push_back({ab, {{res, res + ".mat"}}, "", {}, 0, 0});
      keys.push_back(res);
      files.push_back(Update(ab));
    }
    WriteFile(Update("assetinfo.json"), total.ToJson());
  }
  std::vector<std::string> keys, files;
};

void BM_UnusedCheck_Unloads1000ReleasedBundlesInOneTick(benchmark::State& state) {
  ManyBundles many;
  for (auto _ : state) {
    state.PauseTiming();
    // Every bundle is loaded and released again untimed, so the tick finds all of them loaded and
    // without a holder.
    for (const auto& key : many.keys) {
      AssetBundleManager::LoadAssetAndRetainAB<engine::Material>(key);
      AssetBundleManager::ReleaseAB(key);
    }
    many.engine.Step(0.0f);  // adopts the check timer
    state.ResumeTiming();
    many.engine.Step(1.0f);  // the tick
    state.PauseTiming();
    // If a bundle survived the tick, the time would cover less work than the baseline's, so the
    // benchmark reports an error instead of a figure.
    if (AssetBundleManager::LoadedCount() != 0) state.SkipWithError("bundles left");
    state.ResumeTiming();
  }
}
// The count is fixed because the library would otherwise choose it from the timed part alone,
// while the untimed loading of 1,000 bundles repeats each time. A fixed count also becomes part of
// the benchmark's name, as "/iterations:30".
BENCHMARK(BM_UnusedCheck_Unloads1000ReleasedBundlesInOneTick)->Unit(benchmark::kMillisecond)->Iterations(tarn_bench::Iterations(30));

void BM_Baseline_Unload1000EngineBundles(benchmark::State& state) {
  ManyBundles many;
  std::vector<engine::AssetBundle*> bundles;
  for (auto _ : state) {
    state.PauseTiming();
    bundles.clear();
    for (std::size_t i = 0; i < many.files.size(); ++i) {
      engine::AssetBundle* b = engine::AssetBundle::LoadFromFile(many.files[i]);
      // Loads the material too, so that each bundle holds one loaded asset when it is unloaded, as
      // on the registry's side.
      b->LoadAsset<engine::Material>(many.keys[i] + ".mat");
      bundles.push_back(b);
    }
    many.engine.Step(0.0f);
    state.ResumeTiming();
    many.engine.Step(1.0f);  // an empty frame, as the tick's own frame
    // The pointers are not used after this; the next iteration clears the vector before filling it
    // again.
    for (auto* b : bundles) b->Unload(true);
  }
}
BENCHMARK(BM_Baseline_Unload1000EngineBundles)->Unit(benchmark::kMillisecond)->Iterations(tarn_bench::Iterations(30));

}  // namespace

// The pairs `make bench` judges this program by (bench/BenchPairs.h).
TARN_BENCH_AT_MOST("BM_InitConfig_10kBundles_100kResources", "BM_Baseline_ParseManifestAlone", 2.0);
// The hit and the miss share one baseline, which itself performs a hit and copies the key out.
TARN_BENCH_RATIO("BM_FindFullName_Hit", "BM_Baseline_BuildKeyLookupAndCopy");
TARN_BENCH_RATIO("BM_FindFullName_Miss", "BM_Baseline_BuildKeyLookupAndCopy");
TARN_BENCH_RATIO("BM_LoadAsset_Cached", "BM_Baseline_EngineBundleLoadAsset");
TARN_BENCH_RATIO("BM_LoadTemplate", "BM_Baseline_InstantiateTemplateAsset");
// These names must match the registered ones in full, so a change to the 30 in either registration
// has to be repeated here.
TARN_BENCH_RATIO("BM_UnusedCheck_Unloads1000ReleasedBundlesInOneTick/iterations:30", "BM_Baseline_Unload1000EngineBundles/iterations:30");

BENCHMARK_MAIN();
