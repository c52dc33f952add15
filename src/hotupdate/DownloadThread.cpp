// The download worker: one blocking transfer per file on a reused handle.
#include "hotupdate/DownloadThread.h"

#include <chrono>
#include <exception>
#include <optional>

#include <curl/curl.h>

#include "hotupdate/DownloadTransport.h"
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
  // When bytes last moved. The transport's own low-speed check averages
  // over several seconds, so a stall after a burst would run past the limit.
  curl_off_t lastBytes = -1;
  std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
};

// No byte for this long fails the file.
constexpr auto kStallLimit = std::chrono::seconds(TransferLimits{}.stallSeconds);

bool GoodStatus(long code) { return code == 200 || code == 206; }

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
  t.received += static_cast<int64_t>(n);
  if (t.received > t.expected) {
    t.oversize = true;
    return 0;
  }
  // No exception may cross the transport's C frames: a piece that cannot
  // be stored ends the transfer, which then fails as a save error.
  if (!t.file) t.file = t.parent->BeginAssetBundleFile(*t.name);
  if (!t.file || !t.parent->AppendAssetBundleFile(*t.file, bytes, n)) {
    t.saveFailed = true;
    return 0;
  }
  if (t.hash) t.hash->Update(bytes, n);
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
  try {
    Transfer t;
    t.easy = easy;
    t.stopped = &_stopped;
    t.parent = _parent.get();
    t.name = &name;
    t.expected = expected.fileSize;
    if (ContentHash::Checks(expected.hash)) t.hash.emplace();
    char errorText[CURL_ERROR_SIZE];
    ConfigureTransfer(easy, url, TransferLimits{}, errorText);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    const CURLcode result = curl_easy_perform(easy);
    if (_stopped.load()) return;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    auto sizeFailure = [&] {
      return url + " size is error : down is " + std::to_string(t.received) + "   server is " +
             std::to_string(expected.fileSize);
    };
    if (t.badStatus || (result == CURLE_OK && !GoodStatus(code))) {
      failure = url + " response is error : httpResponse.StatusCode  " + HTTPRequest::StatusName(code);
    } else if (t.oversize) {
      failure = sizeFailure();
    } else if (t.saveFailed) {
      failure = url + " save is error";
    } else if (t.stalled) {
      failure = "download error: no data arrived for " + std::to_string(TransferLimits{}.stallSeconds) +
                " s,download file " + url + " is error";
    } else if (result != CURLE_OK) {
      failure = std::string("download error: ") + (errorText[0] ? errorText : curl_easy_strerror(result)) +
                ",download file " + url + " is error";
    } else if (t.received != expected.fileSize) {
      failure = sizeFailure();
    } else if (std::string digest = t.hash ? t.hash->HexDigest() : expected.hash; digest != expected.hash) {
      failure = url + " hash is error : down is " + digest + "   server is " + expected.hash;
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
  if (checkedOut)
    _parent->ReportStored(*this, name, *checkedOut, url + " save is error");
  else
    _parent->ReportFailure(*this, name, failure);
}

}  // namespace TarnCore
