// HTTP requests on libcurl: the attempt's steps, its timers and its hand-over
// to the main thread.
//
// The LoomManager worker that runs the send step also drives the transfer,
// through a curl multi handle it borrows for the attempt; the transport's
// callbacks run inside that drive. The multi interface, unlike a blocking
// curl_easy_perform, can be woken from another thread at once
// (curl_multi_wakeup), which the main-thread time-out needs. Each multi
// handle carries its own connection cache, and the pool hands out the handle
// given back last, so requests made one after another reuse the same
// kept-alive connection whichever worker runs them; requests at the same
// time borrow handles of their own. (A multi handle per worker thread would
// spread one-after-another requests over as many cold connections as the
// pool wakes threads in turn.) The pools, the share handle and the options
// every transfer has are net/CurlTransfer.h.
#include "net/HTTPRequest.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include <curl/curl.h>

#include "core/GameTimers.h"
#include "core/InstanceManager.h"
#include "core/LogUtil.h"
#include "core/LoomManager.h"
#include "core/LuaFunction.h"
#include "net/CurlTransfer.h"
#include "net/ParseUtil.h"

namespace TarnCore {

namespace {

constexpr float kProgressInterval = 0.01f;

}  // namespace

struct HTTPRequest::Transport {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char errorText[CURL_ERROR_SIZE] = {};
  // The request stream: the body bytes and how far curl has read them.
  std::vector<uint8_t> body;
  size_t bodyOffset = 0;
  bool bodyWritten = false;
  // The response stream's buffer. Its length is published separately for the
  // progress poll on the main thread.
  std::vector<uint8_t> m_recvMS;
  std::atomic<bool> hasBuffer{false};
  std::atomic<int64_t> received{0};
  // A failure our own callbacks decided (a status other than 200, a body
  // over the limit).
  std::string stepFailure;
  bool tooLarge = false;
  // Whether the head being read announced a redirect target.
  bool headHasLocation = false;
  // Abort handshake with the main thread: the flag, read by the worker each
  // time the transfer wakes, and the multi handle to wake while the
  // transfer sits in one.
  std::atomic<bool> abort{false};
  std::mutex lock;
  CURLM* multi = nullptr;
  bool inFlight = false;

  ~Transport() {
    if (headers) curl_slist_free_all(headers);
    if (easy) CurlTransfer::GiveEasy(easy);
  }

  static size_t ReadBody(char* out, size_t size, size_t count, void* user) {
    auto* self = static_cast<HTTPRequest*>(user);
    Transport& t = *self->m_request;
    size_t n = std::min(size * count, t.body.size() - t.bodyOffset);
    std::memcpy(out, t.body.data() + t.bodyOffset, n);
    t.bodyOffset += n;
    if (t.bodyOffset == t.body.size() && !t.bodyWritten) {
      t.bodyWritten = true;
      self->OnWriteData();
    }
    return n;
  }

  // The transport sends the body again after a redirect that keeps the
  // method or on a reused connection the server closed under it.
  static int SeekBody(void* user, curl_off_t offset, int origin) {
    auto* self = static_cast<HTTPRequest*>(user);
    Transport& t = *self->m_request;
    if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > t.body.size()) return CURL_SEEKFUNC_CANTSEEK;
    t.bodyOffset = static_cast<size_t>(offset);
    t.bodyWritten = false;
    return CURL_SEEKFUNC_OK;
  }

  static size_t Header(char* line, size_t size, size_t count, void* user) {
    auto* self = static_cast<HTTPRequest*>(user);
    Transport& t = *self->m_request;
    size_t n = size * count;
    if (!(n == 2 && line[0] == '\r' && line[1] == '\n') && !(n == 1 && line[0] == '\n')) {
      if (n >= 9 && strncasecmp(line, "location:", 9) == 0) t.headHasLocation = true;
      return n;
    }
    // The end of a head. Interim heads (100 Continue) and redirects that
    // curl is about to follow are not the response.
    const bool redirect = t.headHasLocation;
    t.headHasLocation = false;
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return n;
    if (redirect && code >= 300 && code < 400 && code != 304) return n;
    return self->OnResponseEvent(code) ? n : 0;
  }

  static size_t Body(char* bytes, size_t size, size_t count, void* user) {
    auto* self = static_cast<HTTPRequest*>(user);
    Transport& t = *self->m_request;
    const int64_t limit = self->m_httpData->maxBodyBytes;
    if (limit > 0 && static_cast<int64_t>(t.m_recvMS.size() + size * count) > limit) return t.OverLimit(limit);
    self->OnReadData(bytes, size * count);
    return size * count;
  }

  // Returns 0, which makes the transport stop reading.
  size_t OverLimit(int64_t limit) {
    stepFailure = "the answer is larger than " + std::to_string(limit) + " bytes";
    tooLarge = true;
    m_recvMS.clear();
    m_recvMS.shrink_to_fit();
    return 0;
  }
};

