// The download worker: one blocking transfer per file on a reused handle.
#include "hotupdate/DownloadThread.h"

#include <cctype>
#include <chrono>
#include <string_view>
#include <exception>
#include <optional>

#include <curl/curl.h>

#include "core/LogUtil.h"
#include "hotupdate/DownloadTransport.h"
#include "hotupdate/ResumedTransfer.h"
#include "hotupdate/ResDownloader.h"
#include "net/CurlTransfer.h"
#include "net/HttpData.h"
#include "net/HTTPRequest.h"
#include "resources/ContentHash.h"
#include "resources/PendingFile.h"
#include "resources/PathUtil.h"

namespace TarnCore {

namespace {

// One file's transfer, as the callbacks see it. The body goes to the
// file's temporary name as it arrives, opened with the first byte of a good
// answer (an error page makes no file), and is hashed on the way.
struct Transfer {
  CURL* easy = nullptr;
  const std::atomic<bool>* stopped = nullptr;
  ResDownloader* parent = nullptr;
  const std::string* name = nullptr;
  std::unique_ptr<PendingFile> file;
  int64_t expected = 0;
  int64_t received = 0;
  bool oversize = false;
  bool badStatus = false;
  bool stalled = false;
  bool saveFailed = false;
  std::optional<ContentHash> hash;
  // Pieces not yet written: the transport hands the body over in pieces of
  // 16 KiB, and a write per piece costs more than the copy into here. The
  // worker's, so that its pages are touched once and not per file.
  std::string* unwritten = nullptr;
  // A resumable transfer writes to the file's kept name from the start and
  // asks for the bytes after offset, the ones an earlier attempt kept.
  bool resumable = false;
  int64_t offset = 0;
  std::string companion;
  std::string sentValidator;
  bool started = false;
  bool rangeMismatch = false;
  // Of the answer being received (reset by each status line).
  std::string etag, lastModified, contentRange;
  // When bytes last moved. The transport's own low-speed check averages
  // over several seconds, so a stall after a burst would run past the limit.
  curl_off_t lastBytes = -1;
  std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
};

// The most body bytes held before they are written.
constexpr size_t kWriteBatch = 256 * 1024;

// Writes bytes to the file, opening it with the first; false (and the
// transfer failed as a save error) when they cannot be stored.
bool Store(Transfer& t, const char* bytes, size_t n) {
  if (!t.file) t.file = t.parent->BeginAssetBundleFile(*t.name);
  if (t.file && t.parent->AppendAssetBundleFile(*t.file, bytes, n)) return true;
  t.saveFailed = true;
  return false;
}

// Writes the pieces held.
bool WriteOut(Transfer& t) {
  if (t.unwritten->empty()) return true;
  const bool written = Store(t, t.unwritten->data(), t.unwritten->size());
  t.unwritten->clear();
  return written;
}

// No byte for this long fails the file.
constexpr auto kStallLimit = std::chrono::seconds(TransferLimits{}.stallSeconds);

bool GoodStatus(long code) { return code == 200 || code == 206; }

bool HeaderIs(std::string_view line, std::string_view name, std::string_view& value) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  value = line.substr(name.size() + 1);
  return true;
}

size_t ReadHeader(char* bytes, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  const std::string_view line(bytes, n);
  std::string_view value;
  if (line.substr(0, 5) == "HTTP/") {
    t.etag.clear();
    t.lastModified.clear();
    t.contentRange.clear();
  } else if (n <= 1024) {
    // Longer lines are none that this reads.
    if (HeaderIs(line, "etag", value))
      t.etag.assign(value);
    else if (HeaderIs(line, "last-modified", value))
      t.lastModified.assign(value);
    else if (HeaderIs(line, "content-range", value))
      t.contentRange.assign(value);
  }
  return n;
}

// The first piece of a good answer: a partial one must go on exactly where
// the kept bytes stop, and a whole one replaces them. The validator is
// stored only when bytes will still be missing after this piece: a body
// that arrives whole in its first piece is never resumed (kept whole, it is
// taken by its hash alone), and most files of an update are such.
bool BeginBody(Transfer& t, long code, size_t piece) {
  t.started = true;
  if (code == 206) {
    if (t.offset == 0 || !ResumedTransfer::RangeFits(t.contentRange, t.offset, t.expected)) {
      t.rangeMismatch = true;
      return false;
    }
  } else if (t.offset > 0) {
    t.file->Restart();
    t.hash->Reset();
    t.received = 0;
    t.offset = 0;
  }
  if (t.resumable) {
    const std::string validator = ResumedTransfer::ValidatorOf(t.etag, t.lastModified);
    if (t.offset + static_cast<int64_t>(piece) < t.expected) {
      if (!validator.empty() && validator != t.sentValidator) ResumedTransfer::WriteValidator(t.companion, validator);
      if (validator.empty() && code == 200) ResumedTransfer::WriteValidator(t.companion, {});
    }
  }
  return true;
}

size_t WriteBody(char* bytes, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  long code = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
  if (!GoodStatus(code)) {
    // An error page is not kept; the status decides the failure.
    t.badStatus = true;
    return 0;
  }
  if (!t.started) {
    try {
      if (!BeginBody(t, code, n)) return 0;
    } catch (const std::exception& error) {
      LogUtil::LogWarning(std::string("save file fail  message : ") + error.what());
      t.saveFailed = true;
      return 0;
    }
  }
  t.received += static_cast<int64_t>(n);
  if (t.received > t.expected) {
    t.oversize = true;
    return 0;
  }
  if (t.hash) t.hash->Update(bytes, n);
  // No exception may cross the transport's C frames: a piece that cannot
  // be stored ends the transfer, which then fails as a save error.
  if (t.unwritten->size() + n > kWriteBatch && !WriteOut(t)) return 0;
  if (n >= kWriteBatch) return Store(t, bytes, n) ? n : 0;
  try {
    if (t.unwritten->capacity() < kWriteBatch) t.unwritten->reserve(kWriteBatch);
    t.unwritten->append(bytes, n);
  } catch (const std::exception&) {
    t.saveFailed = true;
    return 0;
  }
  return n;
}

// Called by the transfer as bytes move and, while it waits, about once a
// second: a stopped worker ends the transfer here, and so does a stall.
int Progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.stopped->load()) return 1;
  const auto now = std::chrono::steady_clock::now();
  if (downloaded != t.lastBytes) {
    t.lastBytes = downloaded;
    t.lastMove = now;
  } else if (now - t.lastMove >= kStallLimit) {
    t.stalled = true;
    return 1;
  }
  return 0;
}

}  // namespace

