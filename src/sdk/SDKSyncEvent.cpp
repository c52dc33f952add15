// Carrying native callbacks to the main thread, and the rules that turn a
// callback's error information into an Error record.
#include "sdk/SDKSyncEvent.h"

#include <exception>
#include <memory>

#include "core/LogUtil.h"
#include "core/Runloop.h"
#include "sdk/Account.h"
#include "sdk/GameAd.h"
#include "sdk/GameVoice.h"

namespace TarnCore {

namespace {
// The receivers run inside the library's C frames, which no exception may
// cross: a post that fails is logged and the callback is lost. With no run
// loop (its engine is gone, or not yet started) the callback has no one to
// reach and goes quietly.
void AddToRunloop(std::unique_ptr<SDKSyncEvent> event) noexcept {
  try {
    Runloop::Add(std::move(event));
  } catch (const std::exception& e) {
    LogUtil::LogError(std::string("SDKSyncEvent: callback lost: ") + e.what());
  } catch (...) {
    LogUtil::LogError("SDKSyncEvent: callback lost");
  }
}
}  // namespace

void SDKSyncEvent::Post(std::optional<Error> error, int32_t logoutFrom, int32_t eventType) {
  auto event = std::make_unique<SDKSyncEvent>();
  event->m_error = std::move(error);
  event->m_logoutFrom = logoutFrom;
  event->m_eventType = eventType;
  AddToRunloop(std::move(event));
}

void SDKSyncEvent::PostGameVoice(int32_t eventType, int32_t compleCode, std::string roomName, int32_t memberId,
                                 std::string filePath, std::string fileID, int32_t erroCode, std::string result) {
  auto event = std::make_unique<SDKSyncEvent>();
  event->m_eventType = eventType;
  event->m_completeCode = compleCode;
  event->m_roomName = std::move(roomName);
  event->m_memberId = memberId;
  event->m_filePath = std::move(filePath);
  event->m_fileID = std::move(fileID);
  event->m_erroCode = erroCode;
  event->m_result = std::move(result);
  AddToRunloop(std::move(event));
}

namespace {
Error SdkError(int32_t code, int32_t nativeCode, std::optional<std::string> description) {
  Error error;
  error.Domain(ErrorDomain::SDK);
  error.Code(code);
  error.NativeCode(nativeCode);
  error.Description(std::move(description));
  return error;
}
}  // namespace

std::optional<Error> SDKSyncEvent::LoginError(int32_t errorCode, const char* error) {
  if (error == nullptr) return std::nullopt;
  std::string text(error);
  // The service marks success with a trailing space, whatever the code says.
  if (!text.empty() && text.back() == ' ') return std::nullopt;
  return SdkError(errorCode, errorCode, std::move(text));
}

std::optional<Error> SDKSyncEvent::BindingError(const char* result, int32_t code) {
  if (code == 0) return std::nullopt;
  return SdkError(code, code, result != nullptr ? std::optional<std::string>(result) : std::nullopt);
}

std::optional<Error> SDKSyncEvent::ShareError(int32_t code) {
  if (code == 0) return std::nullopt;
  return SdkError(code, code, "");
}

std::optional<Error> SDKSyncEvent::GameAdError(const char* error) {
  if (error == nullptr || *error == '\0') return std::nullopt;
  return SdkError(ErrorHttpCode::SDKGameAdFailed, 0, error);
}

void SDKSyncEvent::RunHandler(const char* prefix, const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    if (*prefix != '\0') LogUtil::LogWarning(prefix + std::string(e.what()));
  } catch (...) {
    if (*prefix != '\0') LogUtil::LogWarning(prefix + std::string("unknown error"));
  }
}

void SDKSyncEvent::Operate() {
  if (m_eventType >= DidLoginFinished && m_eventType <= DidShareFinished) {
    Account::Operate(m_error, m_logoutFrom, m_eventType);
  } else if (m_eventType >= DidJoinRoom && m_eventType <= DidStreamSpeechToText) {
    GameVoice::Operate(m_eventType, m_completeCode, m_roomName, m_memberId, m_filePath, m_fileID, m_erroCode,
                       m_result);
  } else if (m_eventType >= DidGameRewardAdFinish && m_eventType <= DidGameFullSrceenAdFinish) {
    GameAd::Operate(m_error, m_eventType);
  }
}

}  // namespace TarnCore
