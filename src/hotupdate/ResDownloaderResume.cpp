// The downloader's kept pending files, from which a cut transfer goes on.
#include <set>
#include <stdexcept>

#include "core/LogUtil.h"
#include "hotupdate/ResDownloader.h"
#include "resources/ContentHash.h"
#include "resources/PathUtil.h"
#include "resources/PendingFile.h"

namespace TarnCore {

std::set<std::string> ResDownloader::ResumableLocked() const {
  std::set<std::string> names;
  for (const AssetInfo& entry : _updates) {
    std::string why;
    if (!ContentHash::Checks(entry.hash) || !PathUtil::IsSafeRelativePath(entry.bundleName, &why)) continue;
    const std::string target = _localUpdatePath + "/" + entry.bundleName;
    names.insert(PendingFile::ResumableName(target, entry.hash));
    names.insert(PendingFile::CompanionName(target, entry.hash));
  }
  return names;
}

std::unique_ptr<PendingFile> ResDownloader::OpenKeptAssetBundleFile(const std::string& assetBundleName,
                                                                    const std::string& sha256) {
  try {
    std::string target = TargetPathOf(assetBundleName);
    std::string kept = PendingFile::ResumableName(target, sha256);
    try {
      return PendingFile::OpenKept(target, std::move(kept));
    } catch (const std::exception& busy) {
      // Held by a stopped worker that has not let go yet (or unusable): this
      // transfer goes to a name of its own and cannot be resumed.
      LogUtil::Log(std::string("cannot go on from the kept bytes: ") + busy.what());
      return std::make_unique<PendingFile>(std::move(target));
    }
  } catch (const std::exception& error) {
    LogUtil::LogWarning(std::string("save file fail  message : ") + error.what());
    return nullptr;
  }
}

}  // namespace TarnCore
