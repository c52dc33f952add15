// AssetBundleManager: the name templates, the bundle configuration reader,
// the resource index, the loaded-bundle table with its loads and releases,
// the preload queue and the deferred unused check.
#include "resources/AssetBundleManager.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/GameTimers.h"
#include "core/LogUtil.h"
#include "engine/Template.h"
#include "resources/ABListener.h"
#include "resources/FileUtils.h"
#include "resources/ManifestJournal.h"
#include "resources/PathConst.h"
#include "resources/ResourceLoad.h"

namespace TarnCore {

EngineLocal<std::vector<std::string>> AssetBundleManager::fullPaths;

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// One background preload: the bundles it holds a reference on, one entry per
// listed resource.
struct LoadAsyncTask {
  std::string name;
  bool isStop = false;
  std::vector<std::shared_ptr<AssetBundleInfo>> requestList;
  std::function<void()> doneCall;
};

using FileDic = std::unordered_map<std::string, AssetBundleManager::FileItem>;
// Looked up by a view of the path's folder, so building the index makes no
// string for a folder it has already seen.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
// A folder's keys point at the keys of the file map (whose nodes never move),
// so each key is stored once however many lists name it.
using DirDic = std::unordered_map<std::string, std::vector<const std::string*>, TextHash, std::equal_to<>>;
using AssetInfoDic = std::unordered_map<std::string, AssetInfo>;

struct RegistryState {
  // Null until the configuration is read; m_fileDic being set means it is.
  std::unique_ptr<AssetInfoDic> m_assetInfoDic;
  std::unique_ptr<FileDic> m_fileDic;
  std::unique_ptr<DirDic> m_dirDic;
  std::unordered_map<std::string, std::shared_ptr<AssetBundleInfo>> m_loadDic;

  std::vector<std::shared_ptr<LoadAsyncTask>> m_taskList;
  bool m_bPreloading = false;
  std::deque<std::string> m_waitCheckList;
  bool m_bChecking = false;
  std::unordered_set<std::string> m_dontUnloadDic;
};

EngineLocal<RegistryState> g_registry;

RegistryState& Registry() { return *g_registry; }

// The timers are keyed by their callbacks; these tags make the two keys.
const char kCheckTag = 0;
const char kPreloadTag = 0;

void OnCheckUnusedEvent(const Variant&);
void UpdatePreload(const Variant&);

TimerCallback CheckTimer() { return TimerCallback(&kCheckTag, "OnCheckUnusedEvent", &OnCheckUnusedEvent); }
TimerCallback PreloadTimer() { return TimerCallback(&kPreloadTag, "UpdatePreload", &UpdatePreload); }

void OnCheckUnusedEvent(const Variant&) {
  RegistryState& s = Registry();
  // Dispose queues the dependencies it lets go of; they are handled in this
  // same tick.
  while (!s.m_waitCheckList.empty()) {
    std::string abName = std::move(s.m_waitCheckList.front());
    s.m_waitCheckList.pop_front();
    auto it = s.m_loadDic.find(abName);
    if (it == s.m_loadDic.end() || !it->second->IsUnused()) continue;
    auto info = it->second;
    s.m_loadDic.erase(it);
    info->Dispose();
    LogUtil::Log(fmt::format("check \"{}\" is unused , and remove it", abName));
  }
  GameTimers::inst().Remove(CheckTimer());
  s.m_bChecking = false;
}

void UpdatePreload(const Variant&) {
  RegistryState& s = Registry();
  // From the last task to the first; a callback may add tasks, which land
  // after the ones still to visit.
  for (std::size_t i = s.m_taskList.size(); i-- > 0;) {
    if (i >= s.m_taskList.size()) continue;
    auto task = s.m_taskList[i];
    bool done = true;
    for (auto& info : task->requestList)
      if (!info->IsPreloadDone()) {
        done = false;
        break;
      }
    if (!done) continue;
    for (auto& info : task->requestList) info->Release();
    // Off the list before the callback runs, so a callback that throws is
    // not called again on the next tick.
    s.m_taskList.erase(s.m_taskList.begin() + static_cast<std::ptrdiff_t>(i));
    if (!task->isStop && task->doneCall) task->doneCall();
  }
  if (s.m_taskList.empty()) {
    GameTimers::inst().Remove(PreloadTimer());
    s.m_bPreloading = false;
  }
}

std::string_view DirectoryOf(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string Substitute(const std::string& pattern, const std::string& name) {
  std::string out = pattern;
  auto mark = out.find('?');
  if (mark != std::string::npos) out.replace(mark, 1, name);
  return out;
}

}  // namespace

// ---- Name templates ----------------------------------------------------------

bool AssetBundleManager::AddFullPath(const std::string& path, bool front) {
  std::vector<std::string>& templates = *fullPaths;
  std::string lower = Lower(path);
  if (std::find(templates.begin(), templates.end(), lower) != templates.end()) return false;
  if (front) templates.insert(templates.begin(), std::move(lower));
  else templates.push_back(std::move(lower));
  return true;
}

// ---- Bundle configuration --------------------------------------------------------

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
  // The downloader's records since its last whole write of this manifest.
  const std::string updateDir = ResourceLoad::GetUpdateResPath();
  if (files.FullPathForFilename(PathConst::ASSET_INFO_FILE_NAME) == updateDir + "/" + PathConst::ASSET_INFO_FILE_NAME)
    ManifestJournal::Replay(*total, updateDir);
  return std::move(*total);
}

