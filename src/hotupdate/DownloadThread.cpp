// The download worker: two transfers at once on one multi handle, their
// files reported in order.
#include "hotupdate/DownloadThread.h"

#include <array>
#include <cctype>
#include <chrono>
#include <deque>
#include <exception>
#include <optional>
#include <string_view>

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
  // slot's, so that its pages are touched once and not per file.
  std::string* unwritten = nullptr;
  // A resumable transfer writes to the file's kept name from the start and
  // asks for the bytes after offset, the ones an earlier attempt kept.
  bool resumable = false;
  int64_t offset = 0;
  std::string companion;
  std::string sentValidator;
  // The answer's validator, and whether the companion file may be on disk
  // (the file's, kept from one attempt to the next).
  std::string validator;
  bool* companionOnDisk = nullptr;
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

// Stores the answer's validator beside the kept bytes, unless it is there.
void StoreValidator(Transfer& t) {
  if (t.validator.empty() || (*t.companionOnDisk && t.validator == t.sentValidator)) return;
  *t.companionOnDisk = true;
  ResumedTransfer::WriteValidator(t.companion, t.validator);
  t.sentValidator = t.validator;
}

void DropValidator(Transfer& t) {
  if (!*t.companionOnDisk) return;
  ResumedTransfer::WriteValidator(t.companion, {});
  *t.companionOnDisk = false;
}

// Bytes still to come from which the validator is stored as the answer
// begins. Of a shorter rest it is stored only when the transfer is cut: a
// kill before then loses only the If-Range of the next attempt, whose
// result the hash checks all the same, and a file and a removal per body
// is what most files of an update would otherwise cost.
constexpr int64_t kValidatorAtOnce = 1024 * 1024;

// The first piece of a good answer: a partial one must go on exactly where
// the kept bytes stop, and a whole one replaces them.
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
    t.validator = ResumedTransfer::ValidatorOf(t.etag, t.lastModified);
    // One stored for other bytes would be sent with these.
    if (t.validator.empty() && code == 200) DropValidator(t);
    if (t.expected - (t.offset + static_cast<int64_t>(piece)) >= kValidatorAtOnce) StoreValidator(t);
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

struct DownloadThread::Slot {
  CURL* easy = nullptr;
  std::string unwritten;
  bool busy = false;
  bool added = false;  // to the multi handle
};

// One file of the worker: Begin makes it from a patch or prepares its first
// request; End takes each request's result and may prepare one more (the
// whole file, after a partial answer that did not fit); Report records the
// outcome once every file before it has been.
class DownloadThread::FileFetch {
 public:
  FileFetch(DownloadThread& worker, Slot& slot, const std::string& name, const Expected& expected)
      : _worker(worker), _slot(slot), _name(name), _expected(expected), _url(worker._baseUrl + HttpData::EscapePath(name)) {}

  // True when a request is ready on the slot's handle; false when the file
  // ended without one.
  bool Begin();
  // The request ended with result; true when another is ready.
  bool End(CURLcode result);
  void Report();
  bool ended() const { return _ended; }
  Slot& slot() { return _slot; }

 private:
  // One request's set-up: true when it is ready on the slot's handle.
  bool Prepare();
  bool Finish() {
    _ended = true;
    return false;
  }
  // A stopped worker reports nothing.
  bool Abandon() {
    _silent = true;
    return Finish();
  }

  DownloadThread& _worker;
  Slot& _slot;
  const std::string& _name;
  const Expected& _expected;
  const std::string _url;
  int _attempt = 0;
  // The callbacks hold its address while the request runs.
  std::unique_ptr<Transfer> _t;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> _headers{nullptr, &curl_slist_free_all};
  char _errorText[CURL_ERROR_SIZE] = {};
  // A file that checked out, renamed into place only as it is recorded.
  std::unique_ptr<PendingFile> _checkedOut;
  std::string _failure;
  bool _companionOnDisk = false;
  bool _ended = false;
  bool _silent = false;
};

bool DownloadThread::FileFetch::Begin() {
  std::string why;
  if (!PathUtil::IsSafeRelativePath(_name, &why)) {
    _failure = "bundleName \"" + _name + "\" is refused (" + why + "); nothing was fetched or stored";
    return Finish();
  }
  if (ContentHash::Checks(_expected.hash) && _expected.fileSize > 0) {
    try {
      _checkedOut = _worker.FetchPatched(_slot.easy, _name, _expected);
    } catch (const std::exception& error) {
      LogUtil::LogWarning(std::string("the patch of ") + _url + " failed (" + error.what() + "); fetching the whole file");
    }
    if (_worker._stopped.load()) return Abandon();
    if (_checkedOut) return Finish();
  }
  return Prepare();
}

