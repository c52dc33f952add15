// ResDownloader: the update check, the start of a download, progress and
// completion (the recording of each file's outcome: ResDownloaderRecord.cpp).
#include "hotupdate/ResDownloader.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include <curl/curl.h>
#include <fmt/format.h>

#include "core/InstanceManager.h"
#include "core/LogUtil.h"
#include "hotupdate/DownloadThread.h"
#include "hotupdate/DownloadTransport.h"
#include "hotupdate/LaunchRecord.h"
#include "hotupdate/RecordLimits.h"
#include "hotupdate/RefusedEntries.h"
#include "hotupdate/UpdateAnalytics.h"
#include "hotupdate/UpdateSwitches.h"
#include "hotupdate/UrlManager.h"
#include "net/CurlTransfer.h"
#include "net/HTTPRequest.h"
#include "net/HttpData.h"
#include "resources/AssetBundleManager.h"
#include "resources/PathConst.h"
#include "resources/PathUtil.h"
#include "resources/PendingFile.h"
#include "resources/ReleaseIdentity.h"
#include "resources/ReleaseSignature.h"
#include "resources/ResourceLoad.h"

namespace TarnCore {

namespace {

using Clock = std::chrono::steady_clock;

// 16 << 20 is 16,777,216 bytes, the most text SimpleHttp gathers in memory.
constexpr size_t kSimpleHttpMaxBytes = 16 << 20;

int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Only logs. The callers catch the exception, call this and return false or null, so a disk error
// does not escape into the thread that delivers the bytes.
void SaveFailed(const std::exception& error) {
  LogUtil::LogWarning(std::string("save file fail  message : ") + error.what());
}

// A build that carries the publisher's key checks which release a record
// belongs to (resources/ReleaseIdentity.h).
bool SignedBuild() {
  const auto& key = InstanceManager::Url()->serverConfig().releaseKey;
  return key && !key->empty();
}

// Sizes come from the server's manifest, so their sum may not fit. Overflow needs two operands of
// the same sign, hence the sign of b alone picks the end: INT64_MAX + 1 stays INT64_MAX.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b < 0 ? INT64_MIN : INT64_MAX;
  return sum;
}

}  // namespace

ResDownloader::ResDownloader() = default;

ResDownloader::~ResDownloader() {
  for (auto& worker : _threadList) worker->Dispose();
}

// ---- Check ------------------------------------------------------------------

void ResDownloader::SetCheckHandler(UpdateCheckCall checkHandler) { _checkHandler = std::move(checkHandler); }

// Brings the object back to the state before a check. The last version record and the check
// handler are kept.
void ResDownloader::Clear() {
  std::lock_guard lock(_downloadListLock);
  _isDownError = false;
  _resBaseUrl.clear();
  _updates.clear();
  _waits.clear();
  _downloadList.clear();
  _downloadFailList.clear();
  _SaveFailList.clear();
  _totalUpdateSize = 0;
  for (auto& worker : _threadList) worker->Dispose();
  _threadList.clear();
  _finished.store(0);
  _receivedBytes.store(0);
  _expected = 0;
  _queuedNames.clear();
  _refused.clear();
  // Requests still under way carry the old number; their answers are dropped in Request's
  // completion instead of being mixed into the next check.
  ++_checkGeneration;
}

std::string ResDownloader::GetUpdateNotice() const {
  return _hasRemoteAppInfo ? _remoteAppInfo.updateNotice : std::string("update");
}

// Every outcome of a check is reported through here. The handler is copied first, so one that sets
// another handler while it runs does not destroy itself.
void ResDownloader::Finish(UpdateMode mode, const std::string& error) {
  if (auto handler = _checkHandler) handler(mode, error);
}

// Picks the size and time limits by the step that will read the answer: the version record's for
// ParseCheckUpdateMode, the manifest's for the other step. The answer reaches the step by way of
// Answered, which checks the signature first where a key is set.
void ResDownloader::StartRequest(const std::string& url, const std::string* candidate, Step step) {
  const RecordLimits& limits = RecordLimits::Current();
  const bool versionRecord = step == &ResDownloader::ParseCheckUpdateMode;
  Request(url, candidate, versionRecord ? limits.versionRecordBytes : limits.manifestBytes,
          versionRecord ? limits.versionRecordMs : limits.manifestMs,
          [step](ResDownloader& self, const HTTPResponse& response) { self.Answered(response, step); });
}

