// ResDownloader: the update check and the download of a hot update.
//
// Check (main thread; each step an HTTP completion): GET the server's
// "appinfo.json" under UrlManager::GetUpdateUrl (two attempts on the URL,
// two on the candidate); a different appVersion is UpdateApp, an equal
// total hash None; otherwise GET "assetinfo.json" beside the URL that
// answered and compare it with the local manifest list by list, by name and
// hash: changed entries go to the download list, or to the waits when their
// level is above the local one. The handler runs exactly once per check; a
// failure is None with an error text that starts with "error: ".
//
// Download: StartUpdateRes splits the download list over at most three
// DownloadThread workers (the first half, the second half, and the last
// entry of an odd count). Workers report each file, and it is recorded
// under the lock of _downloadList: the result lists, the error flag, the
// in-memory local manifest and its file. The first record rewrites the
// update directory's "assetinfo.json" with what the check struck; each
// stored file then appends its line to the manifest's journal
// (resources/ManifestJournal.h) and only then is renamed from its
// temporary name into place, so that at every moment each record is true
// of its file; when the last entry is recorded the stored files are synced
// to disk and the manifest written whole, durably. The finished count is published after
// all of that, so IsDownloadComplete() true means the lists, the flag and
// the manifest are final. WriteToLocal then records the server's total hash
// when nothing failed: as assetTotalHash when nothing was deferred, as
// contentTotalHash (the release the files are of) when entries wait.
//
// Before the first file is replaced, what the download will replace is kept
// (KeptInstall.h) until the new release has launched; when it cannot be
// kept nothing is fetched and the download fails. A check whose server
// offers a release that failed its launch here (LaunchRecord.h) ends with
// None: the installed release launches.
//
// Stopping (Clear, DisposeThread, Dispose) flags every worker under the
// lock and never waits: a stopped worker aborts its transfer from the
// transfer's progress callback, and no outcome is recorded after the stop.
// Workers hold this object through a shared_ptr, so make it with
// std::make_shared.
//
// Signed releases: a build whose gameconfig.json carries a release key
// (ServerConfig::releaseKey) fetches "appinfo.json.sig" and
// "assetinfo.json.sig" beside the two files and takes a file only when its
// exact bytes carry the publisher's Ed25519 signature
// (resources/ReleaseSignature.h); a missing or wrong signature ends the
// check with None and "error: the signature of <url> is missing (...)" or
// "... is refused: <why>". Without a key nothing is fetched or checked.
// A signed version record must also name the folder it came from and a
// version not lower than the installed one, and the manifest must make its
// total hash (resources/ReleaseIdentity.h); a refusal is the same
// "is refused: <why>". Each record request reads at most its size and
// lasts at most its time (hotupdate/RecordLimits.h), and a server record
// of the wrong member types does not parse.
//
// Server data is hostile: a bundleName is used as a path only when it is a
// safe relative path (PathUtil::IsSafeRelativePath); a body is dropped as
// soon as it outgrows the entry's fileSize; a 64-hex hash is checked as a
// SHA-256 (ContentHash); a name listed twice is fetched once; an entry
// whose name is not that of a release file in its list (one of the update
// directory's own files, or outside the list's folder; resources/
// UpdateDirNames.h) is never requested and fails the download with why.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "hotupdate/PatchList.h"
#include "hotupdate/RefusedEntries.h"
#include "resources/AppInfo.h"
#include "resources/AssetTotalInfo.h"
#include "resources/ManifestJournal.h"

namespace TarnCore {

class DownloadThread;
class HTTPResponse;
class PendingFile;

class ResDownloader : public std::enable_shared_from_this<ResDownloader> {
 public:
  enum class UpdateMode : int32_t { None = 0, UpdateApp = 1, UpdateRes = 2 };
  using UpdateCheckCall = std::function<void(UpdateMode updateMode, const std::string& errorMsg)>;

  ResDownloader();
  ~ResDownloader();
  ResDownloader(const ResDownloader&) = delete;
  ResDownloader& operator=(const ResDownloader&) = delete;

