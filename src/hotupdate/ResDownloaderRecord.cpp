// ResDownloader: the recording of each file's outcome, under the lock of
// _downloadList: a stored file's entry goes into the manifest's journal
// before the file takes its final name, and the manifest is rewritten whole
// once every file of the download is in.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/LogUtil.h"
#include "hotupdate/DownloadThread.h"
#include "hotupdate/ResDownloader.h"
#include "resources/PathConst.h"
#include "resources/PendingFile.h"
#include "resources/ResourceLoad.h"

namespace TarnCore {

namespace {

// So that the stored files are on the disk before the manifest that names
// them is: one sync of the file system instead of one per file.
void SyncFileSystemOf(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + dir + ": " + std::strerror(errno));
  int result = ::syncfs(fd);
  int error = errno;
  ::close(fd);
  if (result != 0) throw std::runtime_error("cannot sync " + dir + ": " + std::strerror(error));
}

}  // namespace

void ResDownloader::SetDownloadResult(const std::string& name, bool bSuccess, const std::string& error) {
  std::lock_guard lock(_downloadListLock);
  RecordLocked(name, bSuccess, error);
}

void ResDownloader::ReportFailure(const DownloadThread& worker, const std::string& name, const std::string& error) {
  std::lock_guard lock(_downloadListLock);
  if (worker.IsStopped()) return;  // stopped under this lock: nothing after the stop counts
  RecordLocked(name, false, error);
}

void ResDownloader::ReportStored(const DownloadThread& worker, const std::string& name, PendingFile& file,
                                 const std::string& saveError) {
  std::lock_guard lock(_downloadListLock);
  if (worker.IsStopped()) return;  // the file is dropped uncommitted
  RecordLocked(name, true, saveError, &file);
}

void ResDownloader::RecordLocked(const std::string& name, bool bSuccess, const std::string& error, PendingFile* file) {
  if (bSuccess) {
    try {
      if (!RecordStoredLocked(name, file)) {
        LogUtil::LogWarning(error);
        _downloadFailList.push_back(error);
        _isDownError = true;
      }
    } catch (const std::exception& failure) {
      std::string message = "record error " + std::string(failure.what()) + ", save file is error : " + name;
      LogUtil::LogWarning(message);
      _SaveFailList.push_back(std::move(message));
      _isDownError = true;
    }
  } else {
    LogUtil::LogWarning(error);
    _downloadFailList.push_back(error);
    _isDownError = true;
  }
  _downloadList.push_back(name);
  if (_expected > 0 && _downloadList.size() == _expected) FinishLocked();
  // Last, so that a reader who sees the count sees everything recorded.
  _finished.store(_downloadList.size());
}

bool ResDownloader::RecordStoredLocked(const std::string& name, PendingFile* file) {
  std::vector<AssetInfo>* list = _local.ListFor(name);
  if (!list) {
    // No record can name it, so none can contradict it: it is stored all
    // the same, and its recording fails.
    if (file) CommitAssetBundleFile(*file);
    throw std::runtime_error(name + " has none of the prefixes res/, Config/, Lua/ and Release/");
  }
  if (!_localIndex) _localIndex = std::make_unique<ManifestIndex>(_local);
  if (!_remoteIndex) _remoteIndex = std::make_unique<ManifestIndex>(_remote);
  const AssetInfo* server = _remoteIndex->Find(_remote, name);
  if (!server) throw std::runtime_error("the server's manifest does not list " + name);
  if (_localUpdatePath.empty()) throw std::runtime_error("no download was started");

  const std::string journal = ManifestJournal::PathIn(_localUpdatePath);
  if (!_manifestRewritten) {
    // Once per download, what the check struck from the list, before any
    // entry changes: every stored file then goes through the journal.
    const std::string manifest = _localUpdatePath + "/" + PathConst::ASSET_INFO_FILE_NAME;
    if (!ResourceLoad::SafeReplaceFile(_local.ToJson(), manifest, false))
      throw std::runtime_error(manifest + " was not written");
    _journal.Remove(journal);
    _manifestRewritten = true;
  }
  // Kept to undo the change when the record cannot be written or the file
  // not renamed: the file then stays listed with its old hash, and the next
  // check fetches it.
  const std::optional<size_t> at = _localIndex->Position(_local, name);
  std::optional<AssetInfo> before;
  if (at) before = (*list)[*at];
  RecordStoredEntry(_local, *_localIndex, *server);
  auto undo = [&] {
    if (before) {
      (*list)[*at] = std::move(*before);
    } else {
      list->pop_back();
      _localIndex = std::make_unique<ManifestIndex>(_local);
    }
  };
  try {
    // The line goes before the rename. Until the rename it names bytes the
    // file does not have, and a reader's replay passes over it; so a kill
    // between the two leaves the old file with its old record, and after
    // the rename the line is true.
    _journal.Append(journal, *server);
    if (file && !CommitAssetBundleFile(*file)) {
      undo();
      return false;
    }
  } catch (...) {
    undo();
    throw;
  }
  return true;
}

void ResDownloader::FinishLocked() {
  if (!_manifestRewritten) return;
  try {
    SyncFileSystemOf(_localUpdatePath);
    const std::string manifest = _localUpdatePath + "/" + PathConst::ASSET_INFO_FILE_NAME;
    if (!ResourceLoad::SafeReplaceFile(_local.ToJson(), manifest, true))
      throw std::runtime_error(manifest + " was not written");
    _journal.Remove(ManifestJournal::PathIn(_localUpdatePath));
  } catch (const std::exception& failure) {
    // The journal still holds every record; the flag makes the launcher
    // offer another attempt.
    std::string message = "record error " + std::string(failure.what()) + ", save file is error : " +
                          PathConst::ASSET_INFO_FILE_NAME;
    LogUtil::LogWarning(message);
    _SaveFailList.push_back(std::move(message));
    _isDownError = true;
  }
}

}  // namespace TarnCore