void ResDownloader::Request(const std::string& url, const std::string* candidate, int64_t maxBytes, int32_t totalMs,
                            std::function<void(ResDownloader&, const HTTPResponse&)> completion) {
  auto data = std::make_shared<HttpData>(url);
  data->maxBodyBytes = maxBytes;
  data->totalTimeout = totalMs;
  if (candidate) data->AddCandidateUrl(*candidate);
  data->method("GET");
  data->retryCount(1);
  // The request must not keep the downloader alive: an answer that comes after its release finds
  // the weak reference expired and is ignored.
  std::weak_ptr<ResDownloader> weak = weak_from_this();
  const uint64_t generation = _checkGeneration;
  auto request = std::make_shared<HTTPRequest>(
      data, [weak, generation, completion = std::move(completion)](const HTTPResponse& response) {
        auto self = weak.lock();
        if (!self || self->_checkGeneration != generation) return;  // cleared: another check owns the handler
        // An exception thrown by a step ends the check with an error here, so the launcher still
        // hears an outcome.
        try {
          completion(*self, response);
        } catch (const std::exception& error) {
          self->Finish(UpdateMode::None, std::string("error: ") + error.what());
        }
      });
  request->Start();
}

// Stands between a request and its step. Without a key the step runs at once; so it does for a
// failed answer, since there is nothing to verify and the step reports the error itself.
void ResDownloader::Answered(const HTTPResponse& response, Step step) {
  const auto& key = InstanceManager::Url()->serverConfig().releaseKey;
  if (!key || key->empty() || response.Failed()) return (this->*step)(response);
  // A build that carries the publisher's key takes the file only with the
  // signature of its exact bytes, fetched from beside the URL that answered.
  auto answer = std::make_shared<HTTPResponse>(response);
  const std::string signatureUrl = response.Url() + ReleaseSignature::kSuffix;
  const RecordLimits& limits = RecordLimits::Current();
  // The signature arrives after this call has returned, so the completion owns all it needs: a
  // copy of the answer, of the key and of the URL. No second URL is given, as a signature from
  // another place might belong to other bytes.
  Request(signatureUrl, nullptr, limits.signatureBytes, limits.signatureMs,
          [answer, step, key = *key, signatureUrl](ResDownloader& self, const HTTPResponse& sig) {
    const std::string& url = answer->Url();
    if (sig.Failed()) {
      std::string why = *sig.Error();
      // Drops the 7 characters of "error: " from the inner message, since the text built below
      // starts with the same word.
      if (why.rfind("error: ", 0) == 0) why.erase(0, 7);
      return self.Finish(UpdateMode::None,
                         fmt::format("error: the signature of {} is missing ({}: {})", url, signatureUrl, why));
    }
    // The signature covers bytes, not decoded text, so the raw body is preferred and the text
    // serves only when the response holds no raw data.
    auto bytes = [](const HTTPResponse& r) -> std::string_view {
      if (!r.data) return r.GetResponseText();
      return {reinterpret_cast<const char*>(r.data->data()), r.data->size()};
    };
    std::string why;
    // The step parses the answer only after this has passed; a refused file never reaches the JSON
    // code.
    if (!ReleaseSignature::Verify(key, bytes(*answer), bytes(sig), &why))
      return self.Finish(UpdateMode::None, fmt::format("error: the signature of {} is refused: {}", url, why));
    (self.*step)(*answer);
  });
}

// Starts the chain of a check: the version record goes to ParseCheckUpdateMode, which either
// finishes or calls CheckUpdateItems for the manifest, which ParseCheckUpdateItems compares with
// the local one. Nothing is downloaded yet; StartUpdateRes does that from the lists the check
// leaves behind.
void ResDownloader::CheckUpdateMode() {
  // The completions find this object through a weak reference.
  if (weak_from_this().expired())
    throw std::logic_error("ResDownloader::CheckUpdateMode: the downloader must be owned by a std::shared_ptr");
  if (!UpdateSwitches::EnableUpdate()) {
    Finish(UpdateMode::None, "");
    return;
  }
  UrlManager* urls = InstanceManager::Url();
  const std::string url = urls->GetUpdateUrl(false) + PathConst::APP_INFO_FILE_NAME;
  const std::string candidate = urls->GetUpdateUrl(true) + PathConst::APP_INFO_FILE_NAME;
  CommitUpdateEvent("AnalysisTypeGameResCompareBegin", {{"AnalysisParamResCompareUrl", url}});
  StartRequest(url, &candidate, &ResDownloader::ParseCheckUpdateMode);
}