  // ---- Check (main thread) ----
  void SetCheckHandler(UpdateCheckCall checkHandler);
  void Clear();
  void CheckUpdateMode();
  int64_t GetTotalUpdateSize() const { return _totalUpdateSize; }
  // Bytes of this download stored so far, failed files' included: what the
  // bar shows against GetTotalUpdateSize.
  int64_t GetReceivedBytes() const { return _receivedBytes.load(std::memory_order_relaxed); }
  std::string GetUpdateNotice() const;
  const std::string& GetBaseUrl() const { return _resBaseUrl; }
  // The steps, called by the check itself.
  void ParseCheckUpdateMode(const HTTPResponse& httpResponse);
  void CheckUpdateItems();
  void ParseCheckUpdateItems(const HTTPResponse& httpResponse);
  void CheckUpdateList(std::vector<AssetInfo>& localList, const std::vector<AssetInfo>& remoteList, int curLevel);

  // ---- Download ----
  void StartUpdateRes();                // main thread
  // What StartUpdateRes does before it starts the workers: the update
  // directory, the recording state and the count to complete, and the
  // failure of each refused entry (the last ones of updates(), never to be
  // fetched); for a caller that fetches the files itself and reports them
  // with SetDownloadResult.
  void StartRecording();
  int GetProgress() const;              // percent of entries finished
  bool IsDownloadComplete() const;      // every entry has a result
  bool IsDownloadError() const;
  std::vector<std::string> GetDownloadError() const;
  std::vector<std::string> GetSaveError() const;
  void WriteToLocal();                  // main thread, once complete
  // Worker threads (also callable directly): one file's outcome, and the
  // safe replace of one file under the update directory.
  void SetDownloadResult(const std::string& name, bool bSuccess, const std::string& error);
  bool SaveAssetBundleFile(std::span<const uint8_t> data, const std::string& assetBundleName);
  // SaveAssetBundleFile in steps, for a body stored as it arrives: the
  // file's temporary name under the update directory, the pieces appended,
  // and the rename once the whole file checked out (a PendingFile dropped
  // uncommitted deletes its temporary name). Each failure logs
  // "save file fail  message : " and its text and gives null or false.
  std::unique_ptr<PendingFile> BeginAssetBundleFile(const std::string& assetBundleName);
  // The same under the kept name of bytes whose SHA-256 is sha256 (appending
  // to what an earlier attempt left there), for a transfer that may resume.
  std::unique_ptr<PendingFile> OpenKeptAssetBundleFile(const std::string& assetBundleName, const std::string& sha256);
  bool AppendAssetBundleFile(PendingFile& file, const void* data, size_t size);
  bool CommitAssetBundleFile(PendingFile& file);
  void DisposeThread();
  void Dispose();

  // A blocking GET of a small text (10 s limits, 1024-byte reads, at most
  // 16 MiB); any failure throws std::runtime_error with its description.
  static std::string SimpleHttp(const std::string& url);

  // What the check found, for the launcher and tests.
  const std::vector<AssetInfo>& updates() const { return _updates; }
  const std::vector<AssetInfo>& waits() const { return _waits; }
  const AssetTotalInfo& local() const { return _local; }
  const AppInfo& remoteAppInfo() const { return _remoteAppInfo; }
  const std::vector<std::shared_ptr<DownloadThread>>& threadList() const { return _threadList; }

