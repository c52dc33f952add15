// Asset bundles: archive files (.abx, zip) whose entries are assets under
// lower-case paths, the extension giving the type:
//
//   .tpl                          object template (ObjectTemplate, JSON tree)
//   .png .jpg .jpeg               texture, plus a sprite covering all of it
//   .txt .json .bytes .lua        text asset (TextAsset)
//   .wav .ogg                     audio clip (AudioClip: length, channels, rate)
//   .mat                          material (Material, JSON {"color": [r, g, b, a]})
//
// A bundle and its assets are engine objects with instance ids. An asset is
// decoded on its first load and kept by its bundle, so later loads of the
// same path give the same object. Unload(true) destroys the assets with the
// bundle (handles to them turn null; instances made from templates stay);
// Unload(false) leaves them alive until the "unload unused assets" sweep
// (Memory::UnloadUnusedAssets) finds nothing holding them. "Holding" means a
// Ref handle: hold an asset through a Ref to keep it across that sweep.
//
// Asynchronous loads run on a worker thread; their request reads done from
// the start of a frame after the one they were made in, or at once after
// Complete(). Everything else is main-thread only.
//
// Failures are logged at error level naming the file (and the asset) and give
// null: a missing or broken archive, an asset that does not decode, an entry
// that holds other than it declares. Nothing thrown leaves the worker: a job
// that fails (out of memory included) gives the same logged failure. An
// entry is read in pieces as it inflates, at most 256 MiB of it (a bundle
// inside the package, read whole, at most 1 GiB), and an image declaring
// more than Texture::kMaxPixels is refused before decoding.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/AsyncOperation.h"
#include "engine/Object.h"

namespace engine {

class AssetBundle;
struct BundleUnit;

// A bundle file load in flight (AssetBundle::LoadFromFileAsync).
class AssetBundleCreateRequest final : public AsyncOperation {
 public:
  // The bundle once done; null before, and when the load failed.
  AssetBundle* assetBundle() const { return bundle_.get(); }
  // Finishes the load now, on this thread (waiting for the worker if it has
  // the job already); the request is done when it returns.
  void Complete();

  struct Job;  // the engine's side of the load
  explicit AssetBundleCreateRequest(std::shared_ptr<Job> job) : job_(std::move(job)) {}

 private:
  friend struct BundleStore;
  std::shared_ptr<Job> job_;
  Ref<AssetBundle> bundle_;
};

// An asset load in flight (LoadAssetAsync, LoadAllAssetsAsync).
class AssetBundleRequest final : public AsyncOperation {
 public:
  // The asset once done (the first one, for a load-all); null before, when it
  // is missing or failed, and once it has been destroyed.
  Object* asset() const;
  // Every asset the request found, in archive order; destroyed ones skipped.
  std::vector<Object*> allAssets() const;
  void Complete();  // as AssetBundleCreateRequest::Complete

  struct Job;
  explicit AssetBundleRequest(std::shared_ptr<Job> job) : job_(std::move(job)) {}

 private:
  friend struct BundleStore;
  std::shared_ptr<Job> job_;
  std::vector<Ref<Object>> assets_;
};

class AssetBundle final : public Object {
 public:
  // Opens the archive at path; null (logged) when it is missing or broken.
  static AssetBundle* LoadFromFile(const std::string& path);
  // Opens it on the worker; never null.
  static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(const std::string& path);
  // Unload(unloadAllLoadedObjects) of every loaded bundle.
  static void UnloadAllAssetBundles(bool unloadAllLoadedObjects);
  static std::vector<AssetBundle*> GetAllLoadedAssetBundles();

  const std::string& path() const { return path_; }
  // Asset paths are matched in lower case.
  bool Contains(const std::string& assetPath) const;
  std::vector<std::string> GetAllAssetNames() const;  // archive order

  // The asset at assetPath that is a T; null when there is none (silently)
  // or it does not decode (logged).
  template <class T = Object>
  T* LoadAsset(const std::string& assetPath) {
    return static_cast<T*>(Load(assetPath, &IsA<T>));
  }
  template <class T = Object>
  std::shared_ptr<AssetBundleRequest> LoadAssetAsync(const std::string& assetPath) {
    return LoadAsync(&assetPath, &IsA<T>);
  }
  // Every asset of the bundle that is a T.
  template <class T = Object>
  std::shared_ptr<AssetBundleRequest> LoadAllAssetsAsync() {
    return LoadAsync(nullptr, &IsA<T>);
  }

  // Unloads the bundle: this object is destroyed before the call returns.
  // With unloadAllLoadedObjects its loaded assets are destroyed too.
  void Unload(bool unloadAllLoadedObjects);

  using TypeTest = bool (*)(const Object*);
  template <class T>
  static bool IsA(const Object* o) {
    return dynamic_cast<const T*>(o) != nullptr;
  }

  struct Archive;  // the open file, shared with the worker
  AssetBundle(std::string path, std::shared_ptr<Archive> archive);
  ~AssetBundle() override;

 private:
  friend struct BundleStore;
  Object* Load(const std::string& assetPath, TypeTest test);
  std::shared_ptr<AssetBundleRequest> LoadAsync(const std::string* assetPath, TypeTest test);
  void Adopted(BundleUnit& unit);  // newly cached: its templates learn where to find assets

  std::string path_;
  std::shared_ptr<Archive> archive_;
  struct Loaded;
  std::unique_ptr<Loaded> loaded_;  // decoded assets by path
};

}  // namespace engine
