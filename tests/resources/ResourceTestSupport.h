// Test support for the resources tests: a fresh engine on a temporary device
// whose package (base.apk) and expansion file (main.obb) are real zip
// archives, and the native library pointed at that device.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "EngineTest.h"

namespace tarn_test {

// One archive entry: a name ending in "/" is a folder entry.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// Writes a zip archive at path with the entries in the given order.
void WriteZip(const std::string& path, const ZipEntries& entries);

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

}  // namespace tarn_test