// Tests go from the transport to the content: size, failure, form, identity, and only then the
// comparison with what is installed. _remoteAppInfo is replaced only after all of them have
// passed, so a bad answer leaves the previous record in place.
void ResDownloader::ParseCheckUpdateMode(const HTTPResponse& httpResponse) {
  if (httpResponse.TooLarge()) {
    Finish(UpdateMode::None, fmt::format("error: {} is not a version record: it is larger than {} bytes",
                                         httpResponse.Url(), RecordLimits::Current().versionRecordBytes));
    return;
  }
  if (httpResponse.Failed()) {
    Finish(UpdateMode::None, *httpResponse.Error());
    return;
  }
  std::string why;
  auto remote = AppInfo::FromServerJson(httpResponse.GetResponseText(), &why);
  if (!remote) {
    Finish(UpdateMode::None, fmt::format("error: {} is not a version record: {}", httpResponse.Url(), why));
    return;
  }
  auto local = ResourceLoad::GetLocalAppInfo();
  // A valid signature proves who signed the record, not that it is meant for this client. The game
  // key, the update version and the recorded release version are therefore checked too.
  if (SignedBuild() && !ReleaseIdentity::Accepts(*remote, InstanceManager::Url()->GetGameKey(),
                                                 InstanceManager::Url()->GetUpdateVersion(), local->releaseVersion,
                                                 &why)) {
    Finish(UpdateMode::None, fmt::format("error: the signature of {} is refused: {}", httpResponse.Url(), why));
    return;
  }
  _remoteAppInfo = std::move(*remote);
  _hasRemoteAppInfo = true;
  // Two local totals matter when entries were deferred. Say assetTotalHash is A and the installed
  // total B. An offer of B goes on to the manifest, so that deferred entries can be looked at
  // again; an offer of A goes on too, because the files are B's. Only when both equal the offer is
  // there nothing to do.
  const std::string& offered = _remoteAppInfo.assetTotalHash;
  if (_remoteAppInfo.appVersion != local->appVersion) {
    // Tested before any total: with another app version the resources are not compared at all.
    Finish(UpdateMode::UpdateApp, "");
  } else if (offered == local->assetTotalHash && offered == InstalledTotal(*local)) {
    Finish(UpdateMode::None, "");
  } else if (offered != InstalledTotal(*local) && LaunchRecord::Load(ResourceLoad::GetUpdateResPath()).IsBad(offered)) {
    // This device rolled that release back: what is installed launches.
    LogUtil::LogWarning("the server offers " + ShortTotal(offered) +
                        ", a release that failed its launch on this device; it is not fetched again");
    // Kept for the run's report, as the check itself ends like one that found nothing new.
    SkippedBadTotal() = offered;
    Finish(UpdateMode::None, "");
  } else {
    const std::string& answered = httpResponse.Url();
    // Cuts the file name off the URL that answered, so the manifest is fetched from the same place
    // as the version record, even when that was the candidate URL.
    _resBaseUrl = answered.substr(0, answered.find(PathConst::APP_INFO_FILE_NAME));
    CheckUpdateItems();
  }
}

void ResDownloader::CheckUpdateItems() {
  StartRequest(_resBaseUrl + PathConst::ASSET_INFO_FILE_NAME, nullptr, &ResDownloader::ParseCheckUpdateItems);
}