DownloadThread::DownloadThread(std::shared_ptr<ResDownloader> parent)
    : _parent(std::move(parent)), _baseUrl(_parent->GetBaseUrl()) {}

void DownloadThread::AddTask(const AssetInfo& assetInfo) {
  if (!_sizeDic.emplace(assetInfo.bundleName, Expected{assetInfo.fileSize, assetInfo.hash}).second) return;
  _tasks.push_back(assetInfo.bundleName);
}

void DownloadThread::Start() {
  auto self = shared_from_this();
  _thread = std::thread([self] { self->Run(); });
  // A background thread: nothing waits for it, not even the process's exit.
  _thread.detach();
}

void DownloadThread::Run() {
  CURL* easy = nullptr;
  try {
    easy = CurlTransfer::TakeEasy();
    for (const std::string& name : _tasks) {
      if (_stopped.load()) break;
      auto expected = _sizeDic.find(name);
      if (expected == _sizeDic.end()) continue;
      if (!easy) {
        _parent->ReportFailure(*this, name, "download error: could not create a transfer,download file " + _baseUrl +
                                                   name + " is error");
        continue;
      }
      Fetch(easy, name, expected->second);
    }
  } catch (...) {
    // Nothing escapes a worker thread. Only a report that itself failed
    // (out of memory) gets here.
  }
  CurlTransfer::GiveEasy(easy);
  // The parent keeps this worker in its list until it is cleared; without
  // the parent, a finished worker does not keep it alive.
  _parent.reset();
  _ended.store(true);
}

