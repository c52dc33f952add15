// AssetBundleManager: the bundle registry's static state. Scripts name
// resources by short paths; the registry turns them into resource keys
// through name templates (fullPaths), reads the bundle configuration (the
// resource manifest) from the search roots, and keeps the table of loaded
// bundles with their counts, the background preloads and the deferred
// unload of bundles nothing uses any more.
//
// Members are grouped by concern: the name templates, the configuration
// reader, the resource index, loads and releases, preloading, and the unused
// check. Main thread only; a fresh engine starts from a clean state.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/EngineLocal.h"
#include "engine/SceneObject.h"
#include "resources/AssetBundleInfo.h"
#include "resources/AssetTotalInfo.h"

namespace TarnCore {

class AssetBundleManager {
 public:
  // ---- Name templates ------------------------------------------------------

  // Templates in lower case, each with one "?" for the requested name, in
  // search order; one list per engine.
  static EngineLocal<std::vector<std::string>> fullPaths;
  // Lower-cases path; false when it is already registered, else inserts it
  // first (front) or last and gives true.
  static bool AddFullPath(const std::string& path, bool front);

  // ---- Bundle configuration --------------------------------------------------

  // A fresh parse of "assetinfo.json" from the first root that has it; an
  // empty manifest when none has it or it does not parse (logged).
  static AssetTotalInfo GetLocalAssetInfo();

  // ---- Resource index ----------------------------------------------------------
  // Read from the configuration on the first lookup, kept until ResetAll.

  // One resource: its path inside the bundle and the bundle's name (a view
  // of the bundle record's key, valid until ResetAll).
  struct FileItem {
    std::string path;
    std::string_view assetBundleName;
  };

  // The resource key of a script-facing name (any case, "\" or "/"), or
  // nothing. A name starting with "assets/" already is a key and comes back
  // unchanged, registered or not.
  static std::optional<std::string> FindFullName(const std::string& fileName);
  static bool IsExistResource(const std::string& resName);
  // The keys of one folder's own resources, in configuration order; empty
  // for an unknown folder.
  static std::vector<std::string> GetAllFileInDir(const std::string& dirName);
  // The resource's entry, or null when the key is not registered.
  static const FileItem* FindFileItem(const std::string& resName);
  // A bundle file loaded outside the registry's counting, for a caller that
  // owns it and unloads it; null when it is in no root or does not load.
  static engine::AssetBundle* GetUiAssetBundle(const std::string& bundleName);

  // ---- Loads and releases ---------------------------------------------------------
  // resName is a key FindFullName gave.

  // The asset, taking one reference on its bundle whether or not the asset
  // exists; ReleaseAB gives it back.
  template <class T = engine::Object>
  static T* LoadAssetAndRetainAB(const std::string& resName) {
    std::string path;
    auto info = BundleOf(resName, path);
    if (!info) return nullptr;
    info->Retain();
    return info->template LoadAsset<T>(path);
  }
  // The asset; a found one keeps its bundle loaded while bindObj lives.
  template <class T = engine::Object>
  static T* LoadAssetWithBinding(engine::SceneObject* bindObj, const std::string& resName) {
    std::string path;
    auto info = BundleOf(resName, path);
    if (!info) return nullptr;
    T* asset = info->template LoadAsset<T>(path);
    if (asset && bindObj) BindSceneObject(bindObj, info);
    return asset;
  }
  // A new instance of the template at resName, bound to its bundle until it
  // is destroyed; null when the bundle or the template is missing.
  static engine::SceneObject* LoadSceneObject(const std::string& resName);
  // Gives back one reference taken by LoadAssetAndRetainAB and queues the
  // bundle's unused check.
  static void ReleaseAB(const std::string& resName);

  // ---- Preloading ------------------------------------------------------------------

  // Loads the bundles of resNameList on the engine's worker, with the named
  // assets (or, with bAllInAB, every asset of each bundle), polled ten times
  // a second; doneCall runs once all are in, unless the task was stopped.
  // The task holds one reference per listed resource until then.
  static void Preload(const std::vector<std::string>& resNameList, bool bAllInAB, const std::string& name,
                      std::function<void()> doneCall);
  // Suppresses the callbacks of every task with that label; the tasks still
  // finish and give their references back.
  static void StopPreloadTaskByName(const std::string& name);

  // ---- Unused check ------------------------------------------------------------------

  // Queues abName for the next check tick (a timer of one second, running
  // while the queue is non-empty); names never to unload are ignored.
  static void CheckAssetBundleInfo(const std::string& abName);
  // Queues every loaded bundle that is unused right now.
  static void CheckAllUnused();
  static void AddDontUnloadBundleName(const std::string& abName);
  // Unloads every engine bundle with its objects, forgets the loaded-bundle
  // table and the configuration (read again on the next lookup).
  static void ResetAll();
  static void LogAllLoadAB();

  // ---- Inspection ----------------------------------------------------------------------

  // The loaded (or loading) record of a bundle, or null.
  static std::shared_ptr<AssetBundleInfo> FindLoadedInfo(const std::string& abName);
  static std::size_t LoadedCount();
  static std::size_t PreloadTaskCount();
  // True while the configuration is read and kept.
  static bool IsConfigRead();

 private:
  AssetBundleManager() = delete;

  static void InitConfig();
  static std::string PathNormalize(const std::string& path);
  static std::shared_ptr<AssetBundleInfo> CreateAssetBundleInfo(const std::string& abName, bool bPreload);
  static std::shared_ptr<AssetBundleInfo> LoadAssetBundleInfo(const std::string& abName, bool bPreload);
  // The loaded record of the resource's bundle (synchronously) and the
  // asset's path in it; null for an unknown key or a bundle in no root.
  static std::shared_ptr<AssetBundleInfo> BundleOf(const std::string& resName, std::string& path);
  static void BindSceneObject(engine::SceneObject* go, const std::shared_ptr<AssetBundleInfo>& abInfo);
};

}  // namespace TarnCore
