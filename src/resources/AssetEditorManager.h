// AssetEditorManager: the development mode's loader, which reads resources
// straight from the authoring working tree ("Assets/RunResource/Assetbundle/"
// plus the name and the extension the caller adds) instead of from bundles.
//
// This build runs on devices only and ships no working tree, so every load
// answers null with a warning naming the path, as any missing resource does.
#pragma once

#include <string>
#include <vector>

#include "engine/Object.h"
#include "engine/SceneObject.h"

namespace TarnCore {

class AssetEditorManager {
 public:
  // The working-tree path of a script-facing name (extension included by the
  // caller).
  static std::string PathOf(const std::string& name);
  // False in this build: there is no working tree to read.
  static bool HasWorkingTree() { return false; }

  template <class T = engine::Object>
  static T* LoadAsset(const std::string& path) {
    return dynamic_cast<T*>(Load(path));
  }
  // A new instance of the template at path, or null.
  static engine::SceneObject* LoadSceneObject(const std::string& path);
  // Every asset of type T in the working-tree folder, in name order.
  template <class T = engine::Object>
  static std::vector<T*> LoadAllAssetsInDir(const std::string& dirPath) {
    std::vector<T*> out;
    for (engine::Object* o : LoadAll(dirPath))
      if (auto* t = dynamic_cast<T*>(o)) out.push_back(t);
    return out;
  }

 private:
  AssetEditorManager() = delete;
  static engine::Object* Load(const std::string& path);
  static std::vector<engine::Object*> LoadAll(const std::string& dirPath);
};

}  // namespace TarnCore