HTTPRequest::HTTPRequest() : m_request(std::make_unique<Transport>()) {}

HTTPRequest::HTTPRequest(std::shared_ptr<HttpData> httpData, DoneCall callback)
    : m_doneCall(std::move(callback)), m_httpData(std::move(httpData)), m_request(std::make_unique<Transport>()) {}

HTTPRequest::~HTTPRequest() = default;

std::shared_ptr<HTTPRequest> HTTPRequest::CreateHttpRequest(std::shared_ptr<HttpData> httpData,
                                                            std::shared_ptr<LuaFunction> luaFunction) {
  return std::make_shared<HTTPRequest>(std::move(httpData), [luaFunction](const HTTPResponse& response) {
    if (!luaFunction) return;
    // Released whatever the call does: the request makes exactly one call.
    struct Release {
      LuaFunction& f;
      ~Release() { f.Dispose(); }
    } release{*luaFunction};
    if (luaFunction->IsAlive()) luaFunction->Call({Variant::FromObject(std::make_shared<HTTPResponse>(response))});
  });
}

void HTTPRequest::SetDownloadEvent(DownloadCall callback) { m_downloadCall = std::move(callback); }

TimerCallback HTTPRequest::TimeOutCallback() {
  std::weak_ptr<HTTPRequest> weak = weak_from_this();
  return TimerCallback(this, "HTTPRequest::OnWriteTimeOut", [weak](const Variant& p) {
    if (auto self = weak.lock()) self->OnWriteTimeOut(p);
  });
}

TimerCallback HTTPRequest::ProgressCallback() {
  std::weak_ptr<HTTPRequest> weak = weak_from_this();
  return TimerCallback(this, "HTTPRequest::OnDownloadEvent", [weak](const Variant& p) {
    if (auto self = weak.lock()) self->OnDownloadEvent(p);
  });
}

void HTTPRequest::Start() {
  auto self = weak_from_this().lock();
  if (!self) throw std::logic_error("HTTPRequest::Start: the request must be owned by a std::shared_ptr");
  if (m_attemptRunning.exchange(true))
    throw std::logic_error("HTTPRequest::Start: an attempt is already running");
  Transport& t = *m_request;
  m_mainQueue = InstanceManager::Loom()->MainQueue();
  bool queued = false;
  try {
    if (!m_httpData) throw std::invalid_argument("the request has no HttpData");
    if (m_httpData->method().empty()) throw std::invalid_argument("the request has no method");
    std::string url = m_httpData->GetCurUrl();
    if (!m_httpData->IsPost()) url += m_httpData->GetSB();

    if (!t.easy) t.easy = CurlTransfer::TakeEasy();
    if (!t.easy) throw std::runtime_error("could not create a transfer");
    if (t.headers) curl_slist_free_all(t.headers);
    t.headers = nullptr;
    t.body.clear();
    t.bodyOffset = 0;
    t.bodyWritten = false;
    t.m_recvMS.clear();
    t.hasBuffer = false;
    t.received = 0;
    t.stepFailure.clear();
    t.tooLarge = false;
    t.errorText[0] = '\0';
    t.abort = false;

    CURL* e = t.easy;
    // The main-thread timer bounds the wait for the head and must be the one
    // that ends a stalled connect, with its own words ("time out"). The
    // transport's connect limit is only the backstop for a main thread that
    // stops running frames, so it lies well beyond the timer: at the same
    // limit the transport would win the race on any frame that came late.
    const long connectLimitMs = m_httpData->timeout > 0 ? 2L * m_httpData->timeout + 1000 : 0;
    CurlTransfer::SetUp(e, {url, t.errorText, connectLimitMs});
    if (m_httpData->totalTimeout > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(m_httpData->totalTimeout));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transport::Header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transport::Body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    // No "Expect: 100-continue" round trip before a body.
    t.headers = curl_slist_append(t.headers, "Expect:");
    const std::string& method = m_httpData->method();
    if (m_httpData->IsPost()) {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      t.headers = curl_slist_append(t.headers, ("Content-Type: " + m_httpData->contentType).c_str());
    } else if (method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);

    t.headHasLocation = false;
    m_requestStatus = RequestStatus::Start;
    {
      std::lock_guard lock(t.lock);
      t.inFlight = true;
    }
    LoomManager::RunAsync([self] { self->SendStep(); });
    queued = true;

    const int seconds = m_httpData->timeout / 1000;
    GameTimers::inst().Add(static_cast<float>(seconds), 1, TimeOutCallback());
    GameTimers::inst().Add(kProgressInterval, 0, ProgressCallback());
  } catch (const std::exception& error) {
    if (queued) throw;  // the worker owns the attempt; it ends it
    {
      std::lock_guard lock(t.lock);
      t.inFlight = false;
    }
    OnWebException(error.what());
  }
}

