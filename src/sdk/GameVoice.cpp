// GameVoice: one native call per operation, the nine native callbacks that
// post voice events, and the main-thread dispatch of those events to the
// registry's current object.
#include "sdk/GameVoice.h"

#include "sdk/SDKCenter.h"
#include "sdk/SDKHelper.h"
#include "sdk/SDKSyncEvent.h"
#include "vantcore/vantcore.h"

namespace TarnCore {
namespace {

// Native texts are valid during the callback only; absent reads as empty.
std::string TextOf(const char* text) { return text ? std::string(text) : std::string(); }

// Calls handler(args...) when it is set, logging its failure with prefix.
template <class Handler, class... Args>
void Deliver(const char* prefix, const Handler& handler, const Args&... args) {
  // Calling an empty std::function throws, so an event nobody listens to ends here without a
  // logged failure.
  if (!handler) return;
  // The handler and its arguments are captured by reference, which holds only because RunHandler
  // is expected to run the lambda before it returns.
  SDKSyncEvent::RunHandler(prefix, [&] { handler(args...); });
}

}  // namespace

GameVoice::GameVoice() {
  VANTCORE_CALL(CGameVoiceInit);
  // The callbacks are told apart by position alone. Several share a signature: join and status
  // update, quit and play, and upload, download and speech to text. Swapping two of those would
  // still compile and would deliver events under the wrong type.
  VANTCORE_CALL(CGameVoiceSetCallback, &GameVoice::CGameVoiceDidJoinRoom, &GameVoice::CGameVoiceDidStatusUpdate,
                &GameVoice::CGameVoiceDidQuitRoom, &GameVoice::CGameVoiceDidUpdloadFile,
                &GameVoice::CGameVoiceDidDownloadFile, &GameVoice::CGameVoiceDidPlayRecordedFile,
                &GameVoice::CGameVoiceDidApplyMessageKey, &GameVoice::CGameVoiceDidSpeechToText,
                &GameVoice::CGameVoiceDidStreamSpeechToText);
}

void GameVoice::SetOpenId(const std::string& openId) { VANTCORE_CALL(CGameVoiceSetOpenId, openId.c_str()); }
void GameVoice::Prepare() { VANTCORE_CALL(CGameVoicePrepare); }
void GameVoice::ApplyMessageKey(int32_t msTime) { VANTCORE_CALL(CGameVoiceApplyMessageKey, msTime); }
// The native answer is a yes/no int, so it goes through IsYes and not through a plain test for
// non-zero.
bool GameVoice::IsDefault() { return SDKHelper::IsYes(VANTCORE_CALL(CGameVoiceIsDefault)); }
// What counts as success is decided by the library. This and IsVoiceSuccess are separate native
// tests, so one cannot stand in for the other.
bool GameVoice::IsCompleteSuccess(int32_t code) {
  return SDKHelper::IsYes(VANTCORE_CALL(CGameVoiceIsCompleteSuccess, code));
}
bool GameVoice::IsVoiceSuccess(int32_t code) { return SDKHelper::IsYes(VANTCORE_CALL(CGameVoiceIsVoiceSuccess, code)); }
int32_t GameVoice::SetMaxMessageLength(int32_t msTime) { return VANTCORE_CALL(CGameVoiceSetMaxMessageLength, msTime); }
int32_t GameVoice::StartRecording(const std::string& savePath) {
  return VANTCORE_CALL(CGameVoiceStartRecording, savePath.c_str());
}
int32_t GameVoice::StopRecording() { return VANTCORE_CALL(CGameVoiceStopRecording); }
// The returned number belongs to the call itself. Completion is reported separately, through
// CGameVoiceDidUpdloadFile, with the path and the file id.
int32_t GameVoice::UploadRecordedFile(const std::string& savePath, int32_t timeout) {
  return VANTCORE_CALL(CGameVoiceUploadRecordedFile, savePath.c_str(), timeout);
}
// The file id comes first here, while the download callback reports the path first. Both are
// texts, so a mix-up would compile.
int32_t GameVoice::DownloadRecordedFile(const std::string& fileID, const std::string& savePath, int32_t timeout) {
  return VANTCORE_CALL(CGameVoiceDownloadRecordedFile, fileID.c_str(), savePath.c_str(), timeout);
}
int32_t GameVoice::PlayRecordedFile(const std::string& voiceFilePath) {
  return VANTCORE_CALL(CGameVoicePlayRecordedFile, voiceFilePath.c_str());
}
int32_t GameVoice::StopPlayFile() { return VANTCORE_CALL(CGameVoiceStopPlayFile); }
// Takes a file id, not a local path; the upload callback is one place where such an id arrives.
int32_t GameVoice::SpeechToText(const std::string& fileId, int32_t timeout, int32_t language) {
  return VANTCORE_CALL(CGameVoiceSpeechToText, fileId.c_str(), timeout, language);
}
// The three join calls differ only in the native function they reach, yet they share one join
// event. That event carries the room name but not the kind of room, so a handler that needs the
// kind must remember which name it joined how.
int32_t GameVoice::JoinTeamRoom(const std::string& roomName, int32_t msTime) {
  return VANTCORE_CALL(CGameVoiceJoinTeamRoom, roomName.c_str(), msTime);
}
int32_t GameVoice::JoinNationalRoom(const std::string& roomName, int32_t msTime) {
  return VANTCORE_CALL(CGameVoiceJoinNationalRoom, roomName.c_str(), msTime);
}
int32_t GameVoice::JoinFMRoom(const std::string& roomName, int32_t msTime) {
  return VANTCORE_CALL(CGameVoiceJoinFMRoom, roomName.c_str(), msTime);
}
int32_t GameVoice::QuitRoom(const std::string& roomName, int32_t msTime) {
  return VANTCORE_CALL(CGameVoiceQuitRoom, roomName.c_str(), msTime);
}
void GameVoice::SetMode(int32_t mode) { VANTCORE_CALL(CGameVoiceSetMode, mode); }
// The library takes an int for the flag, so true is sent as 1 and false as 0.
int32_t GameVoice::GetMicLevel(bool fadeOut) { return VANTCORE_CALL(CGameVoiceGetMicLevel, fadeOut ? 1 : 0); }
int32_t GameVoice::GetSpeakerLevel() { return VANTCORE_CALL(CGameVoiceGetSpeakerLevel); }
int32_t GameVoice::SetSpeakerVolume(int32_t vol) { return VANTCORE_CALL(CGameVoiceSetSpeakerVolume, vol); }
int32_t GameVoice::TestMic() { return VANTCORE_CALL(CGameVoiceTestMic); }
int32_t GameVoice::OpenMic() { return VANTCORE_CALL(CGameVoiceOpenMic); }
int32_t GameVoice::CloseMic() { return VANTCORE_CALL(CGameVoiceCloseMic); }
int32_t GameVoice::OpenSpeaker() { return VANTCORE_CALL(CGameVoiceOpenSpeaker); }
int32_t GameVoice::CloseSpeaker() { return VANTCORE_CALL(CGameVoiceCloseSpeaker); }

// ---- native callbacks: library threads, post only --------------------------------

void GameVoice::CGameVoiceDidJoinRoom(int32_t compleCode, const char* roomName, int32_t memberID) {
  // PostGameVoice has one fixed set of fields for all voice events; those an event lacks are
  // filled with "" or 0, and Operate does not pass them on. A join of "room1" as member 7 travels
  // with empty file fields and reaches the handler as the code, "room1" and 7. TextOf copies the
  // name before the callback returns.
  SDKSyncEvent::PostGameVoice(SDKSyncEvent::DidJoinRoom, compleCode, TextOf(roomName), memberID, "", "", 0, "");
}
void GameVoice::CGameVoiceDidStatusUpdate(int32_t status, const char* roomName, int32_t memberID) {
  // The status travels in the field that other events use for the completion code, and the handler
  // receives it as its first argument.
  SDKSyncEvent::PostGameVoice(SDKSyncEvent::DidStatusUpdate, status, TextOf(roomName), memberID, "", "", 0, "");
}
void GameVoice::CGameVoiceDidQuitRoom(int32_t compleCode, const char* roomName) {
  // The library gives no member here; the 0 is filler, not a member id.
  SDKSyncEvent::PostGameVoice(SDKSyncEvent::DidQuitRoom, compleCode, TextOf(roomName), 0, "", "", 0, "");
}
void GameVoice::CGameVoiceDidUpdloadFile(int32_t compleCode, const char* filePath, const char* fileID) {
  // The path and the id are neighbouring texts, and their order must match the parameters of
  // Operate.
  SDKSyncEvent::PostGameVoice(SDKSyncEvent::DidUpdloadFile, compleCode, "", 0, TextOf(filePath), TextOf(fileID), 0, "");
}
void GameVoice::CGameVoiceDidDownloadFile(int32_t compleCode, const char* filePath, const char* fileID) {
  SDKSyncEvent::PostGameVoice(SDKSyncEvent::DidDownloadFile, compleCode, "", 0, TextOf(filePath), TextOf(fileID), 0,
                              "");
}
void GameVoice::CGameVoiceDidPlayRecordedFile(int32_t compleCode, const char* filePath) {
  SDKSyncEvent::PostGameVoice(SDKSyncEvent::DidPlayRecordedFile, compleCode, "", 0, TextOf(filePath), "", 0, "");
}
void GameVoice::CGameVoiceDidApplyMessageKey(int32_t compleCode) {
  SDKSyncEvent::PostGameVoice(SDKSyncEvent::DidApplyMessageKey, compleCode, "", 0, "", "", 0, "");
}
void GameVoice::CGameVoiceDidSpeechToText(int32_t compleCode, const char* fileID, const char* result) {
  // No path is known for this event. The file id goes in its own field, so a handler can match the
  // text to the recording it asked about.
  SDKSyncEvent::PostGameVoice(SDKSyncEvent::DidSpeechToText, compleCode, "", 0, "", TextOf(fileID), 0, TextOf(result));
}
void GameVoice::CGameVoiceDidStreamSpeechToText(int32_t compleCode, int32_t erroCode, const char* result) {
  // The only voice event that fills erroCode. It has no file id, so a handler cannot tie the text
  // to a file.
  SDKSyncEvent::PostGameVoice(SDKSyncEvent::DidStreamSpeechToText, compleCode, "", 0, "", "", erroCode, TextOf(result));
}

// ---- dispatch: main thread ---------------------------------------------------------

void GameVoice::Operate(int32_t eventType, int32_t compleCode, const std::string& roomName, int32_t memberID,
                        const std::string& filePath, const std::string& fileID, int32_t erroCode,
                        const std::string& result) {
  // The object is looked up when the event is dispatched, so handlers set or replaced after the
  // callback still count. Without an object the event is dropped.
  GameVoice* voice = SDKCenter::GetGameVoice();
  if (voice == nullptr) return;
  // Each case must pass just the fields its callback filled, in the order the handler expects. A
  // new event needs a callback, a case here and a place in the registration call.
  switch (eventType) {
    case SDKSyncEvent::DidJoinRoom:
      Deliver("CGameVoiceDidJoinRoomError: ", voice->m_didJoinRoomCallback, compleCode, roomName, memberID);
      break;
    case SDKSyncEvent::DidStatusUpdate:
      Deliver("CGameVoiceDidStatusUpdateError: ", voice->m_didStatusUpdateCallback, compleCode, roomName, memberID);
      break;
    case SDKSyncEvent::DidQuitRoom:
      Deliver("CGameVoiceDidQuitRoomError: ", voice->m_didQuitRoomCallback, compleCode, roomName);
      break;
    case SDKSyncEvent::DidUpdloadFile:
      Deliver("CGameVoiceDidUpdloadFileError: ", voice->m_didUploadFileCallback, compleCode, filePath, fileID);
      break;
    case SDKSyncEvent::DidDownloadFile:
      Deliver("CGameVoiceDidDownloadFileError: ", voice->m_didDownloadFileCallback, compleCode, filePath, fileID);
      break;
    case SDKSyncEvent::DidPlayRecordedFile:
      Deliver("CGameVoiceDidPlayRecordedFileError: ", voice->m_didPlayRecordFileCallback, compleCode, filePath);
      break;
    case SDKSyncEvent::DidApplyMessageKey:
      Deliver("CGameVoiceDidApplyMessageKeyError: ", voice->m_didApplyMessageKeyCallback, compleCode);
      break;
    case SDKSyncEvent::DidSpeechToText:
      Deliver("CGameVoiceDidSpeechToTextError: ", voice->m_didSpeechToTextCallback, compleCode, fileID, result);
      break;
    case SDKSyncEvent::DidStreamSpeechToText:
      Deliver("CGameVoiceDidStreamSpeechToTextError: ", voice->m_didStreamSpeechToTextCallback, compleCode, erroCode,
              result);
      break;
    // An unknown event type is ignored without a log entry.
    default: break;
  }
}

}  // namespace TarnCore