void ResDownloader::ParseCheckUpdateItems(const HTTPResponse& httpResponse) {
  if (httpResponse.TooLarge()) {
    Finish(UpdateMode::None, fmt::format("error: {} is not a manifest: it is larger than {} bytes", httpResponse.Url(),
                                         RecordLimits::Current().manifestBytes));
    return;
  }
  if (httpResponse.Failed()) {
    Finish(UpdateMode::None, *httpResponse.Error());
    return;
  }
  const auto parseStart = Clock::now();
  // The server's manifest is parsed on a helper thread while this one reads
  // the local manifest: the two are independent, and on a release of tens
  // of thousands of entries each takes tens of milliseconds of a frame.
  std::string why;
  std::optional<AssetTotalInfo> remote;
  std::string remoteTotal;
  const bool signedBuild = SignedBuild();
  std::exception_ptr parseFailure;
  // The thread works on locals of this function by reference, so it must be joined on every way
  // out. An exception leaving the thread's function would end the process; it is stored and
  // rethrown on this thread after the join.
  std::thread parser([&] {
    try {
      remote = AssetTotalInfo::FromServerJson(httpResponse.GetResponseText(), &why);
      // The total is computed here as well, to keep that work off the calling thread; unsigned
      // builds never read it.
      if (remote && signedBuild) remoteTotal = ReleaseIdentity::TotalHash(*remote);
    } catch (...) {
      parseFailure = std::current_exception();
    }
  });
  AssetTotalInfo local;
  try {
    local = AssetBundleManager::GetLocalAssetInfo();
  } catch (...) {
    // Destroying a std::thread that is still joinable calls std::terminate, so the join comes
    // before the exception travels on.
    parser.join();
    throw;
  }
  // Only after this join may remote, why, remoteTotal and parseFailure be read.
  parser.join();
  if (parseFailure) std::rethrow_exception(parseFailure);
  if (!remote) {
    Finish(UpdateMode::None, fmt::format("error: {} is not a manifest: {}", httpResponse.Url(), why));
    return;
  }
  // Signed apart, the two records could come from different releases.
  if (signedBuild && remoteTotal != _remoteAppInfo.assetTotalHash) {
    Finish(UpdateMode::None, fmt::format("error: the signature of {} is refused: its entries do not make the total "
                                         "hash of the version record",
                                         httpResponse.Url()));
    return;
  }
  LogUtil::Log("parse " + std::to_string(MillisecondsSince(parseStart)));
  const int curLevel = ResourceLoad::GetLocalAppInfo()->curLevel;

  {
    std::lock_guard lock(_downloadListLock);  // a worker not yet stopped may still be recording
    _remote = std::move(*remote);
    // Must come before the comparisons: an entry taken out here cannot be queued as a normal
    // fetch, nor does its size count in _totalUpdateSize.
    _refused = TakeRefusedEntries(_remote);
    _local = std::move(local);
    const auto compareStart = Clock::now();
    CheckUpdateList(_local.allAssetBundles, _remote.allAssetBundles, curLevel);
    CheckUpdateList(_local.allLuaAsset, _remote.allLuaAsset, curLevel);
    CheckUpdateList(_local.needReleaseAsset, _remote.needReleaseAsset, curLevel);
    CheckUpdateList(_local.configAsset, _remote.configAsset, curLevel);
    // Last in the list, never requested: StartUpdateRes fails each at once.
    for (const RefusedEntry& refused : _refused) _updates.push_back(refused.entry);
    LogUtil::Log("CheckUpdateList " + std::to_string(MillisecondsSince(compareStart)));
  }
  // Reported even when _updates stayed empty, for example when all that changed is deferred to a
  // higher level.
  Finish(UpdateMode::UpdateRes, "");
}

