// UI packages through ExUIPackage against the bundle manager, in the same
// run, on the same four bundle files: a package with three dependencies (one
// shared by two of them), each bundle a description and an image.
//   - ExUIPackage: LoadPackage (the walk, the counts, four bundles opened and
//     their packages added to the toolkit: descriptions parsed, images
//     decoded), UnloadPackage, and the frame of the quiet-period check that
//     removes the four packages and unloads their bundles;
//   - the baseline, AssetBundleManager: the same bundles, declared with the
//     same dependencies in the manifest, every asset in them loaded with a
//     retained reference, all released, and the frame of the unused check
//     that unloads the four bundles;
//   - for reference, the engine alone: the four files opened, every asset
//     loaded, the bundles unloaded, no counting and no frame.
// One load and unload per iteration, 1,000 iterations.
#include <benchmark/benchmark.h>

#include "BenchPairs.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

#include "engine/AssetBundle.h"
#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "engine/Object.h"
#include "engine/Time.h"
#include "resources/AssetBundleManager.h"
#include "resources/AssetTotalInfo.h"
#include "resources/ResourceLoad.h"
#include "ui/ExUIPackage.h"
#include "ui/UiPackageFolder.h"
#include "uitk/Package.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

namespace fs = std::filesystem;
using TarnCore::AssetBundleManager;
using TarnCore::ExUIPackage;
using TarnCore::ResourceLoad;

std::string Png(int w, int h) {
  std::vector<unsigned char> pixels(static_cast<size_t>(w * h * 4), 200);
  std::string out;
  stbi_write_png_to_func([](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
                         &out, w, h, 4, pixels.data(), w * 4);
  return out;
}

void WriteFile(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// A package as a screen package looks: a few components with children, an
// image, and its dependencies.
std::string Description(const std::string& name, const std::vector<std::string>& deps) {
  std::string list;
  for (const auto& d : deps) list += std::string(list.empty() ? "" : ", ") + R"({ "name": ")" + d + R"(" })";
  std::string items = R"({ "name": "icon", "type": "image", "file": "icon.png" })";
  for (int i = 0; i < 3; ++i)
    items += R"(, { "name": "Panel)" + std::to_string(i) +
             R"(", "width": 600, "height": 400, "children": [
                 { "name": "Txt_Title", "type": "text", "text": "title" },
                 { "name": "Btn_Ok", "type": "button", "title": "OK" },
                 { "name": "Pro_Bar", "type": "progress", "value": 10, "max": 100 },
                 { "name": "Pic", "type": "loader", "url": "ui://)" + name + R"(/icon" } ] })";
  return R"({ "name": ")" + name + R"(", "dependencies": [)" + list + R"(], "items": [)" + items + "] }";
}

const std::vector<std::pair<std::string, std::vector<std::string>>> kPackages = {
    {"Screen", {"Widgets", "Shop", "Common"}}, {"Widgets", {"Common"}}, {"Shop", {"Common"}}, {"Common", {}}};

// The four bundles in the update directory, listed in its manifest with
// their dependencies and their two assets each.
struct Device {
  engine::Engine engine;
  std::vector<std::string> files;
  std::vector<std::string> keys;  // every asset's resource key
  Device() {
    engine::EngineLog::SetEnabled(false);
    // The checks wait whole seconds, which the benchmarks skip in one frame;
    // with the default fixed step that frame would also run hundreds of
    // physics steps, the same for both sides and no part of either.
    engine::Time::SetFixedDeltaTime(10);
    ResourceLoad::SetEnableAssetBundle(true);
    ResourceLoad::InitSearchPaths();
    const std::string icon = Png(16, 16);
    TarnCore::AssetTotalInfo manifest;
    for (const auto& [name, deps] : kPackages) {
      files.push_back(ExUIPackage::BundleFileName(name));
      const fs::path folder = fs::path(ResourceLoad::GetUpdateResPath()).parent_path() / "authored" / name;
      WriteFile(folder / "package.json", Description(name, deps));
      WriteFile(folder / "icon.png", icon);
      std::string error;
      if (!TarnCore::WriteUiPackageBundle(folder, ResourceLoad::GetUpdateResPath() + "/" + files.back(), error))
        throw std::runtime_error(error);
      TarnCore::AssetInfo info;
      info.bundleName = files.back();
      for (const auto& dep : deps) info.depends.push_back(ExUIPackage::BundleFileName(dep));
      for (const char* asset : {"package.json", "icon.png"}) {
        keys.push_back("assets/ui/" + name + "/" + asset);
        info.resources.push_back({keys.back(), asset});
      }
      manifest.allAssetBundles.push_back(std::move(info));
    }
    std::ofstream(ResourceLoad::GetUpdateResPath() + "/assetinfo.json") << manifest.ToJson();
  }
};

