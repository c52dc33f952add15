// Test support: zip archives with libzip and the device folder setup.
#include "ResourceTestSupport.h"

#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "engine/Application.h"
#include "resources/AssetBundleManager.h"
#include "resources/ResourceLoad.h"

namespace tarn_test {

namespace fs = std::filesystem;

// Puts real files into the device folder of the running test: zip archives, manifests, and small
// images and sounds built in memory. WriteBundles is the main path; it zips each bundle into the
// update directory, collects a manifest entry for each, and writes assetinfo.json last from all of
// them. The BundleTest constructor has by then turned bundles on and set the search paths. Loading
// can go on over several frames, so FramesUntil and PreloadSettled run frames until a condition
// holds.
void WriteZip(const std::string& path, const ZipEntries& entries) {
  fs::create_directories(fs::path(path).parent_path());
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) throw std::runtime_error("cannot create " + path);
  for (const auto& [name, content] : entries) {
    zip_int64_t index;
    if (!name.empty() && name.back() == '/') {
      index = zip_dir_add(archive, name.substr(0, name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // libzip copies the data at zip_close; the vector's strings outlive it.
      zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
      index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      // After a successful add the archive owns the source; after a failed one it still belongs to
      // the caller.
      if (index < 0) zip_source_free(source);
    }
    if (index < 0) {
      // The message is copied before zip_discard, which frees the archive that holds it.
      std::string error = zip_strerror(archive);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + name + " to " + path + ": " + error);
    }
  }
  if (zip_close(archive) != 0) {
    std::string error = zip_strerror(archive);
    // A failed zip_close leaves the archive open, so it must be discarded to free it.
    zip_discard(archive);
    throw std::runtime_error("cannot write " + path + ": " + error);
  }
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The marker lets a test tell an absent file from an empty one.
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
  setenv("TARN_VANTCORE_LIBRARY", VANTCORE_LIBRARY_PATH, 1);
  setenv("TARN_DEVICE_DIR", engine_->deviceDir().c_str(), 1);
}

// Only the device folder belongs to one test; the library path is the same for all and stays set.
ResourceTest::~ResourceTest() { unsetenv("TARN_DEVICE_DIR"); }

std::string ResourceTest::Device(const std::string& relative) const {
  // Joining an empty path would leave a slash at the end, so the folder itself is returned as it
  // is.
  return relative.empty() ? engine_->deviceDir().string() : (engine_->deviceDir() / relative).string();
}

std::string ResourceTest::UpdateDir() const { return Device("files/QZ/update"); }

std::string ResourceTest::StreamingAssets() const { return engine::Application::StreamingAssetsPath(); }

namespace {
void AppendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}
}  // namespace

std::string PngImage(int w, int h) {
  std::vector<unsigned char> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 200);
  std::string out;
  stbi_write_png_to_func(AppendBytes, &out, w, h, 4, rgba.data(), w * 4);
  return out;
}

std::string WaveFile(int channels, int rate, int frames) {
  std::string s;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    s.push_back(static_cast<char>(v));
    s.push_back(static_cast<char>(v >> 8));
  };
  // Samples are 16-bit, so a frame takes two bytes per channel. WaveFile(1, 8000, 4000) gives
  // block 2 and data 8000, and the RIFF size is 36 + 8000 = 8036: the 44 header bytes without the
  // first 8, plus the samples.
  const uint32_t block = static_cast<uint32_t>(channels) * 2, data = block * static_cast<uint32_t>(frames);
  s += "RIFF";
  u32(36 + data);
  s += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(static_cast<uint16_t>(channels));
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate) * block);
  u16(static_cast<uint16_t>(block));
  u16(16);
  s += "data";
  u32(data);
  s.append(data, '\0');
  return s;
}

BundleTest::BundleTest() {
  TarnCore::ResourceLoad::SetEnableAssetBundle(true);
  TarnCore::ResourceLoad::InitSearchPaths();
}

TarnCore::AssetInfo BundleTest::ManifestEntry(const TestBundle& bundle) {
  TarnCore::AssetInfo info;
  info.bundleName = bundle.bundleName;
  info.depends = bundle.depends;
  for (const auto& [path, content] : bundle.entries) {
    if (!path.empty() && path.back() == '/') continue;
    // A resource is listed by its path without extension, so hero/look.mat becomes hero/look; a
    // path with no dot is kept whole.
    auto dot = path.rfind('.');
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
  WriteManifest(total);
}

void BundleTest::WriteManifest(const TarnCore::AssetTotalInfo& total) {
  WriteText(UpdateDir() + "/assetinfo.json", total.ToJson());
}

bool BundleTest::FramesUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 20000; ++i) {
    if (done()) return true;
    // A frame of zero seconds lets loads progress without moving game time on; with the sleep,
    // 20000 tries last at least 20 seconds.
    Frame(0.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

bool BundleTest::PreloadSettled(const std::vector<std::string>& abNames) {
  return FramesUntil([&] {
    for (const auto& name : abNames) {
      auto info = TarnCore::AssetBundleManager::FindLoadedInfo(name);
      // A name not loaded yet counts as unsettled, so the wait also covers a bundle whose load has
      // not begun.
      if (!info || !info->IsPreloadDone()) return false;
    }
    return true;
  });
}

bool BundleTest::Loaded(const std::string& abName) const {
  auto info = TarnCore::AssetBundleManager::FindLoadedInfo(abName);
  return info && info->assetBundle();
}

}  // namespace tarn_test