 private:
  // Where a file of the release goes in the update directory; throws for a
  // name that is not a safe relative path, or before a download started.
  std::string TargetPathOf(const std::string& assetBundleName) const;
  friend class DownloadThread;
  // A worker's outcome, recorded unless the worker was stopped: a failure,
  // or a file that checked out, which is renamed into place right after its
  // record is written (saveError when the rename fails), so that a record
  // never names bytes its file does not have (ManifestJournal.h).
  void ReportFailure(const DownloadThread& worker, const std::string& name, const std::string& error);
  void ReportStored(const DownloadThread& worker, const std::string& name, PendingFile& file,
                    const std::string& saveError);
  void RecordLocked(const std::string& name, bool bSuccess, const std::string& error, PendingFile* file = nullptr);
  // False, with the record undone, when file could not be committed.
  bool RecordStoredLocked(const std::string& name, PendingFile* file);
  void FinishLocked();
  // Keeps what the download will replace (KeptInstall.h); false, with the
  // failure recorded, when it could not.
  bool KeepInstalledLocked();
  void Finish(UpdateMode mode, const std::string& error);
  using Step = void (ResDownloader::*)(const HTTPResponse&);
  // A GET of the check whose answer goes to step: through its signature
  // when the build carries a release key.
  void StartRequest(const std::string& url, const std::string* candidate, Step step);
  // At most maxBytes of body, within totalMs (hotupdate/RecordLimits.h).
  void Request(const std::string& url, const std::string* candidate, int64_t maxBytes, int32_t totalMs,
               std::function<void(ResDownloader&, const HTTPResponse&)> completion);
  void Answered(const HTTPResponse& response, Step step);

  // The installed bytes a patch for name may start from: their manifest
  // hash, and the file (in the update directory) or the byte range of a
  // stored entry of the expansion file or the package that holds them.
  struct PatchSource {
    std::string hash, path;
    int64_t offset = 0;
    int64_t length = -1;  // the whole file
  };
  std::optional<PatchSource> PatchSourceOf(const std::string& name) const;
  // The release's patch list, fetched by the first worker that asks (and
  // checked against its signature in a signed build); null when there is
  // none or it was refused, which costs only whole files.
  const PatchList* Patches();
  // Whether Patches() has its answer already, so that asking costs no
  // request; without taking the lock a fetch of the list holds.
  bool PatchListReady() const { return _patchListReady.load(); }
  void LoadPatchesLocked();
  void SnapshotPatchSourcesLocked();
  // The kept pending files (and their companions) of the files this
  // download fetches: the start-up clean-up spares them.
  std::set<std::string> ResumableLocked() const;

  bool _isDownError = false;
  AssetTotalInfo _remote;
  AssetTotalInfo _local;
  AppInfo _remoteAppInfo;
  bool _hasRemoteAppInfo = false;
  std::string _resBaseUrl;
  std::string _localUpdatePath;
  std::vector<std::string> _downloadList;
  std::vector<std::string> _downloadFailList;
  std::vector<std::string> _SaveFailList;
  std::vector<std::shared_ptr<DownloadThread>> _threadList;
  std::vector<AssetInfo> _updates;
  std::vector<AssetInfo> _waits;
  int64_t _totalUpdateSize = 0;
  UpdateCheckCall _checkHandler;

  // The lock of _downloadList: every field above that workers touch.
  mutable std::mutex _downloadListLock;
  // Entries with a result, published after their recording is complete.
  std::atomic<size_t> _finished{0};
  std::atomic<int64_t> _receivedBytes{0};
  size_t _expected = 0;
  // Recording state of the running download.
  std::unique_ptr<ManifestIndex> _localIndex;
  std::unique_ptr<ManifestIndex> _remoteIndex;
  ManifestJournal _journal;
  // The kept pending files and companions of the running download that
  // were on disk when it started (as ResumableLocked names them): a worker
  // touches no companion file that neither this list nor it made.
  std::set<std::string> _keptOnDisk;
  // Patches of the running download (ResDownloaderPatch.cpp).
  std::map<std::string, PatchSource> _patchSources;
  std::optional<std::string> _patchKey;
  std::mutex _patchLock;
  // The most the patches could save, weighed against the list's cost.
  std::int64_t _patchMostSaved = 0;
  // Set under _patchLock once the list is known; read without it.
  std::atomic<bool> _patchListReady{false};
  std::optional<PatchList> _patches;
  bool _manifestRewritten = false;
  // Names already in _updates: a name listed twice is fetched once.
  std::unordered_set<std::string> _queuedNames;
  // Entries of the server's manifest that name no file of the release.
  std::vector<RefusedEntry> _refused;
  // Bumped by Clear: a completion of an earlier check is dropped.
  uint64_t _checkGeneration = 0;
};

}  // namespace TarnCore