void BM_ExUIPackage_LoadAndUnloadWithThreeDependencies(benchmark::State& state) {
  Device device;
  for (auto _ : state) {
    ExUIPackage::LoadPackage("Screen");
    ExUIPackage::UnloadPackage("Screen");
    device.engine.Step(5.0f);  // the quiet-period check removes all four
  }
  if (!uitk::Package::GetPackages().empty()) state.SkipWithError("packages were not removed");
}
BENCHMARK(BM_ExUIPackage_LoadAndUnloadWithThreeDependencies)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_Baseline_AssetBundleManager_RetainAndReleaseTheSameBundles(benchmark::State& state) {
  Device device;
  for (auto _ : state) {
    for (const auto& key : device.keys) benchmark::DoNotOptimize(AssetBundleManager::LoadAssetAndRetainAB(key));
    for (const auto& key : device.keys) AssetBundleManager::ReleaseAB(key);
    device.engine.Step(1.0f);  // the unused check unloads all four
  }
  if (AssetBundleManager::LoadedCount() != 0) state.SkipWithError("bundles were not unloaded");
}
BENCHMARK(BM_Baseline_AssetBundleManager_RetainAndReleaseTheSameBundles)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_Reference_EngineBundlesAlone(benchmark::State& state) {
  Device device;
  for (auto _ : state) {
    for (const auto& file : device.files) {
      engine::AssetBundle* bundle = AssetBundleManager::GetUiAssetBundle(file);
      for (const auto& asset : bundle->GetAllAssetNames()) benchmark::DoNotOptimize(bundle->LoadAsset<engine::Object>(asset));
      bundle->Unload(true);
    }
  }
}
BENCHMARK(BM_Reference_EngineBundlesAlone)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// A package of 50,000 items (components, the most common kind) added to the
// toolkit and removed, against parsing its description alone in place, as
// the toolkit parses it: what adding costs beyond the parse (the items, their
// names, the duplicate check) reads as the ratio, which stays flat as the
// package grows only if the duplicate check does not scan (with a scan it
// was over 1,000; indexed, about 5).
std::string ManyItems(int count) {
  std::string items;
  for (int i = 0; i < count; ++i)
    items += std::string(i ? ", " : "") + R"({ "name": "Item)" + std::to_string(i) + R"(", "width": 10 })";
  return R"({ "name": "Many", "items": [)" + items + "] }";
}

void BM_AddPackageOf50000Items(benchmark::State& state) {
  engine::Engine engine;
  engine::EngineLog::SetEnabled(false);
  const std::string json = ManyItems(50000);
  for (auto _ : state) {
    if (!uitk::Package::AddPackage(json, "many", {}, nullptr)) state.SkipWithError("the package was refused");
    uitk::Package::RemovePackage("Many");
  }
}
BENCHMARK(BM_AddPackageOf50000Items)->Unit(benchmark::kMillisecond);

void BM_Baseline_ParseDescriptionOf50000Items(benchmark::State& state) {
  const std::string json = ManyItems(50000);
  for (auto _ : state) {
    std::string text = json;
    rapidjson::Document doc;
    doc.ParseInsitu(text.data());
    benchmark::DoNotOptimize(doc["items"].Size());
  }
}
BENCHMARK(BM_Baseline_ParseDescriptionOf50000Items)->Unit(benchmark::kMillisecond);

}  // namespace

// The pairs `make bench` judges this program by (bench/BenchPairs.h).
TARN_BENCH_AT_MOST("BM_ExUIPackage_LoadAndUnloadWithThreeDependencies/iterations:1000", "BM_Baseline_AssetBundleManager_RetainAndReleaseTheSameBundles/iterations:1000", 1.2);
TARN_BENCH_AT_MOST("BM_AddPackageOf50000Items", "BM_Baseline_ParseDescriptionOf50000Items", 10.0);

BENCHMARK_MAIN();
