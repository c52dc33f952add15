// ApkReader and ObbReader: the two archive readers and their path rules.
#include "resources/ApkReader.h"

#include <algorithm>
#include <memory>

#include "core/EngineScoped.h"
#include "engine/Application.h"
#include "resources/ObbReader.h"
#include "resources/ResourceLoad.h"

namespace TarnCore {

namespace {

std::string ForwardSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::unique_ptr<ApkReader> g_apkReader;
bool g_apkRegistered = false;
std::unique_ptr<ObbReader> g_obbReader;
bool g_obbRegistered = false;

}  // namespace

ApkReader::ApkReader()
    : ArchiveReader(engine::Application::DataPath(), engine::Application::DataPath() + "/assets", "assets/",
                    "apkreader"),
      m_streamingAssetsPath(engine::Application::StreamingAssetsPath()) {}

ApkReader& ApkReader::Instance() {
  if (!g_apkReader) {
    g_apkReader.reset(new ApkReader());
    ResetWithEngine(g_apkRegistered, [] { g_apkReader.reset(); });
  }
  return *g_apkReader;
}

std::string ApkReader::EntryNameFor(const std::string& pathOrName) const {
  std::string path = ForwardSlashes(pathOrName);
  std::size_t at = path.find(m_streamingAssetsPath);
  if (at == std::string::npos) return "assets/" + path;
  // The entry name starts at the "assets" that ends the streaming-assets
  // path, wherever "/assets" may also occur in the device's own folder names.
  std::size_t assets = at + m_streamingAssetsPath.size() - std::string_view("assets").size();
  return path.substr(assets);
}

ObbReader::ObbReader(std::string obbPath)
    : ArchiveReader(obbPath, ForwardSlashes(obbPath), "", "obbreader"), m_obbPath(std::move(obbPath)) {}

ObbReader& ObbReader::Instance() {
  if (!g_obbReader) {
    g_obbReader.reset(new ObbReader(ResourceLoad::GetObbResPath().value_or("")));
    ResetWithEngine(g_obbRegistered, [] { g_obbReader.reset(); });
  }
  return *g_obbReader;
}

std::string ObbReader::EntryNameFor(const std::string& pathOrName) const {
  std::string path = ForwardSlashes(pathOrName);
  const std::string& root = AssetsPath();
  if (root.empty()) return "";
  std::size_t at = path.find(root);
  if (at == std::string::npos) return "";
  std::size_t start = at + root.size() + 1;  // past the expansion file and its "/"
  return start >= path.size() ? "" : path.substr(start);
}

}  // namespace TarnCore
