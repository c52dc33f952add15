// ResDownloader: keeping the installed release before a download replaces
// any of it (KeptInstall.h), under the lock of _downloadList.
#include <algorithm>
#include <string>
#include <vector>

#include "core/LogUtil.h"
#include "hotupdate/KeptInstall.h"
#include "hotupdate/LaunchRecord.h"
#include "hotupdate/ResDownloader.h"

namespace TarnCore {

bool ResDownloader::KeepInstalledLocked() {
  // The refused entries stand last and are never fetched: nothing of theirs
  // is replaced, and their names may point anywhere.
  const size_t fetched = _updates.size() - std::min(_refused.size(), _updates.size());
  std::vector<std::string> names;
  names.reserve(fetched);
  for (size_t i = 0; i < fetched; ++i) names.push_back(_updates[i].bundleName);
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
