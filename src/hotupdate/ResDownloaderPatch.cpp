// ResDownloader: what the workers need to fetch patches instead of whole
// files, the installed bytes a patch starts from (in the update directory,
// or stored in the expansion file or the package) and the release's list.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "core/InstanceManager.h"
#include "core/LogUtil.h"
#include "hotupdate/ResDownloader.h"
#include "hotupdate/UrlManager.h"
#include "resources/ContentHash.h"
#include "resources/FileUtils.h"
#include "resources/PatchListFormat.h"
#include "resources/PathUtil.h"
#include "resources/ReleaseSignature.h"
#include "resources/StoredEntry.h"

namespace TarnCore {

void ResDownloader::SnapshotPatchSourcesLocked() {
  _patchSources.clear();
  // Read here, on the thread that owns the configuration; workers use the copy.
  const auto& key = InstanceManager::Url()->serverConfig().releaseKey;
  _patchKey = key && !key->empty() ? key : std::nullopt;
  // Files the locator reads from an archive: by archive, entry name to
  // the file's installed record.
  std::map<std::string, std::map<std::string, const AssetInfo*>> packaged;
  for (const AssetInfo& entry : _updates) {
    // The first installed entry of the name with a hash a patch can name.
    const std::optional<size_t> at = _localIndex->Position(_local, entry.bundleName);
    if (!at) continue;
    const std::vector<AssetInfo>& list = *_local.ListFor(entry.bundleName);
    const AssetInfo* installed = nullptr;
    for (size_t i = *at; i < list.size() && !installed; ++i)
      if (list[i].bundleName == entry.bundleName && ContentHash::IsSha256Hex(list[i].hash)) installed = &list[i];
    if (!installed || !PathUtil::IsSafeRelativePath(entry.bundleName, nullptr)) continue;
    const std::string path = _localUpdatePath + "/" + entry.bundleName;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
      _patchSources[entry.bundleName] = {installed->hash, path};
    } else if (auto where = FileUtils::Instance().PackagedEntryFor(entry.bundleName)) {
      packaged[where->archivePath][where->entryName] = installed;
    }
  }
  // Only an entry stored as is can be the reference, in place; a
  // compressed one would have to be inflated somewhere first, and is
  // fetched whole.
  for (const auto& [archive, entries] : packaged) {
    std::set<std::string> names;
    for (const auto& [entryName, file] : entries) names.insert(entryName);
    for (const auto& [entryName, range] : StoredEntry::Find(archive, names)) {
      const AssetInfo& installed = *entries.at(entryName);
      // Bytes of another size are not the recorded ones: not worth a patch.
      if (static_cast<int64_t>(range.size) != installed.fileSize) continue;
      _patchSources[installed.bundleName] = {installed.hash, archive, static_cast<int64_t>(range.offset),
                                             static_cast<int64_t>(range.size)};
    }
  }
  // The most patches could save: every file with other installed bytes made
  // from an empty patch, less the least its entry adds to the list. Below
  // what the list itself costs, fetching it cannot pay.
  std::int64_t mostSaved = 0;
  for (const AssetInfo& entry : _updates) {
    auto it = _patchSources.find(entry.bundleName);
    if (it == _patchSources.end() || it->second.hash == entry.hash) continue;
    mostSaved += std::max<std::int64_t>(0, entry.fileSize - PatchListFormat::EntryCost(entry.bundleName, 0));
  }
  std::lock_guard lock(_patchLock);
  _patchMostSaved = mostSaved;
  _patchListReady.store(false);
  _patches.reset();
}

std::optional<ResDownloader::PatchSource> ResDownloader::PatchSourceOf(const std::string& name) const {
  std::lock_guard lock(_downloadListLock);
  auto it = _patchSources.find(name);
  if (it == _patchSources.end()) return std::nullopt;
  return it->second;
}

const PatchList* ResDownloader::Patches() {
  std::lock_guard lock(_patchLock);
  if (!_patchListReady.load()) {
    LoadPatchesLocked();
    _patchListReady.store(true);
  }
  return _patches ? &*_patches : nullptr;
}

void ResDownloader::LoadPatchesLocked() {
  if (_patchMostSaved <= PatchListFormat::FixedCost(_patchKey.has_value())) {
    LogUtil::Log("the patch list is not fetched: patches could save at most " + std::to_string(_patchMostSaved) +
                 " bytes, less than the list costs");
    return;
  }
  const std::string url = GetBaseUrl() + PatchListFormat::kFileName;
  try {
    const std::string list = SimpleHttp(url);
    std::string why;
    if (_patchKey) {
      const std::string signature = SimpleHttp(url + ReleaseSignature::kSuffix);
      if (!ReleaseSignature::Verify(*_patchKey, list, signature, &why)) {
        LogUtil::LogWarning("the patch list " + url + " is refused (" + why + "); whole files are fetched");
        return;
      }
    }
    _patches = PatchList::Parse(list, &why);
    if (!_patches) LogUtil::LogWarning("the patch list " + url + " is refused (" + why + "); whole files are fetched");
  } catch (const std::exception& missing) {
    // A release without patches, or a server that lost them: whole files.
    LogUtil::Log(std::string("no patch list: ") + missing.what());
  }
}

}  // namespace TarnCore