void DownloadThread::Fetch(void* handle, const std::string& name, const Expected& expected) {
  auto* easy = static_cast<CURL*>(handle);
  // The name on disk stays as listed; the request carries it escaped.
  const std::string url = _baseUrl + HttpData::EscapePath(name);
  std::string why;
  if (!PathUtil::IsSafeRelativePath(name, &why)) {
    _parent->ReportFailure(*this, name,
                           "bundleName \"" + name + "\" is refused (" + why + "); nothing was fetched or stored");
    return;
  }
  std::string failure;
  // A file that checked out, renamed into place only as it is recorded.
  std::unique_ptr<PendingFile> checkedOut;
  std::string companion;
  if (ContentHash::Checks(expected.hash) && expected.fileSize > 0) {
    try {
      checkedOut = FetchPatched(easy, name, expected);
    } catch (const std::exception& error) {
      LogUtil::LogWarning(std::string("the patch of ") + url + " failed (" + error.what() + "); fetching the whole file");
    }
    if (_stopped.load()) return;
  }
  // A partial answer that does not fit the kept bytes drops them, and the
  // file is asked for once more, whole.
  for (int attempt = 0; attempt < 2 && !checkedOut && failure.empty(); ++attempt) {
    try {
      Transfer t;
      t.easy = easy;
      t.stopped = &_stopped;
      t.parent = _parent.get();
      t.name = &name;
      _unwritten.clear();
      t.unwritten = &_unwritten;
      t.expected = expected.fileSize;
      if (ContentHash::Checks(expected.hash)) t.hash.emplace();
      t.resumable = t.hash && expected.fileSize > 0;
      if (t.resumable) {
        t.file = _parent->OpenKeptAssetBundleFile(name, expected.hash);
        if (!t.file) {
          failure = url + " save is error";
          break;
        }
        t.resumable = t.file->temporary() == PendingFile::ResumableName(t.file->target(), expected.hash);
      }
      if (t.resumable) {
        companion = t.companion = PendingFile::CompanionName(t.file->target(), expected.hash);
        if (attempt > 0) t.file->Restart();
        t.offset = ResumedTransfer::HashKeptBytes(*t.file, *t.hash, expected.fileSize);
        t.received = t.offset;
        if (t.offset == expected.fileSize) {
          // Killed after the last byte and before the rename.
          if (t.hash->HexDigest() == expected.hash) {
            checkedOut = std::move(t.file);
            break;
          }
          t.file->Restart();
          t.hash->Reset();
          t.offset = t.received = 0;
        }
        if (t.offset > 0) t.sentValidator = ResumedTransfer::ReadValidator(t.companion);
      }
      char errorText[CURL_ERROR_SIZE];
      ConfigureTransfer(easy, url, TransferLimits{}, errorText);
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteBody);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
      curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &ReadHeader);
      curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
      curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Progress);
      curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
      const std::string range = std::to_string(t.offset) + "-";
      std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
      if (t.offset > 0) {
        curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
        if (!t.sentValidator.empty()) {
          headers.reset(curl_slist_append(nullptr, ("If-Range: " + t.sentValidator).c_str()));
          curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
        }
      }
      const CURLcode result = curl_easy_perform(easy);
      // Also after a cut: the bytes kept for a later attempt are all that arrived.
      if (!t.saveFailed) WriteOut(t);
      // The handle goes on to other files: nothing of this one may stay set.
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
      curl_easy_setopt(easy, CURLOPT_RANGE, nullptr);
      long code = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
      // The bytes that arrived are worth keeping when the transfer was cut
      // rather than wrong.
      auto keepIfCut = [&](bool cut) {
        if (t.resumable && t.file && cut && t.file->size() > 0)
          t.file->Keep();
        else if (t.resumable)
          ResumedTransfer::WriteValidator(t.companion, {});
      };
      if (_stopped.load()) {
        keepIfCut(!t.oversize && !t.saveFailed && !t.rangeMismatch);
        return;
      }
      if (t.rangeMismatch || (t.offset > 0 && code == 416)) {
        LogUtil::Log("the server's answer does not go on from the " + std::to_string(t.offset) + " bytes kept of " +
                     url + " (" + (t.contentRange.empty() ? "status " + std::to_string(code) : t.contentRange) +
                     "); fetching it whole");
        keepIfCut(false);
        continue;
      }
      auto sizeFailure = [&] {
        return url + " size is error : down is " + std::to_string(t.received) + "   server is " +
               std::to_string(expected.fileSize);
      };
      if (t.badStatus || (result == CURLE_OK && !GoodStatus(code))) {
        failure = url + " response is error : httpResponse.StatusCode  " + HTTPRequest::StatusName(code);
        keepIfCut(true);
      } else if (t.oversize) {
        failure = sizeFailure();
        keepIfCut(false);
      } else if (t.saveFailed) {
        failure = url + " save is error";
        keepIfCut(false);
      } else if (t.stalled) {
        failure = "download error: no data arrived for " + std::to_string(TransferLimits{}.stallSeconds) +
                  " s,download file " + url + " is error";
        keepIfCut(true);
      } else if (result != CURLE_OK) {
        failure = std::string("download error: ") + (errorText[0] ? errorText : curl_easy_strerror(result)) +
                  ",download file " + url + " is error";
        keepIfCut(true);
      } else if (t.received != expected.fileSize) {
        failure = sizeFailure();
        keepIfCut(false);
      } else if (std::string digest = t.hash ? t.hash->HexDigest() : expected.hash; digest != expected.hash) {
        failure = url + " hash is error : down is " + digest + "   server is " + expected.hash;
        keepIfCut(false);
      } else {
        if (_stopped.load()) return;
        // An empty file has had no byte to open it.
        if (!t.file) t.file = _parent->BeginAssetBundleFile(name);
        if (t.file)
          checkedOut = std::move(t.file);
        else
          failure = url + " save is error";
      }
    } catch (const std::exception& error) {
      failure = std::string("download error: ") + error.what() + ",download file " + url + " is error";
    }
  }
  if (!checkedOut && failure.empty()) failure = url + " size is error : the server's partial answers do not fit";
  if (checkedOut) {
    checkedOut->StartWriteback();
    _parent->ReportStored(*this, name, *checkedOut, url + " save is error");
    if (!companion.empty()) ResumedTransfer::WriteValidator(companion, {});
  } else
    _parent->ReportFailure(*this, name, failure);
}

}  // namespace TarnCore
