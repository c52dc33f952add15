// Test support: the device folder setup and the bundle fixtures.
#include "ResourceTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "engine/Application.h"
#include "resources/AssetBundleManager.h"
#include "resources/ResourceLoad.h"

namespace tarn_test {

namespace fs = std::filesystem;

// Prepares files on the test device and steps the engine until loads finish. ResourceTest points
// the native library at the device folder through an environment variable, and BundleTest then
// switches bundles on and writes archives with a matching manifest into the update folder. Tests
// write bundles first, start a load, then wait with FramesUntil or PreloadSettled. ReadText
// returns "<missing>" for a file it cannot open, so a comparison shows the cause.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

ResourceTest::ResourceTest() {
  // engine_ belongs to the base class, so it exists here, and the variable is set before
  // BundleTest's constructor body runs.
  setenv("TARN_DEVICE_DIR", engine_->deviceDir().c_str(), 1);
}

ResourceTest::~ResourceTest() { unsetenv("TARN_DEVICE_DIR"); }

std::string ResourceTest::Device(const std::string& relative) const {
  // Joining an empty path would add a trailing slash, so that case returns the folder itself.
  return relative.empty() ? engine_->deviceDir().string() : (engine_->deviceDir() / relative).string();
}

std::string ResourceTest::UpdateDir() const { return Device("files/QZ/update"); }

std::string ResourceTest::StreamingAssets() const { return engine::Application::StreamingAssetsPath(); }

BundleTest::BundleTest() {
  TarnCore::ResourceLoad::SetEnableAssetBundle(true);
  TarnCore::ResourceLoad::InitSearchPaths();
}

TarnCore::AssetInfo BundleTest::ManifestEntry(const TestBundle& bundle) {
  TarnCore::AssetInfo info;
  info.bundleName = bundle.bundleName;
  info.depends = bundle.depends;
  for (const auto& [path, content] : bundle.entries) {
    // Folder entries are no resources, so they stay out of the manifest though the archive has
    // them.
    if (!path.empty() && path.back() == '/') continue;
    auto dot = path.rfind('.');
    // Only the last extension goes: "res/a.b.txt" gets the key "res/a.b" and keeps its full path
    // beside it.
    info.resources.push_back({dot == std::string::npos ? path : path.substr(0, dot), path});
  }
  return info;
}

void BundleTest::WriteBundles(const std::vector<TestBundle>& bundles) {
  TarnCore::AssetTotalInfo total;
  for (const auto& bundle : bundles) {
    WriteZip(UpdateDir() + "/" + bundle.bundleName, bundle.entries);
    total.allAssetBundles.push_back(ManifestEntry(bundle));
  }
  // This replaces the earlier manifest, while archives from earlier calls stay on disk.
  WriteManifest(total);
}

void BundleTest::WriteManifest(const TarnCore::AssetTotalInfo& total) {
  WriteText(UpdateDir() + "/assetinfo.json", total.ToJson());
}

bool BundleTest::FramesUntil(const std::function<bool()>& done) {
  // 20000 sleeps of 1 ms make the bound at least 20 seconds. A condition already true returns
  // before any frame runs.
  for (int i = 0; i < 20000; ++i) {
    if (done()) return true;
    Frame(0.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

bool BundleTest::PreloadSettled(const std::vector<std::string>& abNames) {
  return FramesUntil([&] {
    for (const auto& name : abNames) {
      // Looked up anew on each poll, because the info may not exist yet. A name that never appears
      // makes the wait run to its bound and return false.
      auto info = TarnCore::AssetBundleManager::FindLoadedInfo(name);
      if (!info || !info->IsPreloadDone()) return false;
    }
    return true;
  });
}

bool BundleTest::Loaded(const std::string& abName) const {
  auto info = TarnCore::AssetBundleManager::FindLoadedInfo(abName);
  // An info can exist before its bundle does, so both are required.
  return info && info->assetBundle();
}

}  // namespace tarn_test
