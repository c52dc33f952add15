// AssetBundleInfo: file loads, the asset cache, preload polling and disposal.
#include "resources/AssetBundleInfo.h"

#include <algorithm>

#include "core/LogUtil.h"
#include "resources/AssetBundleManager.h"

namespace TarnCore {

AssetBundleInfo::AssetBundleInfo(std::string assetBundleName) : abName(std::move(assetBundleName)) {}

void AssetBundleInfo::LoadBundle(const std::string& abPath, bool bPreload) {
  m_abPath = abPath;
  if (bPreload) m_bundleCreateRequest = engine::AssetBundle::LoadFromFileAsync(abPath);
  else m_assetBundle = engine::AssetBundle::LoadFromFile(abPath);
}

void AssetBundleInfo::CancelAsyncAndLoadAB() {
  if (!m_bundleCreateRequest) return;
  // Finishing the pending load on this thread gives the same bundle a fresh
  // synchronous load would, without opening the file a second time.
  m_bundleCreateRequest->Complete();
  m_assetBundle = m_bundleCreateRequest->assetBundle();
  m_bundleCreateRequest.reset();
  for (auto& dep : m_depABInfoList) dep->CancelAsyncAndLoadAB();
  CheckWaitPreloadList();
}

bool AssetBundleInfo::FindLoaded(const std::string& assetName, engine::Object*& cached) {
  auto it = m_loaded.find(assetName);
  if (it == m_loaded.end()) return false;
  if (!it->second) {
    // Destroyed behind the cache's back (the bundle was unloaded by a reset):
    // load it again rather than answer with nothing.
    m_loaded.erase(it);
    return false;
  }
  cached = it->second.get();
  return true;
}

engine::AssetBundle* AssetBundleInfo::BundleForLoad() const {
  engine::AssetBundle* bundle = m_assetBundle.get();
  if (!bundle) LogUtil::LogWarning("尚未加载assetbundle");
  return bundle;
}

engine::Object* AssetBundleInfo::KeepLoaded(const std::string& assetName, engine::Object* asset) {
  if (!asset) {
    LogUtil::LogWarning("不存在的资源 :" + assetName);
    return nullptr;
  }
  m_loaded[assetName] = asset;
  return asset;
}

void AssetBundleInfo::CheckWaitPreloadList() {
  std::vector<std::string> waiting;
  waiting.swap(m_waitPreloadList);
  for (const auto& name : waiting) Preload<engine::Object>(name);
}

bool AssetBundleInfo::IsPreloadBundle() {
  if (!m_bundleCreateRequest) return false;
  if (!m_bundleCreateRequest->isDone()) return true;
  m_assetBundle = m_bundleCreateRequest->assetBundle();
  m_bundleCreateRequest.reset();
  CheckWaitPreloadList();
  return false;
}

bool AssetBundleInfo::IsPreloadDone() {
  for (auto& dep : m_depABInfoList)
    if (dep->IsPreloadBundle()) return false;
  if (IsPreloadBundle()) return false;
  for (auto& request : m_requestList)
    if (!request->isDone()) return false;
  m_requestList.clear();
  return true;
}

void AssetBundleInfo::AddDepencey(const std::shared_ptr<AssetBundleInfo>& depInfo) {
  if (!depInfo) return;
  m_depABInfoList.push_back(depInfo);
  depInfo->Retain();
}

void AssetBundleInfo::Dispose() {
  if (engine::AssetBundle* bundle = m_assetBundle.get()) bundle->Unload(true);
  m_assetBundle = nullptr;
  m_loaded.clear();
  std::vector<std::shared_ptr<AssetBundleInfo>> deps;
  deps.swap(m_depABInfoList);
  for (auto& dep : deps) {
    dep->Release();
    AssetBundleManager::CheckAssetBundleInfo(dep->abName);
  }
}

void AssetBundleInfo::Abandon() {
  if (m_bundleCreateRequest) {
    // Left in flight, the load would bring back a bundle nothing unloads.
    m_bundleCreateRequest->Complete();
    if (engine::AssetBundle* bundle = m_bundleCreateRequest->assetBundle()) bundle->Unload(true);
    m_bundleCreateRequest.reset();
  }
  m_waitPreloadList.clear();
  m_loaded.clear();
  m_assetBundle = nullptr;
}

bool AssetBundleInfo::IsUnused() const {
  return m_requestList.empty() && m_useCount == 0 && m_refCount == 0 && !m_bundleCreateRequest;
}

}  // namespace TarnCore
