// GameVoice: the bridge to the voice service of vantcore: real-time rooms
// (team, national, broadcast), recorded voice messages (record, upload,
// download, play) and speech to text. Operations answer the library's result
// codes at once; completions come later as native callbacks, which only post
// an event to the run loop. On the main thread the bridge core hands each one
// back to Operate, which calls the handler set on the registry's current
// object, so a handler never runs inside the library's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace TarnCore {

enum class GameVoiceMode : int32_t { RealTime = 0, Messages = 1, Translation = 2, HighQuality = 4 };
enum class GameVoiceMemberRole : int32_t { Anchor = 1, Audience = 2 };

using DidJoinRoomDelegate = std::function<void(int32_t compleCode, const std::string& roomName, int32_t memberID)>;
using DidStatusUpdateDelegate = std::function<void(int32_t status, const std::string& roomName, int32_t memberID)>;
using DidQuitRoomDelegate = std::function<void(int32_t compleCode, const std::string& roomName)>;
using DidUpdloadFileDelegate =
    std::function<void(int32_t compleCode, const std::string& filePath, const std::string& fileID)>;
using DidDownloadFileDelegate =
    std::function<void(int32_t compleCode, const std::string& filePath, const std::string& fileID)>;
using DidPlayRecordedFileDelegate = std::function<void(int32_t compleCode, const std::string& filePath)>;
using DidApplyMessageKeyDelegate = std::function<void(int32_t compleCode)>;
using DidSpeechToTextDelegate =
    std::function<void(int32_t compleCode, const std::string& fileID, const std::string& result)>;
using DidStreamSpeechToTextDelegate =
    std::function<void(int32_t compleCode, int32_t erroCode, const std::string& result)>;

class GameVoice {
 public:
  static constexpr const char* VANTCoreDLL = "vantcore";

  // Initialises the voice service and registers the nine callbacks.
  GameVoice();

  // Handlers, read and set by property. An unset handler drops its event.
  const DidJoinRoomDelegate& DidJoinRoomCallback() const { return m_didJoinRoomCallback; }
  void DidJoinRoomCallback(DidJoinRoomDelegate value) { m_didJoinRoomCallback = std::move(value); }
  const DidStatusUpdateDelegate& DidStatusUpdateCallback() const { return m_didStatusUpdateCallback; }
  void DidStatusUpdateCallback(DidStatusUpdateDelegate value) { m_didStatusUpdateCallback = std::move(value); }
  const DidQuitRoomDelegate& DidQuitRoomCallback() const { return m_didQuitRoomCallback; }
  void DidQuitRoomCallback(DidQuitRoomDelegate value) { m_didQuitRoomCallback = std::move(value); }
  const DidUpdloadFileDelegate& DidUpdloadFileCallback() const { return m_didUploadFileCallback; }
  void DidUpdloadFileCallback(DidUpdloadFileDelegate value) { m_didUploadFileCallback = std::move(value); }
  const DidDownloadFileDelegate& DidDownloadFileCallback() const { return m_didDownloadFileCallback; }
  void DidDownloadFileCallback(DidDownloadFileDelegate value) { m_didDownloadFileCallback = std::move(value); }
  const DidPlayRecordedFileDelegate& DidPlayRecordedFileCallback() const { return m_didPlayRecordFileCallback; }
  void DidPlayRecordedFileCallback(DidPlayRecordedFileDelegate value) {
    m_didPlayRecordFileCallback = std::move(value);
  }
  const DidApplyMessageKeyDelegate& DidApplyMessageKeyCallback() const { return m_didApplyMessageKeyCallback; }
  void DidApplyMessageKeyCallback(DidApplyMessageKeyDelegate value) { m_didApplyMessageKeyCallback = std::move(value); }
  const DidSpeechToTextDelegate& DidSpeechToTextCallback() const { return m_didSpeechToTextCallback; }
  void DidSpeechToTextCallback(DidSpeechToTextDelegate value) { m_didSpeechToTextCallback = std::move(value); }
  const DidStreamSpeechToTextDelegate& DidStreamSpeechToTextCallback() const { return m_didStreamSpeechToTextCallback; }
  void DidStreamSpeechToTextCallback(DidStreamSpeechToTextDelegate value) {
    m_didStreamSpeechToTextCallback = std::move(value);
  }