void AssetBundleManager::InitConfig() {
  RegistryState& s = Registry();
  if (s.m_fileDic) return;
  auto fileDic = std::make_unique<FileDic>();
  auto assetInfoDic = std::make_unique<AssetInfoDic>();
  auto dirDic = std::make_unique<DirDic>();
  AssetTotalInfo total = GetLocalAssetInfo();
  std::size_t resourceCount = 0;
  for (const auto& info : total.allAssetBundles) resourceCount += info.resources.size();
  fileDic->reserve(resourceCount);
  assetInfoDic->reserve(total.allAssetBundles.size());

  DirDic::value_type* dir = nullptr;
  for (auto& info : total.allAssetBundles) {
    auto [bundle, fresh] = assetInfoDic->try_emplace(info.bundleName);
    if (!fresh) {
      // Merging the two entries would mix resources of two different files
      // under one name; the first is the one the rest of the manifest was
      // built against.
      LogUtil::LogError(fmt::format("repeat bundleName \"{}\" in allAssetBundles: the later entry is refused",
                                    info.bundleName));
      continue;
    }
    // The resources move into the index; the kept record serves for its
    // depends, and a second copy of every name would double the registry's
    // share of memory. Each resource names its bundle by the record's key,
    // whose node never moves either.
    std::vector<AssetResource> resources = std::move(info.resources);
    bundle->second = std::move(info);
    const std::string& bundleName = bundle->first;
    for (auto& res : resources) {
      std::string key = std::move(res.ResourceName);
      if (key.size() >= 4 && key.compare(key.size() - 4, 4, ".lua") == 0) key.resize(key.size() - 4);
      auto [it, added] = fileDic->try_emplace(std::move(key));
      // A bundle's resources mostly share a folder: the last one is tried
      // before the map.
      std::string_view folder = DirectoryOf(res.ResourcePath);
      if (!dir || dir->first != folder) {
        auto found = dirDic->find(folder);
        if (found == dirDic->end()) found = dirDic->try_emplace(std::string(folder)).first;
        dir = &*found;  // an element, unlike an iterator, survives a rehash
      }
      dir->second.push_back(&it->first);
      if (!added) {
        LogUtil::Log("repeat filename " + it->first);
        continue;
      }
      it->second.path = std::move(res.ResourcePath);
      it->second.assetBundleName = bundleName;
    }
  }
  s.m_assetInfoDic = std::move(assetInfoDic);
  s.m_dirDic = std::move(dirDic);
  s.m_fileDic = std::move(fileDic);
}

