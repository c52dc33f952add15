// HTTPRequest: runs one HttpData against its URLs, off the main thread, and
// hands exactly one HTTPResponse back to the main thread after the last
// attempt. The launcher's configuration request and update check, the
// picture loader and the scripts all go through it.
//
// One attempt: Start (main thread) prepares the transfer and arms two timers
// of GameTimers, a one-shot time-out after the whole seconds of
// HttpData::timeout and a progress poll every 0.01 s; the send step runs on a
// LoomManager worker, which builds the body and drives the transfer with
// libcurl, whose callbacks walk the status steps; the worker releases the
// transfer and queues the completion on LoomManager's main-thread queue. The
// completion removes the timers and either starts the next attempt (HttpData
// decides) or calls the caller. The time-out only aborts a transfer whose response head has not
// arrived; a body, once started, is bounded only by HttpData's
// maxBodyBytes and totalTimeout, when the caller sets them. The transport's own
// connect limit (twice the time limit and a second) is a backstop that the
// timer beats, so a stalled connect ends as "error: time out".
//
// The object must be owned by a std::shared_ptr while an attempt runs (the
// worker and the queued completion keep it alive); Start throws otherwise.
// HTTPS servers are checked against the trust store of the transfer set-up
// (the system's, unless CurlTransfer::SetTrustStore names another) and their
// host name.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/TimerCallback.h"
#include "core/Variant.h"
#include "engine/Object.h"
#include "net/HTTPResponse.h"
#include "net/HttpData.h"

namespace TarnCore {

class LoomManager;
class MainThreadQueue;
class LuaFunction;

class HTTPRequest : public std::enable_shared_from_this<HTTPRequest> {
 public:
  enum class RequestStatus : int32_t { Start = 0, ReadWrite = 1, Writing = 2, ReadRead = 3, Reading = 4, Over = 5 };
  using DoneCall = std::function<void(const HTTPResponse& response)>;
  using DownloadCall = std::function<void(int64_t bytesReceived)>;

  // For the scripts; the framework itself does not use it.
  static constexpr int32_t ERR_EXCEPTION = -1;

  HTTPRequest();
  HTTPRequest(std::shared_ptr<HttpData> httpData, DoneCall callback);
  ~HTTPRequest();
  HTTPRequest(const HTTPRequest&) = delete;
  HTTPRequest& operator=(const HTTPRequest&) = delete;

  // Not started. The completion calls luaFunction once with the response
  // (only while its state is alive) and then releases the handle.
  static std::shared_ptr<HTTPRequest> CreateHttpRequest(std::shared_ptr<HttpData> httpData,
                                                        std::shared_ptr<LuaFunction> luaFunction);

  // Called from the main thread with the bytes received so far.
  void SetDownloadEvent(DownloadCall callback);

  // Main thread. Throws std::logic_error when the object is not owned by a
  // shared_ptr or an attempt is already running; every other failure
  // (no method, no URL left) ends the attempt through the failure path.
  void Start();
  // Aborts the transfer of the attempt in progress, if any (it then fails
  // as a time-out); the worker releases the transfer as it ends.
  void Clear();
  void Retry();

  // The steps. Public as the scripts' view lists them, but called only by
  // the request itself: the transport callbacks, the timers and the queue.
  void OnWriteData();                       // the body was written
  bool OnResponseEvent(long statusCode);    // the head arrived; false stops the transfer
  void OnReadData(const char* bytes, size_t count);
  void OnWriteTimeOut(const Variant& param);
  void OnWebException(const std::string& description);
  void OnDownloadEvent(const Variant& param);
  void OnDoneEvent(const std::shared_ptr<HTTPResponse>& response);

  RequestStatus Status() const { return m_requestStatus.load(); }
  const std::shared_ptr<HttpData>& httpData() const { return m_httpData; }

  // The standard name of an HTTP status in upper camel case ("NotFound");
  // the number itself for a code without one.
  static std::string StatusName(long statusCode);

 private:
  struct Transport;
  // FinishTransfer's result besides libcurl's own codes.
  static constexpr int kAborted = -1;
  static constexpr int kNotStarted = -2;

  void SendStep();
  // The transfer is out of the transport (worker thread): build the
  // response and end the attempt. failure, when set, is the description.
  void FinishTransfer(int result, const char* failure);
  void EndAttempt(std::shared_ptr<HTTPResponse> response);
  void Abort();
  TimerCallback TimeOutCallback();
  TimerCallback ProgressCallback();

  DoneCall m_doneCall;
  DownloadCall m_downloadCall;
  std::shared_ptr<HttpData> m_httpData;
  // The libcurl side of the attempt in progress (request, body stream,
  // response and its buffer); kept across attempts. Its transfer handle,
  // with the 8192-byte receive buffer, comes from a process-wide pool of
  // idle handles and goes back to it with the object.
  std::unique_ptr<Transport> m_request;
  std::atomic<RequestStatus> m_requestStatus{RequestStatus::Over};
  std::atomic<bool> m_attemptRunning{false};
  // Where the worker hands the completion: a share of the main-thread
  // queue, taken at Start, which outlives the manager and its engine.
  std::shared_ptr<MainThreadQueue> m_mainQueue;
};

}  // namespace TarnCore
