// The process-wide libcurl set-up, the handle pools and the options every
// transfer shares.
#include "net/CurlTransfer.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace TarnCore::CurlTransfer {

namespace {

// curl_global_init once, and the share handle for DNS answers and TLS
// sessions, with one lock per kind of shared data.
struct Process {
  Process() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Process*>(self)->locks[data % kLocks].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Process*>(self)->locks[data % kLocks].unlock();
  }
  static constexpr int kLocks = CURL_LOCK_DATA_LAST;
  CURLSH* share = nullptr;
  std::mutex locks[kLocks];
};

// Never destroyed: a worker may still finish a transfer while the process exits.
Process& TheProcess() {
  static auto* process = new Process();
  return *process;
}

// Idle handles of one kind, the one given back last on top.
template <class Handle>
struct Pool {
  std::mutex lock;
  std::vector<Handle*> idle;

  Handle* Take() {
    std::lock_guard guard(lock);
    if (idle.empty()) return nullptr;
    Handle* handle = idle.back();
    idle.pop_back();
    return handle;
  }
  // False when the pool is full and the handle is the caller's to clean up.
  bool Keep(Handle* handle, size_t limit) {
    std::lock_guard guard(lock);
    if (idle.size() >= limit) return false;
    idle.push_back(handle);
    return true;
  }
};

// Never destroyed: a request object may give its handle back at exit.
Pool<CURL>& Easies() {
  static auto* pool = new Pool<CURL>();
  return *pool;
}
Pool<CURLM>& Multis() {
  static auto* pool = new Pool<CURLM>();
  return *pool;
}

// At most as many as requests may run at once.
constexpr size_t kMaxIdleEasy = 32;

// The trust store setting: written by the game's set-up, read by every
// SetUp, which may run on a worker. Never destroyed, as the pools.
struct TrustStoreSetting {
  std::mutex lock;
  std::string caFile;
};
TrustStoreSetting& TheTrustStore() {
  static auto* setting = new TrustStoreSetting();
  return *setting;
}

}  // namespace

void SetUp(CURL* easy, const Options& options) {
  curl_easy_reset(easy);
  curl_easy_setopt(easy, CURLOPT_URL, options.url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SHARE, TheProcess().share);
  if (options.errorBuffer) curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, options.errorBuffer);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Stated, not assumed: a server whose certificate or host name does not
  // check out fails the transfer.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const std::string ca = TrustStore(); !ca.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
  if (options.connectTimeoutMs > 0) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
}

void SetTrustStore(std::string caFile) {
  std::lock_guard guard(TheTrustStore().lock);
  TheTrustStore().caFile = std::move(caFile);
}

std::string TrustStore() {
  std::lock_guard guard(TheTrustStore().lock);
  return TheTrustStore().caFile;
}

CURL* TakeEasy() {
  TheProcess();  // curl_global_init before the first handle
  if (CURL* easy = Easies().Take()) return easy;
  return curl_easy_init();
}

void GiveEasy(CURL* easy) {
  if (easy && !Easies().Keep(easy, kMaxIdleEasy)) curl_easy_cleanup(easy);
}

CURLM* TakeMulti() {
  TheProcess();
  if (CURLM* multi = Multis().Take()) return multi;
  return curl_multi_init();
}

void GiveMulti(CURLM* multi) {
  if (multi) Multis().Keep(multi, SIZE_MAX);
}

}  // namespace TarnCore::CurlTransfer