// Sorts one remote list against its local one. An entry with the same name and hash is left alone;
// any other is deferred when its level is above curLevel, else queued. With curLevel 2, a changed
// entry of level 3 goes to _waits and one of level 2 to _updates. Local entries the server no
// longer lists are removed at the end.
void ResDownloader::CheckUpdateList(std::vector<AssetInfo>& localList, const std::vector<AssetInfo>& remoteList,
                                    int curLevel) {
  // The keys are views into the names held by localList, so that list must not change until the
  // last lookup is done.
  std::unordered_map<std::string_view, size_t> position;
  position.reserve(localList.size());
  for (size_t i = 0; i < localList.size(); ++i) position.emplace(localList[i].bundleName, i);
  for (const AssetInfo& remote : remoteList) {
    bool current = false;
    if (auto found = position.find(remote.bundleName); found != position.end()) {
      current = localList[found->second].hash == remote.hash;
      // What remains in the map after the loop is exactly what no remote entry named. A deferred
      // entry is taken out too, so its older local version stays listed.
      position.erase(found);
    }
    if (current) continue;
    if (remote.level > curLevel) {
      _waits.push_back(remote);
    } else if (!_queuedNames.insert(remote.bundleName).second) {
      // _queuedNames is shared by the four lists, so a name repeated in another list is caught as
      // well. A second fetch would write the same target file and count its size twice.
      LogUtil::LogWarning(fmt::format("{} is listed twice by the server; it is fetched once", remote.bundleName));
    } else {
      _updates.push_back(remote);
      _totalUpdateSize = SaturatingAdd(_totalUpdateSize, remote.fileSize);
    }
  }
  std::vector<size_t> gone;
  gone.reserve(position.size());
  for (const auto& [name, at] : position) gone.push_back(at);
  // Erased from the highest index down, since each erase shifts what follows. For indexes 1 and 3,
  // erasing 3 first leaves 1 valid; erasing 1 first would move the other entry to 2.
  std::sort(gone.begin(), gone.end(), std::greater<>());
  for (size_t at : gone) localList.erase(localList.begin() + static_cast<std::ptrdiff_t>(at));
}

// ---- Download -----------------------------------------------------------------

void ResDownloader::StartRecording() {
  {
    std::lock_guard lock(_downloadListLock);
    // TargetPathOf builds every path from this value and throws while it is empty, so it is set
    // before any file can be begun.
    _localUpdatePath = ResourceLoad::GetUpdateResPath();
  }
  CommitUpdateEvent("AnalysisTypeGameResDownloadBegin", {{"AnalysisParamResDownloadUrl", _resBaseUrl}});
  ResourceLoad::MakePath();
  // A client killed while it wrote a file left the temporary name behind,
  // and nothing else would ever delete it; only the bytes of a file this
  // update still fetches stay, for its transfer to go on from them.
  std::set<std::string> resumable;
  {
    std::lock_guard lock(_downloadListLock);
    resumable = ResumableLocked();
    // Room for every entry the download may add, taken now on this thread:
    // grown from the workers, each list would be copied over and over into
    // memory of theirs that the process keeps.
    _localIndex = std::make_unique<ManifestIndex>(_local);
    std::map<std::vector<AssetInfo>*, size_t> added;
    for (const AssetInfo& entry : _updates)
      if (auto* list = _local.ListFor(entry.bundleName); list && !_localIndex->Position(_local, entry.bundleName))
        ++added[list];
    for (auto& [list, count] : added) list->reserve(list->size() + count);
    SnapshotPatchSourcesLocked();
  }
  std::set<std::string> found;
  // Runs before any worker is started; later it could delete the temporary file of a running
  // transfer. The disk is walked without holding the lock.
  if (size_t removed = PendingFile::RemoveLeftovers(ResourceLoad::GetUpdateResPath(), resumable, &found))
    LogUtil::Log(fmt::format("removed {} unfinished files of an interrupted update", removed));
  std::lock_guard lock(_downloadListLock);
  _keptOnDisk = std::move(found);
  _expected = _updates.size();
  _finished.store(_downloadList.size());
  _remoteIndex = std::make_unique<ManifestIndex>(_remote);
  _manifestRewritten = false;
  // Keeping the installed release comes before the first new file is written, as a rollback needs
  // that copy.
  if (!_updates.empty() && !KeepInstalledLocked()) {
    // Without a way back the installed release stays as it is: every entry
    // ends failed, and the launcher offers a retry.
    for (const AssetInfo& entry : _updates) _downloadList.push_back(entry.bundleName);
    // Counts every entry as ended, so IsDownloadComplete turns true and StartUpdateRes returns
    // without starting a worker.
    _finished.store(_downloadList.size());
    return;
  }
  // The refused entries fail now: nothing is ever requested for them.
  for (const RefusedEntry& refused : _refused) RecordLocked(refused.entry.bundleName, false, refused.failure);
}