std::string AssetBundleManager::PathNormalize(const std::string& path) {
  std::string out = Lower(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool AssetBundleManager::IsConfigRead() { return Registry().m_fileDic != nullptr; }

// ---- Resource index ----------------------------------------------------------------

std::optional<std::string> AssetBundleManager::FindFullName(const std::string& fileName) {
  InitConfig();
  if (fileName.empty()) return std::nullopt;
  if (fileName.rfind("assets/", 0) == 0) return fileName;
  // Lookups are frequent (every load by name): the candidate is built in
  // one reused buffer, normalised as it is copied, and only a hit allocates.
  // One buffer per thread: lookups may run on workers too. It holds nothing
  // between calls, so it needs no reset.
  static thread_local std::string candidate;
  const FileDic& files = *Registry().m_fileDic;
  for (const auto& pattern : *fullPaths) {
    const auto mark = pattern.find('?');
    candidate.assign(pattern, 0, mark == std::string::npos ? pattern.size() : mark);
    if (mark != std::string::npos) {
      for (unsigned char c : fileName) candidate.push_back(c == '\\' ? '/' : static_cast<char>(std::tolower(c)));
      candidate.append(pattern, mark + 1, std::string::npos);
    }
    auto it = files.find(candidate);
    if (it != files.end()) return it->first;
  }
  return std::nullopt;
}

bool AssetBundleManager::IsExistResource(const std::string& resName) {
  InitConfig();
  return Registry().m_fileDic->count(resName) != 0;
}

std::vector<std::string> AssetBundleManager::GetAllFileInDir(const std::string& dirName) {
  InitConfig();
  const DirDic& dirs = *Registry().m_dirDic;
  const std::string lower = Lower(dirName);
  for (const auto& pattern : *fullPaths) {
    auto it = dirs.find(Substitute(pattern, lower));
    if (it == dirs.end()) continue;
    std::vector<std::string> keys;
    keys.reserve(it->second.size());
    for (const std::string* key : it->second) keys.push_back(*key);
    return keys;
  }
  return {};
}

const AssetBundleManager::FileItem* AssetBundleManager::FindFileItem(const std::string& resName) {
  InitConfig();
  const FileDic& files = *Registry().m_fileDic;
  auto it = files.find(resName);
  return it == files.end() ? nullptr : &it->second;
}

engine::AssetBundle* AssetBundleManager::GetUiAssetBundle(const std::string& bundleName) {
  InitConfig();
  const std::string path = FileUtils::Instance().FullPathForFilename(bundleName);
  if (path.empty()) return nullptr;
  return engine::AssetBundle::LoadFromFile(path);
}

// ---- Loaded bundles ------------------------------------------------------------------

std::shared_ptr<AssetBundleInfo> AssetBundleManager::CreateAssetBundleInfo(const std::string& abName,
                                                                          bool bPreload) {
  RegistryState& s = Registry();
  if (auto it = s.m_loadDic.find(abName); it != s.m_loadDic.end()) return it->second;
  const std::string abPath = FileUtils::Instance().FullPathForFilename(abName);
  if (abPath.empty()) {
    LogUtil::LogWarning("asset bundle " + abName + " is in no search root");
    return nullptr;
  }
  auto info = std::make_shared<AssetBundleInfo>(abName);
  info->LoadBundle(abPath, bPreload);
  s.m_loadDic.emplace(abName, info);
  return info;
}

std::shared_ptr<AssetBundleInfo> AssetBundleManager::LoadAssetBundleInfo(const std::string& abName, bool bPreload) {
  InitConfig();
  RegistryState& s = Registry();
  auto config = s.m_assetInfoDic->find(abName);
  if (config == s.m_assetInfoDic->end()) return nullptr;
  std::shared_ptr<AssetBundleInfo> info;
  if (auto it = s.m_loadDic.find(abName); it != s.m_loadDic.end()) {
    info = it->second;
  } else {
    info = CreateAssetBundleInfo(abName, bPreload);
    if (!info) return nullptr;
    // One level only: the manifest lists every bundle needed, directly or
    // not, in depends.
    for (const auto& dep : config->second.depends) info->AddDepencey(CreateAssetBundleInfo(dep, bPreload));
  }
  if (!bPreload) info->CancelAsyncAndLoadAB();
  return info;
}

std::shared_ptr<AssetBundleInfo> AssetBundleManager::BundleOf(const std::string& resName, std::string& path) {
  const FileItem* item = FindFileItem(resName);
  if (!item) return nullptr;
  path = item->path;
  // Copied out first: a reload of the configuration would free the item.
  const std::string abName(item->assetBundleName);
  return LoadAssetBundleInfo(abName, false);
}

void AssetBundleManager::BindSceneObject(engine::SceneObject* go, const std::shared_ptr<AssetBundleInfo>& abInfo) {
  auto* listener = go->GetComponent<ABListener>();
  if (!listener) listener = go->AddComponent<ABListener>();
  listener->AddListener(abInfo);
}

engine::SceneObject* AssetBundleManager::LoadSceneObject(const std::string& resName) {
  std::string path;
  auto info = BundleOf(resName, path);
  if (!info) return nullptr;
  auto* tpl = info->LoadAsset<engine::ObjectTemplate>(path);
  if (!tpl) return nullptr;
  engine::SceneObject* copy = tpl->Instantiate();
  if (!copy) return nullptr;
  BindSceneObject(copy, info);
  return copy;
}

void AssetBundleManager::ReleaseAB(const std::string& resName) {
  std::string path;
  auto info = BundleOf(resName, path);
  if (!info) return;
  info->Release();
  CheckAssetBundleInfo(info->abName);
}

// ---- Preloading ------------------------------------------------------------------------

void AssetBundleManager::Preload(const std::vector<std::string>& resNameList, bool bAllInAB,
                                 const std::string& name, std::function<void()> doneCall) {
  auto task = std::make_shared<LoadAsyncTask>();
  task->name = name;
  task->doneCall = std::move(doneCall);
  for (const auto& resName : resNameList) {
    const FileItem* item = FindFileItem(resName);
    if (!item) continue;
    const std::string path = item->path;
    auto info = LoadAssetBundleInfo(std::string(item->assetBundleName), true);
    if (!info) continue;
    if (bAllInAB) info->PreloadAll<engine::Object>();
    else info->Preload<engine::Object>(path);
    info->Retain();
    task->requestList.push_back(info);
  }
  RegistryState& s = Registry();
  s.m_taskList.push_back(std::move(task));
  if (!s.m_bPreloading) {
    GameTimers::inst().Add(0.1f, 0, PreloadTimer());
    s.m_bPreloading = true;
  }
}

void AssetBundleManager::StopPreloadTaskByName(const std::string& name) {
  for (auto& task : Registry().m_taskList)
    if (task->name == name) task->isStop = true;
}

// ---- Unused check ---------------------------------------------------------------------------

void AssetBundleManager::CheckAssetBundleInfo(const std::string& abName) {
  RegistryState& s = Registry();
  if (s.m_dontUnloadDic.count(abName)) return;
  s.m_waitCheckList.push_back(abName);
  if (!s.m_bChecking) {
    GameTimers::inst().Add(1.0f, 0, CheckTimer());
    s.m_bChecking = true;
  }
}

void AssetBundleManager::CheckAllUnused() {
  std::vector<std::string> unused;
  for (const auto& [abName, info] : Registry().m_loadDic)
    if (info->IsUnused()) unused.push_back(abName);
  std::sort(unused.begin(), unused.end());  // a stable order for the log
  for (const auto& abName : unused) CheckAssetBundleInfo(abName);
}

void AssetBundleManager::AddDontUnloadBundleName(const std::string& abName) {
  Registry().m_dontUnloadDic.insert(abName);
}

void AssetBundleManager::ResetAll() {
  RegistryState& s = Registry();
  for (auto& [abName, info] : s.m_loadDic) info->Abandon();
  engine::AssetBundle::UnloadAllAssetBundles(true);
  s.m_loadDic.clear();
  s.m_fileDic.reset();
  s.m_dirDic.reset();
  s.m_assetInfoDic.reset();
}

void AssetBundleManager::LogAllLoadAB() {
  const auto& loaded = Registry().m_loadDic;
  for (const auto& [abName, info] : loaded) LogUtil::Log(abName + " 加载中");
  LogUtil::Log("总个数 " + std::to_string(loaded.size()));
}

// ---- Inspection ---------------------------------------------------------------------------------

std::shared_ptr<AssetBundleInfo> AssetBundleManager::FindLoadedInfo(const std::string& abName) {
  const auto& loaded = Registry().m_loadDic;
  auto it = loaded.find(abName);
  return it == loaded.end() ? nullptr : it->second;
}

std::size_t AssetBundleManager::LoadedCount() { return Registry().m_loadDic.size(); }

std::size_t AssetBundleManager::PreloadTaskCount() { return Registry().m_taskList.size(); }

}  // namespace TarnCore