bool DownloadThread::FileFetch::Prepare() {
  try {
    _t = std::make_unique<Transfer>();
    Transfer& t = *_t;
    t.easy = _slot.easy;
    t.stopped = &_worker._stopped;
    t.parent = _worker._parent.get();
    t.name = &_name;
    t.companionOnDisk = &_companionOnDisk;
    _slot.unwritten.clear();
    t.unwritten = &_slot.unwritten;
    t.expected = _expected.fileSize;
    if (ContentHash::Checks(_expected.hash)) t.hash.emplace();
    t.resumable = t.hash && _expected.fileSize > 0;
    if (t.resumable) {
      t.file = t.parent->OpenKeptAssetBundleFile(_name, _expected.hash);
      if (!t.file) {
        _failure = _url + " save is error";
        return Finish();
      }
      t.resumable = t.file->temporary() == PendingFile::ResumableName(t.file->target(), _expected.hash);
    }
    if (t.resumable) {
      t.companion = PendingFile::CompanionName(t.file->target(), _expected.hash);
      if (_attempt == 0)
        _companionOnDisk = _worker._keptOnDisk.count(t.companion) > 0;
      else
        t.file->Restart();
      t.offset = ResumedTransfer::HashKeptBytes(*t.file, *t.hash, _expected.fileSize);
      t.received = t.offset;
      if (t.offset == _expected.fileSize) {
        // Killed after the last byte and before the rename.
        if (t.hash->HexDigest() == _expected.hash) {
          _checkedOut = std::move(t.file);
          return Finish();
        }
        t.file->Restart();
        t.hash->Reset();
        t.offset = t.received = 0;
      }
      if (t.offset > 0 && _companionOnDisk) t.sentValidator = ResumedTransfer::ReadValidator(t.companion);
    }
    CURL* easy = _slot.easy;
    ConfigureTransfer(easy, _url, TransferLimits{}, _errorText);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &ReadHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    if (t.offset > 0) {
      curl_easy_setopt(easy, CURLOPT_RANGE, (std::to_string(t.offset) + "-").c_str());
      if (!t.sentValidator.empty()) {
        _headers.reset(curl_slist_append(nullptr, ("If-Range: " + t.sentValidator).c_str()));
        if (!_headers) throw std::bad_alloc();
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, _headers.get());
      }
    }
    return true;
  } catch (const std::exception& error) {
    _failure = std::string("download error: ") + error.what() + ",download file " + _url + " is error";
    return Finish();
  }
}

bool DownloadThread::FileFetch::End(CURLcode result) {
  Transfer& t = *_t;
  CURL* easy = _slot.easy;
  try {
    // Also after a cut: the bytes kept for a later attempt are all that arrived.
    if (!t.saveFailed) WriteOut(t);
    // The handle goes on to other files: nothing of this one may stay set.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_RANGE, nullptr);
    _headers.reset();
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    // The bytes that arrived are worth keeping when the transfer was cut
    // rather than wrong.
    auto keepIfCut = [&](bool cut) {
      if (t.resumable && t.file && cut && t.file->size() > 0) {
        t.file->Keep();
        StoreValidator(t);
      } else if (t.resumable) {
        DropValidator(t);
      }
    };
    if (_worker._stopped.load()) {
      keepIfCut(!t.oversize && !t.saveFailed && !t.rangeMismatch);
      return Abandon();
    }
    if (t.rangeMismatch || (t.offset > 0 && code == 416)) {
      LogUtil::Log("the server's answer does not go on from the " + std::to_string(t.offset) + " bytes kept of " +
                   _url + " (" + (t.contentRange.empty() ? "status " + std::to_string(code) : t.contentRange) +
                   "); fetching it whole");
      keepIfCut(false);
      if (++_attempt < 2) return Prepare();
      _failure = _url + " size is error : the server's partial answers do not fit";
      return Finish();
    }
    auto sizeFailure = [&] {
      return _url + " size is error : down is " + std::to_string(t.received) + "   server is " +
             std::to_string(_expected.fileSize);
    };
    if (t.badStatus || (result == CURLE_OK && !GoodStatus(code))) {
      _failure = _url + " response is error : httpResponse.StatusCode  " + HTTPRequest::StatusName(code);
      keepIfCut(true);
    } else if (t.oversize) {
      _failure = sizeFailure();
      keepIfCut(false);
    } else if (t.saveFailed) {
      _failure = _url + " save is error";
      keepIfCut(false);
    } else if (t.stalled) {
      _failure = "download error: no data arrived for " + std::to_string(TransferLimits{}.stallSeconds) +
                 " s,download file " + _url + " is error";
      keepIfCut(true);
    } else if (result != CURLE_OK) {
      _failure = std::string("download error: ") + (_errorText[0] ? _errorText : curl_easy_strerror(result)) +
                 ",download file " + _url + " is error";
      keepIfCut(true);
    } else if (t.received != _expected.fileSize) {
      _failure = sizeFailure();
      keepIfCut(false);
    } else if (std::string digest = t.hash ? t.hash->HexDigest() : _expected.hash; digest != _expected.hash) {
      _failure = _url + " hash is error : down is " + digest + "   server is " + _expected.hash;
      keepIfCut(false);
    } else {
      // An empty file has had no byte to open it.
      if (!t.file) t.file = t.parent->BeginAssetBundleFile(_name);
      if (t.file)
        _checkedOut = std::move(t.file);
      else
        _failure = _url + " save is error";
    }
  } catch (const std::exception& error) {
    _failure = std::string("download error: ") + error.what() + ",download file " + _url + " is error";
  }
  return Finish();
}