// Splits the entries among workers in list order. StartRecording has to come first: it sets the
// target directory, the indexes and the counters the workers rely on.
void ResDownloader::StartUpdateRes() {
  StartRecording();
  std::vector<std::shared_ptr<DownloadThread>> started;
  {
    std::lock_guard lock(_downloadListLock);
    // Every entry ended already: nothing could be kept, or all were refused.
    if (_downloadList.size() >= _updates.size()) return;
    // The refused entries are the tail of _updates, so the first `fetched` ones are those to
    // request. The min keeps the unsigned subtraction from wrapping below zero.
    const size_t fetched = _updates.size() - std::min(_refused.size(), _updates.size());
    // Half the entries per worker, at least one, so that i % chunk never divides by zero. 10
    // entries give two workers with 5 each; 5 give a chunk of 2 and three workers with 2, 2 and 1.
    const size_t chunk = std::max<size_t>(1, fetched / 2);
    for (size_t i = 0; i < fetched; ++i) {
      if (i % chunk == 0) _threadList.push_back(std::make_shared<DownloadThread>(shared_from_this()));
      _threadList.back()->AddTask(_updates[i]);
    }
    // The copy lets the workers start after the lock is released, and keeps them alive should
    // DisposeThread clear the list meanwhile.
    started = _threadList;
  }
  for (auto& worker : started) worker->Start();
}

int ResDownloader::GetProgress() const {
  if (_updates.empty()) return 0;
  // Multiplied before the division, which rounds down: 3 of 8 gives 300 / 8 = 37. So 100 appears
  // only once all entries have ended.
  return static_cast<int>(_finished.load() * 100 / _updates.size());
}

// Complete means ended, not succeeded: failed entries count too, so IsDownloadError must be asked
// as well. With nothing to fetch this is true while GetProgress gives 0.
bool ResDownloader::IsDownloadComplete() const { return _finished.load() == _updates.size(); }

bool ResDownloader::IsDownloadError() const {
  std::lock_guard lock(_downloadListLock);
  return _isDownError;
}

// Returns a copy made under the lock, so the caller can read it while workers still record
// failures.
std::vector<std::string> ResDownloader::GetDownloadError() const {
  std::lock_guard lock(_downloadListLock);
  return _downloadFailList;
}

std::vector<std::string> ResDownloader::GetSaveError() const {
  std::lock_guard lock(_downloadListLock);
  return _SaveFailList;
}

// Records the release once its download has ended. After any error it writes nothing, so the next
// check still sees the old totals and offers the update again.
void ResDownloader::WriteToLocal() {
  bool deferred = false;
  {
    std::lock_guard lock(_downloadListLock);
    if (_isDownError) return;
    deferred = !_waits.empty();
  }
  auto local = ResourceLoad::GetLocalAppInfo();
  // A signed release installed whole is the lowest one the client takes
  // from now on.
  const bool newVersion = SignedBuild() && !deferred && _remoteAppInfo.releaseVersion &&
                          local->releaseVersion != _remoteAppInfo.releaseVersion;
  if (local->assetTotalHash == _remoteAppInfo.assetTotalHash &&
      InstalledTotal(*local) == _remoteAppInfo.assetTotalHash && !newVersion)
    return;
  // With entries deferred the installed files are the server's all the
  // same: recorded, so that a later check compares the release that runs.
  local->contentTotalHash = _remoteAppInfo.assetTotalHash;
  if (deferred) {
    // Traced: with A installed and B downloaded in part, assetTotalHash stays A and
    // contentTotalHash becomes B. If the server went back to A, both would be A, and the second is
    // cleared because InstalledTotal falls back to the first.
    if (local->assetTotalHash == local->contentTotalHash) local->contentTotalHash.clear();
  } else {
    // Nothing was deferred, so the release is whole and one total describes it.
    local->assetTotalHash = _remoteAppInfo.assetTotalHash;
    local->contentTotalHash.clear();
  }
  if (newVersion) local->releaseVersion = _remoteAppInfo.releaseVersion;
  if (!ResourceLoad::SaveLocalAppInfo(*local)) {
    std::lock_guard lock(_downloadListLock);
    // An unsaved record counts as a failed update, so IsDownloadError reports it to the launcher.
    _isDownError = true;
  }
}

