// AssetBundleInfo: one loaded (or loading) asset bundle of the registry, with
// the three counts that keep it alive: the reference count (bundles that
// depend on it, retained asset loads, preload tasks), the use count (scene
// objects bound to it) and the asynchronous loads still in flight. Only the
// registry (AssetBundleManager) creates records; it unloads one when its
// unused check finds every count at zero. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/AssetBundle.h"
#include "engine/Object.h"

namespace TarnCore {

class AssetBundleInfo {
 public:
  explicit AssetBundleInfo(std::string assetBundleName);

  // Starts loading the bundle file at abPath: on the engine's worker when
  // bPreload, else at once.
  void LoadBundle(const std::string& abPath, bool bPreload);
  // A synchronous caller needs the bundle now: a file load still in flight
  // is finished on this thread, and so are those of the linked dependencies.
  void CancelAsyncAndLoadAB();

  // The asset at assetName as a T. Assets are cached by path once loaded, so
  // a second call answers from the cache; a cached asset of another type
  // gives null rather than a second load.
  template <class T = engine::Object>
  T* LoadAsset(const std::string& assetName) {
    engine::Object* cached = nullptr;
    if (FindLoaded(assetName, cached)) return dynamic_cast<T*>(cached);
    engine::AssetBundle* bundle = BundleForLoad();
    if (!bundle) return nullptr;
    return static_cast<T*>(KeepLoaded(assetName, bundle->LoadAsset<T>(assetName)));
  }
  // Starts the asynchronous load of one asset; waits for the bundle file
  // first when that is still loading.
  template <class T = engine::Object>
  void Preload(const std::string& assetName) {
    engine::Object* cached = nullptr;
    if (FindLoaded(assetName, cached)) return;
    if (m_bundleCreateRequest) {
      m_waitPreloadList.push_back(assetName);
      return;
    }
    if (engine::AssetBundle* bundle = BundleForLoad()) m_requestList.push_back(bundle->LoadAssetAsync<T>(assetName));
  }
  // Starts the asynchronous load of every asset of type T. While the bundle
  // file is still loading nothing is started (nor queued).
  template <class T = engine::Object>
  void PreloadAll() {
    if (m_bundleCreateRequest) return;
    if (engine::AssetBundle* bundle = BundleForLoad()) m_requestList.push_back(bundle->LoadAllAssetsAsync<T>());
  }

  // True while the bundle file load is in flight; a finished one is taken
  // in here (and the asset preloads waiting for it start).
  bool IsPreloadBundle();
  // The bundle files of this record and its dependencies are loaded and
  // every asset preload has finished.
  bool IsPreloadDone();

  // Links a dependency: it gains one reference, given back by Dispose.
  void AddDepencey(const std::shared_ptr<AssetBundleInfo>& depInfo);
  void AddUse() { ++m_useCount; }
  void SubUse() { --m_useCount; }
  void Retain() { ++m_refCount; }
  void Release() { --m_refCount; }

  // Unloads the bundle with every object loaded from it, and gives back the
  // references held on the dependencies (queueing their unused checks).
  void Dispose();
  // For the registry's reset: every engine bundle is about to be unloaded,
  // so an in-flight file load is finished and unloaded too, and the record
  // forgets its bundle, assets and waiting preloads.
  void Abandon();

  // Nothing counts on the bundle: both counts exactly zero (a negative one
  // keeps it), no file or asset load in flight.
  bool IsUnused() const;

  const std::string abName;

  const std::string& abPath() const { return m_abPath; }
  engine::AssetBundle* assetBundle() const { return m_assetBundle.get(); }
  int32_t refCount() const { return m_refCount; }
  int32_t useCount() const { return m_useCount; }
  const std::vector<std::shared_ptr<AssetBundleInfo>>& dependencies() const { return m_depABInfoList; }
  bool HasPendingRequests() const { return !m_requestList.empty(); }

 private:
  // The live cached object at assetName, if any (dead ones are dropped).
  bool FindLoaded(const std::string& assetName, engine::Object*& cached);
  // The bundle to load from; null, with a warning, when there is none.
  engine::AssetBundle* BundleForLoad() const;
  // Caches a found asset; warns about a missing one.
  engine::Object* KeepLoaded(const std::string& assetName, engine::Object* asset);
  void CheckWaitPreloadList();

  std::string m_abPath;
  engine::Ref<engine::AssetBundle> m_assetBundle;
  std::shared_ptr<engine::AssetBundleCreateRequest> m_bundleCreateRequest;
  std::unordered_map<std::string, engine::Ref<engine::Object>> m_loaded;
  int32_t m_refCount = 0;
  int32_t m_useCount = 0;
  std::vector<std::shared_ptr<AssetBundleInfo>> m_depABInfoList;
  std::vector<std::string> m_waitPreloadList;
  std::vector<std::shared_ptr<engine::AssetBundleRequest>> m_requestList;
};

}  // namespace TarnCore
