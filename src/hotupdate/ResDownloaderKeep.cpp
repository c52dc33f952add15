// ResDownloader: keeping the installed release before a download replaces
// any of it (KeptInstall.h), under the lock of _downloadList.
#include <string>
#include <vector>

#include "core/LogUtil.h"
#include "hotupdate/KeptInstall.h"
#include "hotupdate/LaunchRecord.h"
#include "hotupdate/ResDownloader.h"

namespace TarnCore {

bool ResDownloader::KeepInstalledLocked() {
  std::vector<std::string> names;
  names.reserve(_updates.size());
  for (const AssetInfo& entry : _updates) names.push_back(entry.bundleName);
  try {
    KeptInstall::Keep(_localUpdatePath, names, LaunchedLevel());
    return true;
  } catch (const std::exception& failure) {
    std::string message = std::string("the installed release could not be kept: ") + failure.what();
    LogUtil::LogWarning(message);
    _SaveFailList.push_back(std::move(message));
    _isDownError = true;
    return false;
  }
}

}  // namespace TarnCore