// Stores a file whose bytes are all in memory, through the same three steps a streamed transfer
// uses. A failure in the first two returns before the commit.
bool ResDownloader::SaveAssetBundleFile(std::span<const uint8_t> data, const std::string& assetBundleName) {
  auto file = BeginAssetBundleFile(assetBundleName);
  if (!file || !AppendAssetBundleFile(*file, data.data(), data.size())) return false;
  file->StartWriteback();
  return CommitAssetBundleFile(*file);
}

std::string ResDownloader::TargetPathOf(const std::string& assetBundleName) const {
  std::string dir;
  {
    std::lock_guard lock(_downloadListLock);
    dir = _localUpdatePath;
  }
  std::string why;
  // The name comes from the server's manifest, so it is checked before it is joined to the
  // directory. The exceptions thrown here become a logged null in BeginAssetBundleFile.
  if (!PathUtil::IsSafeRelativePath(assetBundleName, &why))
    throw std::runtime_error("\"" + assetBundleName + "\" is not a safe relative path: " + why);
  if (dir.empty()) throw std::runtime_error("no download was started");
  return dir + "/" + assetBundleName;
}

std::unique_ptr<PendingFile> ResDownloader::BeginAssetBundleFile(const std::string& assetBundleName) {
  try {
    return std::make_unique<PendingFile>(TargetPathOf(assetBundleName));
  } catch (const std::exception& error) {
    SaveFailed(error);
    return nullptr;
  }
}

bool ResDownloader::AppendAssetBundleFile(PendingFile& file, const void* data, size_t size) {
  try {
    file.Write(data, size);
    // Added only after the write succeeded. Relaxed order is enough for a plain counter that no
    // other data depends on.
    _receivedBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
    return true;
  } catch (const std::exception& error) {
    SaveFailed(error);
    return false;
  }
}

bool ResDownloader::CommitAssetBundleFile(PendingFile& file) {
  try {
    return file.Commit(false);
  } catch (const std::exception& error) {
    SaveFailed(error);
    return false;
  }
}

// Only empties the worker list; the recorded outcomes stay readable until Clear.
void ResDownloader::DisposeThread() {
  std::lock_guard lock(_downloadListLock);
  for (auto& worker : _threadList) worker->Dispose();
  _threadList.clear();
}

void ResDownloader::Dispose() { DisposeThread(); }

// ---- SimpleHttp ---------------------------------------------------------------------

std::string ResDownloader::SimpleHttp(const std::string& url) {
  struct Body {
    std::string text;
    bool tooLarge = false;
  } body;
  // Nothing between this and GiveEasy throws on purpose: the errors are gathered first and thrown
  // after the handle has been given back.
  CURL* easy = CurlTransfer::TakeEasy();
  if (!easy) throw std::runtime_error("could not create a transfer for " + url);
  char errorText[CURL_ERROR_SIZE];
  ConfigureTransfer(easy, url, TransferLimits{10000, 10, 1024}, errorText);
  // The plus turns the lambda into a plain function pointer, which the variadic curl_easy_setopt
  // needs.
  auto write = +[](char* bytes, size_t size, size_t count, void* user) -> size_t {
    auto& b = *static_cast<Body*>(user);
    // Checked before the append, so the text never grows past the limit. Returning 0 for a
    // non-empty block makes curl abort the transfer.
    if (b.text.size() + size * count > kSimpleHttpMaxBytes) {
      b.tooLarge = true;
      return 0;
    }
    try {
      b.text.append(bytes, size * count);
    } catch (const std::exception&) {
      return 0;  // nothing crosses the transport's C frames
    }
    return size * count;
  };
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  CURLcode result = curl_easy_perform(easy);
  long code = 0;
  // Read while the handle is still held; after GiveEasy it may no longer be used here.
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  CurlTransfer::GiveEasy(easy);
  // Tested before the result, because the abort also shows up as a curl error, whose text would
  // hide the real cause.
  if (body.tooLarge) throw std::runtime_error(fmt::format("{} answered more than {} bytes", url, kSimpleHttpMaxBytes));
  if (result != CURLE_OK)
    throw std::runtime_error(url + ": " + (errorText[0] ? errorText : curl_easy_strerror(result)));
  // Only 200 is taken as an answer; even another success code such as 204 throws.
  if (code != 200) throw std::runtime_error(url + ": StatusCode : " + HTTPRequest::StatusName(code));
  return std::move(body.text);
}

}  // namespace TarnCore
