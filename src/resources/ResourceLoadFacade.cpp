// ResourceLoad: the scripts' load and release facade over the bundle
// registry, with the table of counted assets.
#include <exception>
#include <functional>
#include <unordered_map>
#include <vector>

#include "core/EngineLocal.h"
#include "engine/Template.h"
#include "resources/FileUtils.h"
#include "resources/ResourceLoad.h"
#include "resources/ResourceManager.h"

namespace TarnCore {

namespace {

// Both maps hold the same ids; an id leaves both when its count reaches zero.
struct ReferenceTable {
  // Holds the key given with an id's first count. UnloadResource resolves it again through
  // FindFullName, so this is the name to look up and not a resolved bundle key.
  std::unordered_map<int32_t, std::string> m_refrencePathDic;
  std::unordered_map<int32_t, int32_t> m_refrenceCountDic;
  // Run in the order they were added. UnloadAllResource leaves them registered, so each runs again
  // at the next unload.
  std::vector<std::function<void()>> unloadAllListeners;
};

EngineLocal<ReferenceTable> g_refs;

ReferenceTable& Refs() { return *g_refs; }

const std::string kTemplateExtension = ".tpl";

// Template loads are the one place that turns every failure into null: a
// broken template must not take the caller's frame down with it.
engine::SceneObject* LoadSceneObjectOrNull(const std::string& name, const std::string& ext) {
  try {
    // The extension matters only in development mode, where it completes a file path. With bundles
    // the bare name is looked up, and an unknown name gives null.
    if (!ResourceLoad::EnableAssetBundle())
      return AssetEditorManager::LoadSceneObject(AssetEditorManager::PathOf(name) + ext);
    auto key = AssetBundleManager::FindFullName(name);
    if (!key) return nullptr;
    return AssetBundleManager::LoadSceneObject(*key);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the tail. For "a.json" and ".json" the comparison starts at 6 - 5 = 1.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Takes the name twice over: the bundle registry is asked for name, while development mode opens
// editorPath and ignores bAfterRemove.
engine::TextAsset* LoadText(const std::string& name, const std::string& editorPath, bool bAfterRemove) {
  if (!ResourceLoad::EnableAssetBundle()) return AssetEditorManager::LoadAsset<engine::TextAsset>(editorPath);
  auto key = AssetBundleManager::FindFullName(name);
  if (!key) return nullptr;
  auto* asset = AssetBundleManager::LoadAssetAndRetainAB<engine::TextAsset>(*key);
  if (!asset) return nullptr;
  // Gives back the retain taken by the load above. With false the bundle is still retained on
  // return, and this path adds nothing to the reference table.
  if (bAfterRemove) AssetBundleManager::ReleaseAB(*key);
  return asset;
}

}  // namespace

engine::SceneObject* ResourceLoad::LoadTemplate(const std::string& name) {
  return LoadSceneObjectOrNull(name, kTemplateExtension);
}

engine::SceneObject* ResourceLoad::LoadImg(const std::string& name) { return LoadSceneObjectOrNull(name, ".png"); }

engine::Material* ResourceLoad::LoadMaterial(const std::string& name) { return LoadResource<engine::Material>(name); }

engine::AudioClip* ResourceLoad::LoadAudioClip(const std::string& resName, const std::string& ext) {
  if (!EnableAssetBundle())
    return AssetEditorManager::LoadAsset<engine::AudioClip>(AssetEditorManager::PathOf(resName) + ext);
  return LoadResource<engine::AudioClip>(resName);
}

// Sprites come only from bundles here: development mode gives null, so callers must handle that.
engine::Sprite* ResourceLoad::LoadSpriteAtlasForUi(const std::string& name) {
  if (!EnableAssetBundle()) return nullptr;
  return LoadResource<engine::Sprite>(name);
}

engine::TextAsset* ResourceLoad::LoadTextAsset(const std::string& name, bool bAfterRemove) {
  return LoadText(name, AssetEditorManager::PathOf(name), bAfterRemove);
}

engine::TextAsset* ResourceLoad::LoadJson(const std::string& name, bool bAfterRemove) {
  // Only the development path gets the completed file name. For "cfg" the path is that of
  // "cfg.json", but the bundle lookup still uses "cfg".
  const std::string file = EndsWith(name, ".json") ? name : name + ".json";
  return LoadText(name, AssetEditorManager::PathOf(file), bAfterRemove);
}

void ResourceLoad::CountReference(int32_t instanceId, const std::string& key) {
  ReferenceTable& refs = Refs();
  // A new id starts at 0 and is raised below, so the first call leaves 1 and the second 2. The key
  // is stored only for a new id; a different key on a later call is ignored.
  auto [it, added] = refs.m_refrenceCountDic.try_emplace(instanceId, 0);
  if (added) refs.m_refrencePathDic[instanceId] = key;
  ++it->second;
}

// Undoes one count per call. Null assets, development mode and ids that were never counted are
// ignored, so no bundle is released without a matching count.
void ResourceLoad::UnloadResource(const engine::Ref<engine::Object>& asset) {
  if (!asset || !EnableAssetBundle()) return;
  ReferenceTable& refs = Refs();
  const int32_t id = asset->GetInstanceID();
  auto count = refs.m_refrenceCountDic.find(id);
  if (count == refs.m_refrenceCountDic.end()) return;
  auto key = AssetBundleManager::FindFullName(refs.m_refrencePathDic[id]);
  // Leaves before the count is touched, so the count drops only together with a bundle release.
  if (!key) return;
  AssetBundleManager::ReleaseAB(*key);
  // With a count of 2 the first call leaves 1 and keeps both entries; the second reaches 0 and
  // erases them. The id is a local copy, so it is still usable after the iterator is erased.
  if (--count->second <= 0) {
    refs.m_refrenceCountDic.erase(count);
    refs.m_refrencePathDic.erase(id);
  }
}

int32_t ResourceLoad::ReferenceCount(int32_t instanceId) {
  const auto& counts = Refs().m_refrenceCountDic;
  auto it = counts.find(instanceId);
  return it == counts.end() ? 0 : it->second;
}

std::optional<std::string> ResourceLoad::ReferencePath(int32_t instanceId) {
  const auto& paths = Refs().m_refrencePathDic;
  auto it = paths.find(instanceId);
  if (it == paths.end()) return std::nullopt;
  return it->second;
}

std::size_t ResourceLoad::ReferenceEntryCount() { return Refs().m_refrenceCountDic.size(); }

// In bundle mode names the registry does not know are dropped and the rest are preloaded, so
// doneCall does not prove that every name was found.
void ResourceLoad::PreloadResource(const std::vector<std::string>& nameList, bool bAllInAB, const std::string& name,
                                   std::function<void()> doneCall) {
  if (!EnableAssetBundle()) {
    ResourceManager::Preload(nameList, name, std::move(doneCall));
    return;
  }
  std::vector<std::string> keys;
  keys.reserve(nameList.size());
  for (const auto& each : nameList)
    if (auto key = AssetBundleManager::FindFullName(each)) keys.push_back(std::move(*key));
  if (!keys.empty()) {
    AssetBundleManager::Preload(keys, bAllInAB, name, std::move(doneCall));
    return;
  }
  // Nothing resolved, or the list was empty: the callback runs here, before PreloadResource
  // returns. Callers must therefore have their state ready before the call.
  if (doneCall) doneCall();
}

void ResourceLoad::StopPreloadByName(const std::string& name) {
  if (EnableAssetBundle()) AssetBundleManager::StopPreloadTaskByName(name);
  else ResourceManager::StopPreloadTaskByName(name);
}

void ResourceLoad::AddDontUnload(const std::string& abName) {
  if (EnableAssetBundle()) AssetBundleManager::AddDontUnloadBundleName(abName);
}

void ResourceLoad::CheckAllAssetBundle() { AssetBundleManager::CheckAllUnused(); }

// Listeners run last, once the bundles are reset and the cached file entries purged, so what they
// load starts from the emptied state.
void ResourceLoad::UnloadAllResource() {
  if (EnableAssetBundle()) AssetBundleManager::ResetAll();
  FileUtils::Instance().PurgeCachedEntries();
  // Adding to the vector during the loop could invalidate its iterators. Working on a copy avoids
  // that, and a listener added meanwhile first runs at the next unload.
  auto listeners = Refs().unloadAllListeners;  // a listener may add another
  for (auto& listener : listeners) listener();
}

void ResourceLoad::AddUnloadAllListener(std::function<void()> listener) {
  // An empty function is dropped here because calling it later would throw std::bad_function_call
  // and cut the listener loop short.
  if (listener) Refs().unloadAllListeners.push_back(std::move(listener));
}

}  // namespace TarnCore