void DownloadThread::FileFetch::Report() {
  if (_silent) return;
  ResDownloader& parent = *_worker._parent;
  if (_checkedOut) {
    _checkedOut->StartWriteback();
    parent.ReportStored(_worker, _name, *_checkedOut, _url + " save is error");
    if (_t && _t->resumable) DropValidator(*_t);
  } else {
    parent.ReportFailure(_worker, _name, _failure.empty() ? _url + " save is error" : _failure);
  }
}

DownloadThread::DownloadThread(std::shared_ptr<ResDownloader> parent)
    : _parent(std::move(parent)), _baseUrl(_parent->GetBaseUrl()), _keptOnDisk(_parent->_keptOnDisk) {}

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

namespace {

// Files a worker has under way at once: the one being stored and recorded,
// and the next one arriving.
constexpr size_t kTransfersAtOnce = 2;

}  // namespace

void DownloadThread::Run() {
  CURLM* multi = nullptr;
  std::array<Slot, kTransfersAtOnce> slots;
  size_t slotCount = 0;
  try {
    multi = CurlTransfer::TakeMulti();
    for (Slot& slot : slots) {
      slot.easy = CurlTransfer::TakeEasy();
      if (!slot.easy) break;
      ++slotCount;
    }
    if (multi && slotCount > 0) {
      RunFiles(multi, slots.data(), slotCount);
    } else {
      for (const std::string& name : _tasks) {
        if (_stopped.load()) break;
        if (!_sizeDic.count(name)) continue;
        _parent->ReportFailure(*this, name, "download error: could not create a transfer,download file " + _baseUrl +
                                                 name + " is error");
      }
    }
  } catch (...) {
    // Nothing escapes a worker thread. Only a report that itself failed
    // (out of memory) gets here.
  }
  for (Slot& slot : slots) {
    if (slot.added) curl_multi_remove_handle(multi, slot.easy);
    CurlTransfer::GiveEasy(slot.easy);
  }
  CurlTransfer::GiveMulti(multi);
  // The parent keeps this worker in its list until it is cleared; without
  // the parent, a finished worker does not keep it alive.
  _parent.reset();
  _ended.store(true);
}

void DownloadThread::RunFiles(void* handle, Slot* slots, size_t slotCount) {
  auto* multi = static_cast<CURLM*>(handle);
  // In the order of _tasks: the first is the next to be reported.
  std::deque<std::unique_ptr<FileFetch>> underWay;
  size_t next = 0;
  // Whether _tasks[next] may be made from a patch, asked once per name
  // (-1: not asked yet).
  int nextMayPatch = -1;
  auto request = [&](Slot& slot) {
    if (curl_multi_add_handle(multi, slot.easy) != CURLM_OK) return false;
    slot.added = true;
    return true;
  };
  for (;;) {
    // Start files while a slot is free. A patch is fetched alone: it runs
    // on this thread to its end, and a transfer left waiting meanwhile
    // would count as stalled.
    while (!_stopped.load() && next < _tasks.size() && underWay.size() < slotCount) {
      const std::string& name = _tasks[next];
      auto expected = _sizeDic.find(name);
      if (expected == _sizeDic.end()) {
        ++next;
        continue;
      }
      if (!underWay.empty()) {
        if (nextMayPatch < 0) nextMayPatch = MayPatch(name, expected->second) ? 1 : 0;
        if (nextMayPatch) break;
      }
      ++next;
      nextMayPatch = -1;
      Slot* slot = slots;
      while (slot->busy) ++slot;
      slot->busy = true;
      underWay.push_back(std::make_unique<FileFetch>(*this, *slot, name, expected->second));
      FileFetch& file = *underWay.back();
      if (file.Begin() && !request(*slot)) file.End(CURLE_OUT_OF_MEMORY);
    }
    // Report, in order, the files that have ended.
    bool reported = false;
    while (!underWay.empty() && underWay.front()->ended()) {
      underWay.front()->Report();
      underWay.front()->slot().busy = false;
      underWay.pop_front();
      reported = true;
    }
    if (reported) continue;
    if (underWay.empty()) return;
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      // The transport itself failed (out of memory): what runs fails too.
      for (auto& file : underWay) {
        Slot& slot = file->slot();
        if (!slot.added) continue;
        curl_multi_remove_handle(multi, slot.easy);
        slot.added = false;
        file->End(CURLE_OUT_OF_MEMORY);
      }
      continue;
    }
    bool done = false;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      done = true;
      const CURLcode result = message->data.result;
      CURL* easy = message->easy_handle;
      for (auto& file : underWay) {
        Slot& slot = file->slot();
        if (slot.easy != easy || !slot.added) continue;
        curl_multi_remove_handle(multi, easy);
        slot.added = false;
        if (file->End(result) && !request(slot)) file->End(CURLE_OUT_OF_MEMORY);
        break;
      }
    }
    // Wakes for the sockets, for the transport's own timers, and at least
    // once a second, so that a stop is seen from the progress callbacks.
    if (!done) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
}

}  // namespace TarnCore
