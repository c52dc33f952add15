// AssetBundleManager: the name templates and the bundle configuration reader.
#include "resources/AssetBundleManager.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "resources/FileUtils.h"
#include "resources/PathConst.h"
#include "shell/EngineScoped.h"
#include "shell/LogUtil.h"

namespace TarnCore {

std::vector<std::string> AssetBundleManager::fullPaths;

namespace {

bool g_templatesRegistered = false;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

bool AssetBundleManager::AddFullPath(const std::string& path, bool front) {
  ResetWithEngine(g_templatesRegistered, [] { fullPaths.clear(); });
  std::string lower = Lower(path);
  if (std::find(fullPaths.begin(), fullPaths.end(), lower) != fullPaths.end()) return false;
  if (front) fullPaths.insert(fullPaths.begin(), std::move(lower));
  else fullPaths.push_back(std::move(lower));
  return true;
}

AssetTotalInfo AssetBundleManager::GetLocalAssetInfo() {
  FileUtils& files = FileUtils::Instance();
  auto data = files.GetDataFromFile(PathConst::ASSET_INFO_FILE_NAME);
  if (!data) return AssetTotalInfo{};
  std::string error;
  auto total = AssetTotalInfo::FromJson(
      std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), &error);
  if (!total) {
    // Read as empty, so the next update check fetches the whole manifest again.
    LogUtil::LogError(fmt::format("{} is not valid JSON of its kind ({}); it is treated as absent",
                                  files.FullPathForFilename(PathConst::ASSET_INFO_FILE_NAME), error));
    return AssetTotalInfo{};
  }
  return std::move(*total);
}

}  // namespace TarnCore
