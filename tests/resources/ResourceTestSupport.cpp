// Test support: zip archives with libzip and the device folder setup.
#include "ResourceTestSupport.h"

#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/Application.h"

namespace tarn_test {

namespace fs = std::filesystem;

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
      if (index < 0) zip_source_free(source);
    }
    if (index < 0) {
      std::string error = zip_strerror(archive);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + name + " to " + path + ": " + error);
    }
  }
  if (zip_close(archive) != 0) {
    std::string error = zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error("cannot write " + path + ": " + error);
  }
}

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
  setenv("TARN_VANTCORE_LIBRARY", VANTCORE_LIBRARY_PATH, 1);
  setenv("TARN_DEVICE_DIR", engine_->deviceDir().c_str(), 1);
}

ResourceTest::~ResourceTest() { unsetenv("TARN_DEVICE_DIR"); }

std::string ResourceTest::Device(const std::string& relative) const {
  return relative.empty() ? engine_->deviceDir().string() : (engine_->deviceDir() / relative).string();
}

std::string ResourceTest::UpdateDir() const { return Device("files/QZ/update"); }

std::string ResourceTest::StreamingAssets() const { return engine::Application::StreamingAssetsPath(); }

}  // namespace tarn_test