  // Each is one native call with the arguments unchanged; the result is the
  // library's code, not interpreted here. A function the library does not
  // export throws an error that names it.
  void SetOpenId(const std::string& openId);
  void Prepare();
  void ApplyMessageKey(int32_t msTime);
  bool IsDefault();
  bool IsCompleteSuccess(int32_t code);
  bool IsVoiceSuccess(int32_t code);
  int32_t SetMaxMessageLength(int32_t msTime);
  int32_t StartRecording(const std::string& savePath);
  int32_t StopRecording();
  int32_t UploadRecordedFile(const std::string& savePath, int32_t timeout);
  int32_t DownloadRecordedFile(const std::string& fileID, const std::string& savePath, int32_t timeout);
  int32_t PlayRecordedFile(const std::string& voiceFilePath);
  int32_t StopPlayFile();
  int32_t SpeechToText(const std::string& fileId, int32_t timeout, int32_t language);
  int32_t JoinTeamRoom(const std::string& roomName, int32_t msTime);
  int32_t JoinNationalRoom(const std::string& roomName, int32_t msTime);
  int32_t JoinFMRoom(const std::string& roomName, int32_t msTime);
  int32_t QuitRoom(const std::string& roomName, int32_t msTime);
  void SetMode(int32_t mode);
  void SetMode(GameVoiceMode mode) { SetMode(static_cast<int32_t>(mode)); }
  int32_t GetMicLevel(bool fadeOut);
  int32_t GetSpeakerLevel();
  int32_t SetSpeakerVolume(int32_t vol);
  int32_t TestMic();
  int32_t OpenMic();
  int32_t CloseMic();
  int32_t OpenSpeaker();
  int32_t CloseSpeaker();

  // Main thread, from the bridge core's dispatch of voice events (30 to 38).
  // A handler's error is logged as a warning with the callback's prefix.
  static void Operate(int32_t eventType, int32_t compleCode, const std::string& roomName, int32_t memberID,
                      const std::string& filePath, const std::string& fileID, int32_t erroCode,
                      const std::string& result);

  // The native callbacks: any library thread; each only posts its event.
  static void CGameVoiceDidJoinRoom(int32_t compleCode, const char* roomName, int32_t memberID);
  static void CGameVoiceDidStatusUpdate(int32_t status, const char* roomName, int32_t memberID);
  static void CGameVoiceDidQuitRoom(int32_t compleCode, const char* roomName);
  static void CGameVoiceDidUpdloadFile(int32_t compleCode, const char* filePath, const char* fileID);
  static void CGameVoiceDidDownloadFile(int32_t compleCode, const char* filePath, const char* fileID);
  static void CGameVoiceDidPlayRecordedFile(int32_t compleCode, const char* filePath);
  static void CGameVoiceDidApplyMessageKey(int32_t compleCode);
  static void CGameVoiceDidSpeechToText(int32_t compleCode, const char* fileID, const char* result);
  static void CGameVoiceDidStreamSpeechToText(int32_t compleCode, int32_t erroCode, const char* result);

 private:
  DidJoinRoomDelegate m_didJoinRoomCallback;
  DidStatusUpdateDelegate m_didStatusUpdateCallback;
  DidQuitRoomDelegate m_didQuitRoomCallback;
  DidUpdloadFileDelegate m_didUploadFileCallback;
  DidDownloadFileDelegate m_didDownloadFileCallback;
  DidPlayRecordedFileDelegate m_didPlayRecordFileCallback;
  DidApplyMessageKeyDelegate m_didApplyMessageKeyCallback;
  DidSpeechToTextDelegate m_didSpeechToTextCallback;
  DidStreamSpeechToTextDelegate m_didStreamSpeechToTextCallback;
};

}  // namespace TarnCore