void HTTPRequest::SendStep() {
  Transport& t = *m_request;
  m_requestStatus = RequestStatus::ReadWrite;
  std::shared_ptr<HTTPResponse> failure;
  try {
    if (m_httpData->IsPost()) {
      std::string json = m_httpData->body();
      if (!json.empty()) {
        std::vector<uint8_t> bytes(json.begin(), json.end());
        t.body = m_httpData->isEncrypt ? ParseUtil::AESEncrypt(bytes) : std::move(bytes);
        curl_easy_setopt(t.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
        curl_easy_setopt(t.easy, CURLOPT_READFUNCTION, &Transport::ReadBody);
        curl_easy_setopt(t.easy, CURLOPT_READDATA, this);
        curl_easy_setopt(t.easy, CURLOPT_SEEKFUNCTION, &Transport::SeekBody);
        curl_easy_setopt(t.easy, CURLOPT_SEEKDATA, this);
      } else {
        curl_easy_setopt(t.easy, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(t.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      }
    }
  } catch (const std::exception& error) {
    std::lock_guard lock(t.lock);
    t.inFlight = false;
    failure = std::make_shared<HTTPResponse>();
    failure->Error("error: " + std::string(error.what()));
  }
  if (failure) {
    EndAttempt(std::move(failure));
    return;
  }

  CURLM* multi = CurlTransfer::TakeMulti();
  if (!multi) {
    FinishTransfer(kNotStarted, "could not create a transport");
    return;
  }
  if (curl_multi_add_handle(multi, t.easy) != CURLM_OK) {
    CurlTransfer::GiveMulti(multi);
    FinishTransfer(kNotStarted, "could not start the transfer");
    return;
  }
  {
    std::lock_guard lock(t.lock);
    t.multi = multi;
  }
  int result = kAborted;
  const char* transportFailure = nullptr;
  while (!t.abort.load()) {
    int running = 0;
    if (CURLMcode code = curl_multi_perform(multi, &running); code != CURLM_OK) {
      transportFailure = curl_multi_strerror(code);
      break;
    }
    int queued = 0;
    bool done = false;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == t.easy) {
        result = msg->data.result;
        done = true;
      }
    }
    if (done) break;
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  {
    std::lock_guard lock(t.lock);
    t.multi = nullptr;
  }
  curl_multi_remove_handle(multi, t.easy);
  CurlTransfer::GiveMulti(multi);
  FinishTransfer(result, transportFailure);
}

void HTTPRequest::FinishTransfer(int result, const char* failure) {
  Transport& t = *m_request;
  {
    std::lock_guard lock(t.lock);
    t.inFlight = false;
  }
  // Which failure wins: our own verdict on the head, then a transfer that
  // never started, then an abort (the main thread cancelled it: a time-out),
  // then whatever the transport reports.
  auto response = std::make_shared<HTTPResponse>();
  if (!t.stepFailure.empty()) {
    response->Error("error: " + t.stepFailure);
    response->TooLarge(t.tooLarge);
  } else if (failure) {
    response->Error("error: " + std::string(failure));
  } else if (result == kAborted) {
    response->Error("error: time out");
  } else if (result != CURLE_OK) {
    const auto code = static_cast<CURLcode>(result);
    std::string description = t.errorText[0] ? std::string(t.errorText) : curl_easy_strerror(code);
    response->Error("error: " + description);
  } else {
    response->data = std::move(t.m_recvMS);
    t.m_recvMS.clear();
    response->Response(std::string(response->data->begin(), response->data->end()));
  }
  EndAttempt(std::move(response));
}

void HTTPRequest::OnWriteData() { m_requestStatus = RequestStatus::Writing; }

bool HTTPRequest::OnResponseEvent(long statusCode) {
  m_requestStatus = RequestStatus::ReadRead;
  Transport& t = *m_request;
  if (statusCode != 200) {
    t.stepFailure = "StatusCode : " + StatusName(statusCode);
    return false;
  }
  // A declared length over the limit is refused before any byte of it;
  // one within it is never trusted for more than that.
  curl_off_t declared = -1;
  const int64_t limit = m_httpData->maxBodyBytes;
  if (limit > 0 && curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK &&
      declared > limit) {
    t.OverLimit(limit);
    return false;
  }
  t.m_recvMS.clear();
  t.hasBuffer = true;
  return true;
}

void HTTPRequest::OnReadData(const char* bytes, size_t count) {
  m_requestStatus = RequestStatus::Reading;
  Transport& t = *m_request;
  t.m_recvMS.insert(t.m_recvMS.end(), bytes, bytes + count);
  t.received.store(static_cast<int64_t>(t.m_recvMS.size()), std::memory_order_relaxed);
}

void HTTPRequest::OnWriteTimeOut(const Variant&) {
  LogUtil::Log("time out");
  RequestStatus status = m_requestStatus.load();
  if (status == RequestStatus::Start || status == RequestStatus::ReadWrite || status == RequestStatus::Writing)
    Abort();
}

void HTTPRequest::Abort() {
  Transport& t = *m_request;
  std::lock_guard lock(t.lock);
  if (!t.inFlight) return;
  t.abort = true;
  if (t.multi) curl_multi_wakeup(t.multi);
}

void HTTPRequest::OnWebException(const std::string& description) {
  auto response = std::make_shared<HTTPResponse>();
  response->Error("error: " + description);
  EndAttempt(std::move(response));
}

void HTTPRequest::OnDownloadEvent(const Variant&) {
  if (m_downloadCall && m_request->hasBuffer.load()) m_downloadCall(m_request->received.load());
}

// Worker side of the end. The status reads Over, and a new Start is taken,
// only once the completion runs on the main thread (OnDoneEvent): a Start
// accepted in between would have its timers removed and its callback taken
// by this attempt's completion.
void HTTPRequest::EndAttempt(std::shared_ptr<HTTPResponse> response) {
  try {
    response->Url(m_httpData ? m_httpData->GetCurUrl() : std::string());
  } catch (const std::out_of_range&) {
    // Started again after the last URL was used up; there is no URL to name.
  }
  if (m_request->headers) {
    curl_slist_free_all(m_request->headers);
    m_request->headers = nullptr;
  }
  m_request->body.clear();
  auto self = shared_from_this();
  m_mainQueue->Post([self, response = std::move(response)] { self->OnDoneEvent(response); });
}

void HTTPRequest::OnDoneEvent(const std::shared_ptr<HTTPResponse>& response) {
  m_requestStatus = RequestStatus::Over;
  m_attemptRunning = false;
  GameTimers::inst().Remove(TimeOutCallback());
  GameTimers::inst().Remove(ProgressCallback());
  if (response->Failed() && m_httpData && m_httpData->CheckRetryUrl()) {
    Clear();
    Start();
    return;
  }
  DoneCall done = std::move(m_doneCall);
  m_doneCall = nullptr;
  m_downloadCall = nullptr;
  if (done) done(*response);
}

void HTTPRequest::Clear() { Abort(); }

void HTTPRequest::Retry() {
  Clear();
  Start();
}

// The registered reason phrases with their spaces and hyphens taken out, so
// the words keep their own capitals ("URITooLong", "IMUsed").
std::string HTTPRequest::StatusName(long code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "SwitchingProtocols";
    case 102: return "Processing";
    case 103: return "EarlyHints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "NonAuthoritativeInformation";
    case 204: return "NoContent";
    case 205: return "ResetContent";
    case 206: return "PartialContent";
    case 207: return "MultiStatus";
    case 208: return "AlreadyReported";
    case 226: return "IMUsed";
    case 300: return "MultipleChoices";
    case 301: return "MovedPermanently";
    case 302: return "Found";
    case 303: return "SeeOther";
    case 304: return "NotModified";
    case 305: return "UseProxy";
    case 307: return "TemporaryRedirect";
    case 308: return "PermanentRedirect";
    case 400: return "BadRequest";
    case 401: return "Unauthorized";
    case 402: return "PaymentRequired";
    case 403: return "Forbidden";
    case 404: return "NotFound";
    case 405: return "MethodNotAllowed";
    case 406: return "NotAcceptable";
    case 407: return "ProxyAuthenticationRequired";
    case 408: return "RequestTimeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "LengthRequired";
    case 412: return "PreconditionFailed";
    case 413: return "ContentTooLarge";
    case 414: return "URITooLong";
    case 415: return "UnsupportedMediaType";
    case 416: return "RangeNotSatisfiable";
    case 417: return "ExpectationFailed";
    case 421: return "MisdirectedRequest";
    case 422: return "UnprocessableContent";
    case 423: return "Locked";
    case 424: return "FailedDependency";
    case 425: return "TooEarly";
    case 426: return "UpgradeRequired";
    case 428: return "PreconditionRequired";
    case 429: return "TooManyRequests";
    case 431: return "RequestHeaderFieldsTooLarge";
    case 451: return "UnavailableForLegalReasons";
    case 500: return "InternalServerError";
    case 501: return "NotImplemented";
    case 502: return "BadGateway";
    case 503: return "ServiceUnavailable";
    case 504: return "GatewayTimeout";
    case 505: return "HTTPVersionNotSupported";
    case 506: return "VariantAlsoNegotiates";
    case 507: return "InsufficientStorage";
    case 508: return "LoopDetected";
    case 510: return "NotExtended";
    case 511: return "NetworkAuthenticationRequired";
    default: return std::to_string(code);
  }
}

}  // namespace TarnCore
