// SDKSyncEvent: one native callback on its way to the main thread. The
// library calls the bridge's static receivers on its own threads; each
// receiver only builds the event (and its Error record) and posts it to the
// run loop, whose drain calls Operate on the main thread, where the event is
// handed to the service that owns its type range.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/Error.h"
#include "core/RunloopObserver.h"

namespace TarnCore {

class SDKSyncEvent : public RunloopObserver {
 public:
  // Account, 10 to 14.
  static constexpr int32_t DidLoginFinished = 10;
  static constexpr int32_t DidLoginCancel = 11;
  static constexpr int32_t DidLogoutFinished = 12;
  static constexpr int32_t DidBindingFinished = 13;
  static constexpr int32_t DidShareFinished = 14;
  // Voice, 30 to 38.
  static constexpr int32_t DidJoinRoom = 30;
  static constexpr int32_t DidStatusUpdate = 31;
  static constexpr int32_t DidQuitRoom = 32;
  static constexpr int32_t DidUpdloadFile = 33;
  static constexpr int32_t DidDownloadFile = 34;
  static constexpr int32_t DidPlayRecordedFile = 35;
  static constexpr int32_t DidApplyMessageKey = 36;
  static constexpr int32_t DidSpeechToText = 37;
  static constexpr int32_t DidStreamSpeechToText = 38;
  // Advertising, 40 to 46. Nothing posts DidGameAdCancel.
  static constexpr int32_t DidGameRewardAdFinish = 40;
  static constexpr int32_t DidGameSplashAdFinish = 41;
  static constexpr int32_t DidGameAdCancel = 42;
  static constexpr int32_t DidGameBannerAdClick = 43;
  static constexpr int32_t DidGameInfomationAdClick = 44;
  static constexpr int32_t DidGameInteractionAdClick = 45;
  static constexpr int32_t DidGameFullSrceenAdFinish = 46;

  // Any thread. A fresh event per callback, added to the run loop.
  static void Post(std::optional<Error> error, int32_t logoutFrom, int32_t eventType);
  static void PostGameVoice(int32_t eventType, int32_t compleCode, std::string roomName, int32_t memberId,
                            std::string filePath, std::string fileID, int32_t erroCode, std::string result);

  // The failure records of the callbacks that carry error information;
  // absent means success.
  // Login: a failure is a text that is present and does not end in a space.
  static std::optional<Error> LoginError(int32_t errorCode, const char* error);
  // Binding: a failure is a code other than 0.
  static std::optional<Error> BindingError(const char* result, int32_t code);
  // Share: a failure is a code other than 0; the description stays empty.
  static std::optional<Error> ShareError(int32_t code);
  // Reward, full-screen and splash advertisements: a text that is present
  // and not empty.
  static std::optional<Error> GameAdError(const char* error);

  // Main thread, for the services' dispatch: runs one handler and logs its
  // failure as a warning, prefix first (an empty prefix drops it without a
  // line), so the next queued event still runs.
  static void RunHandler(const char* prefix, const std::function<void()>& handler);

  // Main thread: dispatch by type range; other types do nothing.
  void Operate() override;

  std::optional<Error> m_error;
  int32_t m_eventType = 0;
  int32_t m_logoutFrom = 0;
  int32_t m_completeCode = 0;
  std::string m_roomName;
  int32_t m_memberId = 0;
  std::string m_filePath;
  std::string m_fileID;
  int32_t m_erroCode = 0;
  std::string m_result;
};

}  // namespace TarnCore
