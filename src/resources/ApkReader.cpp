// ApkReader and ObbReader: the two archive readers and their path rules.
#include "resources/ApkReader.h"

#include <algorithm>
#include <memory>

#include "core/EngineLocal.h"
#include "engine/Application.h"
#include "resources/ObbReader.h"
#include "resources/ResourceLoad.h"

namespace TarnCore {

namespace {

std::string ForwardSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

EngineLocal<std::unique_ptr<ApkReader>> g_apkReader;
EngineLocal<std::unique_ptr<ObbReader>> g_obbReader;

}  // namespace

ApkReader::ApkReader()
    : ArchiveReader(engine::Application::DataPath(), engine::Application::DataPath() + "/assets", "assets/",
                    "apkreader"),
      m_streamingAssetsPath(engine::Application::StreamingAssetsPath()) {}

ApkReader& ApkReader::Instance() {
  auto& reader = *g_apkReader;
  if (!reader) reader.reset(new ApkReader());
  return *reader;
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
  auto& reader = *g_obbReader;
  if (!reader) reader.reset(new ObbReader(ResourceLoad::GetObbResPath().value_or("")));
  return *reader;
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
