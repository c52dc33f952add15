// Test support for the toolkit: a fresh engine (so a fresh toolkit) and a
// folder of its own where a test writes package files.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "EngineTest.h"
#include "TestArchives.h"
#include "engine/Engine.h"

namespace tarn_test {

class UiTest : public EngineTest {
 protected:
  std::filesystem::path dir() const { return engine_->deviceDir() / "ui"; }
  // Writes text to a file under dir() and gives its path.
  std::filesystem::path Write(const std::string& relative, const std::string& text) {
    auto path = dir() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Writes a bundle file (a zip archive of these entries) under dir().
  std::filesystem::path WriteBundle(const std::string& relative, const std::map<std::string, std::string>& entries);
};

}  // namespace tarn_test
