// Test support for the tests of resources and of what is built on them (UI
// packages, scenes): a fresh engine on a temporary device whose package
// (base.apk) and expansion file (main.obb) are real zip archives, and the
// native library pointed at that device.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "EngineTest.h"
#include "TestArchives.h"
#include "resources/AssetTotalInfo.h"

namespace tarn_test {

std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);

class ResourceTest : public EngineTest {
 protected:
  ResourceTest();
  ~ResourceTest() override;

  std::string Device(const std::string& relative = "") const;
  // <device>/files/QZ/update
  std::string UpdateDir() const;
  // "jar:file://<device>/base.apk!/assets"
  std::string StreamingAssets() const;
  void WritePackage(const ZipEntries& entries) { WriteZip(Device("base.apk"), entries); }
  // Writes main.obb; the device then reports it as the expansion file.
  void WriteObb(const ZipEntries& entries) { WriteZip(Device("main.obb"), entries); }
};

// One bundle of a test manifest: its file (under the update directory) and
// entries, and the bundles listed in its depends.
struct TestBundle {
  std::string bundleName;
  ZipEntries entries;
  std::vector<std::string> depends = {};
};

// Resources served from asset bundles: the asset-bundle mode on, the search
// roots installed, bundles written as .abx archives into the update
// directory and listed in its "assetinfo.json". Every entry becomes a
// resource whose key is its path without the extension.
class BundleTest : public ResourceTest {
 protected:
  BundleTest();

  // Writes the bundle files and a manifest listing exactly these bundles.
  void WriteBundles(const std::vector<TestBundle>& bundles);
  static TarnCore::AssetInfo ManifestEntry(const TestBundle& bundle);
  void WriteManifest(const TarnCore::AssetTotalInfo& total);
  // Frames of no length until done() or a bound of real time; the engine's
  // worker finishes loads on its own thread.
  bool FramesUntil(const std::function<bool()>& done);
  // The preload tasks' bundles and asset loads are all in, polled without
  // letting timer time pass.
  bool PreloadSettled(const std::vector<std::string>& abNames);
  bool Loaded(const std::string& abName) const;
};

}  // namespace tarn_test
