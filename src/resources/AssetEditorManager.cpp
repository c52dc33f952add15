// AssetEditorManager: no working tree on a device, so nothing loads.
#include "resources/AssetEditorManager.h"

#include "core/LogUtil.h"
#include "resources/PathConst.h"

namespace TarnCore {

namespace {
// Each load entry point logs the requested path here and then returns its empty result, so callers
// go through their ordinary missing-resource handling.
void LogMissing(const std::string& path) {
  LogUtil::LogWarning("development mode has no working tree here; not loaded: " + path);
}
}  // namespace

std::string AssetEditorManager::PathOf(const std::string& name) {
  return PathConst::AB_DIR_WITH_ASSETS + "/" + name;
}

engine::Object* AssetEditorManager::Load(const std::string& path) {
  LogMissing(path);
  return nullptr;
}

engine::SceneObject* AssetEditorManager::LoadSceneObject(const std::string& path) {
  LogMissing(path);
  return nullptr;
}

// An empty list, never null entries, so the loop in LoadAllAssetsInDir simply does not run for any
// T.
std::vector<engine::Object*> AssetEditorManager::LoadAll(const std::string& dirPath) {
  LogMissing(dirPath);
  return {};
}

}  // namespace TarnCore
