// The simulated voice service: rooms joined and quit, recorded messages
// uploaded, downloaded and played, speech to text, and the microphone and
// speaker switches. Calls answer a result code at once; completions arrive
// later through the voice callbacks, as on a phone.
//
// Nothing is recorded from a microphone and no file is written: a "recorded
// file" is a path the service remembers from StartRecording/StopRecording or
// from a download, and an uploaded file is a made-up id mapped to its path.
// That is enough for the cause-and-effect a caller sees: uploading what was
// never recorded fails, downloading an id that was never uploaded fails.
//
// A control override replaces the simulation's validation for one call name:
// its result code is returned, and when that code is OK the call takes
// effect and reports the override's completion code.
#include <algorithm>
#include <map>

#include "internal.h"
#include "vantcore_control.h"

namespace vantcore {
namespace {

// Each field stays null until CGameVoiceSetCallback fills it, and Post treats null as "not
// registered". That function assigns all nine with one brace list, so the field order here must
// match the order of the list there.
struct Callbacks {
  CGameVoiceDidJoinRoomDelegate joinRoom = nullptr;
  CGameVoiceDidStatusUpdateDelegate statusUpdate = nullptr;
  CGameVoiceDidQuitRoomDelegate quitRoom = nullptr;
  CGameVoiceDidUpdloadFileDelegate uploadFile = nullptr;
  CGameVoiceDidDownloadFileDelegate downloadFile = nullptr;
  CGameVoiceDidPlayRecordedFileDelegate playRecordedFile = nullptr;
  CGameVoiceDidApplyMessageKeyDelegate applyMessageKey = nullptr;
  CGameVoiceDidSpeechToTextDelegate speechToText = nullptr;
  CGameVoiceDidStreamSpeechToTextDelegate streamSpeechToText = nullptr;
};

// One joined room. Join keeps names unique across all kinds, so a name alone identifies an entry.
struct Room {
  std::string name;
  // Not owned: it points at the string literal passed by one of the three join functions, which
  // lives as long as the program.
  const char* kind;
  int32_t memberId;
};

// A steered answer for one call name. It stays in force for later calls too, rather than being
// used up by the first.
struct Override {
  // Doubles as the level itself when the steered call is a level getter; elsewhere it is compared
  // with kOk.
  int32_t returnCode;
  int32_t completeCode;
  // Only CGameVoiceSpeechToText reads this; for other calls it is stored and ignored.
  Text text;
};

// The calls an override may steer: every one that answers a code or a level,
// and ApplyMessageKey, whose only answer is its callback.
constexpr std::string_view kSteerable[] = {
    "CGameVoiceApplyMessageKey",     "CGameVoiceSetMaxMessageLength", "CGameVoiceStartRecording",
    "CGameVoiceStopRecording",       "CGameVoiceUploadRecordedFile",  "CGameVoiceDownloadRecordedFile",
    "CGameVoicePlayRecordedFile",    "CGameVoiceStopPlayFile",        "CGameVoiceSpeechToText",
    "CGameVoiceJoinTeamRoom",        "CGameVoiceJoinNationalRoom",    "CGameVoiceJoinFMRoom",
    "CGameVoiceQuitRoom",            "CGameVoiceGetMicLevel",         "CGameVoiceGetSpeakerLevel",
    "CGameVoiceSetSpeakerVolume",    "CGameVoiceTestMic",             "CGameVoiceOpenMic",
    "CGameVoiceCloseMic",            "CGameVoiceOpenSpeaker",         "CGameVoiceCloseSpeaker"};

// Two separate code families: kOk is what a call returns at once, while kSuccess and kFailed
// travel to the callbacks. Keep them apart, since a call may return kOk and still complete with
// kFailed.
constexpr int32_t kOk = VANTCORE_VOICE_OK;
constexpr int32_t kSuccess = VANTCORE_VOICE_COMPLETE_SUCCESS;
constexpr int32_t kFailed = VANTCORE_VOICE_COMPLETE_FAILED;

// Everything the voice service remembers. VoiceReset assigns a fresh object, so the initialisers
// below are also the values after a reset; a new field needs its default here and nothing else.
struct VoiceState {
  Callbacks callbacks;
  int32_t isDefault = 1;
  // Raw answers steered by control; absent: the code decides.
  std::optional<int32_t> completeSuccessAnswer;
  // Optional, so that a steered 0 can be told from "not steered".
  std::optional<int32_t> voiceSuccessAnswer;
  bool initialised = false;
  // Recorded and reported only. The checks in this service look at initialised, never at this
  // flag.
  bool prepared = false;
  bool recording = false;
  bool micOpen = false;
  bool speakerOpen = false;
  Text openId;
  // Holds a path from StartRecording until StopRecording. An override can let StopRecording
  // through with no recording begun, so test it before dereferencing.
  Text recordingPath;
  int32_t mode = 0;
  int32_t maxMessageLength = 60000;
  int32_t speakerVolume = 100;
  int32_t micLevel = 50;
  std::string recognisedText = "hello";
  std::vector<Room> rooms;
  // Distinct paths in the order they were first remembered. Add through Remember, which keeps
  // duplicates out.
  std::vector<std::string> recordedFiles;
  std::map<std::string, std::string> uploaded;  // file id -> path
  // Goes up by one for each accepted join, so joining a room again gives a new member id.
  int32_t nextMemberId = 1;
  int32_t nextFileId = 1;
  // Keyed by the exact function name. std::less<> allows lookups with a string_view without
  // building a std::string.
  std::map<std::string, Override, std::less<>> overrides;
};

// Built on first use, which avoids depending on the initialisation order of globals. C++ makes the
// construction thread-safe, but not later access, which is why the service functions take
// StateLock first.
VoiceState& State() {
  static VoiceState state;
  return state;
}

// Returns null when the call is not steered. The pointer leads into the map, so it must not be
// kept past a change to the overrides; callers use it while holding the lock.
const Override* OverrideOf(std::string_view function) {
  auto it = State().overrides.find(function);
  return it == State().overrides.end() ? nullptr : &it->second;
}

// Compares path text exactly and never looks at the disk, so two spellings of one location count
// as two files.
bool IsRecorded(const std::string& path) {
  const auto& files = State().recordedFiles;
  return std::find(files.begin(), files.end(), path) != files.end();
}

// Recording to the same path twice, or downloading onto a recorded path, leaves a single entry.
void Remember(const std::string& path) {
  if (!IsRecorded(path)) State().recordedFiles.push_back(path);
}

// The name must not be NULL, because comparing a std::string with a null pointer is undefined.
// Callers therefore pass either a name that CheckText accepted or the c_str() of their own copy.
// The iterator is invalid once rooms grows or shrinks.
std::vector<Room>::iterator FindRoom(const char* name) {
  auto& rooms = State().rooms;
  return std::find_if(rooms.begin(), rooms.end(), [&](const Room& room) { return room.name == name; });
}

// Texts travel as Text and reach the callback as const char*.
inline int32_t Unwrap(int32_t value) { return value; }
// The pointer leads into the copy held by the queued call, so a receiver that wants the text later
// has to copy it.
inline const char* Unwrap(const Text& text) { return CStr(text); }

// Queues a callback if one is registered; the arguments are copied so that
// texts outlive the call that caused them.
template <typename Delegate, typename... Args>
int Post(Delegate callback, Args... args) {
  // Only VoiceFire uses this result. The service calls ignore it, so a missing callback does not
  // change what they return or the state they leave.
  if (callback == nullptr) return kFireNotRegistered;
  // The delegate is captured by value too: a call already queued keeps its receiver even if
  // CGameVoiceSetCallback registers another one in the meantime.
  PostCallback([callback, args...] { callback(Unwrap(args)...); });
  return kFireQueued;
}

// The shape every steerable call shares: the override's code or the
// simulation's check decides whether the call goes ahead; the completion
// code is the override's or the one the effect computed.
struct Plan {
  // Null when the call is not steered. It is borrowed from the override map, so a Plan is meant to
  // live only within the locked call that made it.
  const Override* override;
  int32_t result;
  // The override wins over the computed code in both directions: uploading an unknown path can be
  // made to succeed, and a valid upload to fail.
  int32_t Complete(int32_t simulated) const { return override ? override->completeCode : simulated; }
};

// The caller has already worked out its check, and an override discards that result entirely. Code
// after an accepted plan must therefore cope with arguments the check would have refused, such as
// a NULL name or a volume of 150. For level getters, checked is the level rather than a code.
Plan Decide(std::string_view function, int32_t checked) {
  const Override* override = OverrideOf(function);
  return {override, override ? override->returnCode : checked};
}

int32_t CheckInitialised() { return State().initialised ? kOk : VANTCORE_VOICE_NOT_INITIALISED; }

// A missing CGameVoiceInit is reported ahead of a bad argument, so an empty text before
// initialisation gives the not-initialised code.
int32_t CheckText(const char* text) {
  if (!State().initialised) return VANTCORE_VOICE_NOT_INITIALISED;
  return IsEmpty(text) ? VANTCORE_VOICE_BAD_ARGUMENT : kOk;
}

// Shared body of the three join functions. The room is entered in the list before the callback is
// queued, and msTime is only journalled.
int32_t Join(const char* function, const char* kind, const char* roomName, int32_t msTime) {
  Guard guard(StateLock());
  Journal(function, {roomName, msTime});
  int32_t checked = CheckText(roomName);
  // Testing checked first keeps a NULL name away from FindRoom. The kind is not compared: a name
  // joined as a team room is refused as a national room as well.
  if (checked == kOk && FindRoom(roomName) != State().rooms.end()) checked = VANTCORE_VOICE_WRONG_STATE;
  Plan plan = Decide(function, checked);
  if (plan.result != kOk) return plan.result;
  // An override may accept a NULL name, which is then treated as the empty name.
  std::string name = roomName ? roomName : "";
  // Taken only after the join is accepted, so refused joins use up no ids.
  int32_t memberId = State().nextMemberId++;
  auto existing = FindRoom(name.c_str());
  if (existing == State().rooms.end()) {
    State().rooms.push_back({name, kind, memberId});
  } else {
    // Reached only when an override accepts a name already joined. The entry keeps its first kind
    // and gets the new id: "a" joined as team with id 1, then forced as national, stays "team"
    // with id 2.
    existing->memberId = memberId;
  }
  // An override's completion code changes only what is reported; the room stays listed even if
  // that code means failure.
  Post(State().callbacks.joinRoom, plan.Complete(kSuccess), Text(name), memberId);
  return kOk;
}

// A call that only switches a flag of the service.
int32_t Switch(const char* function, bool VoiceState::*flag, bool on) {
  Guard guard(StateLock());
  Journal(function);
  Plan plan = Decide(function, CheckInitialised());
  if (plan.result != kOk) return plan.result;
  State().*flag = on;
  return kOk;
}

}  // namespace

// Also drops the registered callbacks and the initialised flag, and restarts the counters, so the
// first upload afterwards is "voice-file-1" again. It takes no guard itself, unlike the service
// functions.
void VoiceReset() { State() = VoiceState{}; }

// Names must match exactly, including the spelling "Updload". The argument order follows each
// delegate: the stream callback takes both codes before its text, while the join and status
// callbacks have the text between them.
int VoiceFire(std::string_view name, const FireArgs& a) {
  const Callbacks& c = State().callbacks;
  if (name == "CGameVoiceDidJoinRoom") return Post(c.joinRoom, a.code1, a.text1, a.code2);
  if (name == "CGameVoiceDidStatusUpdate") return Post(c.statusUpdate, a.code1, a.text1, a.code2);
  if (name == "CGameVoiceDidQuitRoom") return Post(c.quitRoom, a.code1, a.text1);
  if (name == "CGameVoiceDidUpdloadFile") return Post(c.uploadFile, a.code1, a.text1, a.text2);
  if (name == "CGameVoiceDidDownloadFile") return Post(c.downloadFile, a.code1, a.text1, a.text2);
  if (name == "CGameVoiceDidPlayRecordedFile") return Post(c.playRecordedFile, a.code1, a.text1);
  if (name == "CGameVoiceDidApplyMessageKey") return Post(c.applyMessageKey, a.code1);
  if (name == "CGameVoiceDidSpeechToText") return Post(c.speechToText, a.code1, a.text1, a.text2);
  if (name == "CGameVoiceDidStreamSpeechToText") return Post(c.streamSpeechToText, a.code1, a.code2, a.text1);
  // Kept distinct from Post's kFireNotRegistered, so a misspelt name can be told from a callback
  // nobody set.
  return kFireUnknown;
}

// Returns false for a name this service does not steer, leaving the state untouched.
bool VoiceSetIntAnswer(std::string_view function, int32_t value) {
  if (function == "CGameVoiceIsDefault") {
    State().isDefault = value;
  } else if (function == "CGameVoiceIsCompleteSuccess") {
    State().completeSuccessAnswer = value;
  } else if (function == "CGameVoiceIsVoiceSuccess") {
    State().voiceSuccessAnswer = value;
  } else {
    return false;
  }
  return true;
}

}  // namespace vantcore

using namespace vantcore;

extern "C" {

// Sets the flag and nothing more; a second call keeps rooms, files and settings.
VANTCORE_API void CGameVoiceInit(void) {
  Guard guard(StateLock());
  Journal("CGameVoiceInit");
  State().initialised = true;
}

// Replaces the whole set: a NULL argument unregisters that callback instead of keeping the earlier
// one.
VANTCORE_API void CGameVoiceSetCallback(CGameVoiceDidJoinRoomDelegate joinRoom,
                                        CGameVoiceDidStatusUpdateDelegate statusUpdate,
                                        CGameVoiceDidQuitRoomDelegate quitRoom,
                                        CGameVoiceDidUpdloadFileDelegate uploadFile,
                                        CGameVoiceDidDownloadFileDelegate downloadFile,
                                        CGameVoiceDidPlayRecordedFileDelegate playRecordedFile,
                                        CGameVoiceDidApplyMessageKeyDelegate applyMessageKey,
                                        CGameVoiceDidSpeechToTextDelegate speechToText,
                                        CGameVoiceDidStreamSpeechToTextDelegate streamSpeechToText) {
  Guard guard(StateLock());
  Journal("CGameVoiceSetCallback",
          {Arg::Flag(joinRoom), Arg::Flag(statusUpdate), Arg::Flag(quitRoom), Arg::Flag(uploadFile),
           Arg::Flag(downloadFile), Arg::Flag(playRecordedFile), Arg::Flag(applyMessageKey),
           Arg::Flag(speechToText), Arg::Flag(streamSpeechToText)});
  State().callbacks = {joinRoom,         statusUpdate,    quitRoom,     uploadFile,        downloadFile,
                       playRecordedFile, applyMessageKey, speechToText, streamSpeechToText};
}

VANTCORE_API void CGameVoiceSetOpenId(const char* openId) {
  Guard guard(StateLock());
  Journal("CGameVoiceSetOpenId", {openId});
  State().openId = CopyText(openId);
}

VANTCORE_API void CGameVoicePrepare(void) {
  Guard guard(StateLock());
  Journal("CGameVoicePrepare");
  State().prepared = true;
}

// Returns nothing, so a call before CGameVoiceInit shows up only as kFailed in the callback.
VANTCORE_API void CGameVoiceApplyMessageKey(int32_t msTime) {
  Guard guard(StateLock());
  Journal("CGameVoiceApplyMessageKey", {msTime});
  Plan plan = Decide("CGameVoiceApplyMessageKey", kOk);
  // A steered code other than kOk also silences the callback, so the caller gets no sign at all.
  if (plan.result != kOk) return;
  Post(State().callbacks.applyMessageKey, plan.Complete(State().initialised ? kSuccess : kFailed));
}

VANTCORE_API int32_t CGameVoiceIsDefault(void) {
  Guard guard(StateLock());
  Journal("CGameVoiceIsDefault");
  return State().isDefault;
}

VANTCORE_API int32_t CGameVoiceIsCompleteSuccess(int32_t code) {
  Guard guard(StateLock());
  Journal("CGameVoiceIsCompleteSuccess", {code});
  // Tests whether an answer was set, not its value, so a steered 0 is returned as well.
  if (State().completeSuccessAnswer) return *State().completeSuccessAnswer;
  return code == kSuccess ? 1 : 0;
}

VANTCORE_API int32_t CGameVoiceIsVoiceSuccess(int32_t code) {
  Guard guard(StateLock());
  Journal("CGameVoiceIsVoiceSuccess", {code});
  if (State().voiceSuccessAnswer) return *State().voiceSuccessAnswer;
  return code == kOk ? 1 : 0;
}

// The limit is stored and shown in the voice state; StartRecording does not consult it.
VANTCORE_API int32_t CGameVoiceSetMaxMessageLength(int32_t msTime) {
  Guard guard(StateLock());
  Journal("CGameVoiceSetMaxMessageLength", {msTime});
  int32_t checked = CheckInitialised();
  if (checked == kOk && msTime <= 0) checked = VANTCORE_VOICE_BAD_ARGUMENT;
  Plan plan = Decide("CGameVoiceSetMaxMessageLength", checked);
  if (plan.result != kOk) return plan.result;
  State().maxMessageLength = msTime;
  return kOk;
}

VANTCORE_API int32_t CGameVoiceStartRecording(const char* savePath) {
  Guard guard(StateLock());
  Journal("CGameVoiceStartRecording", {savePath});
  int32_t checked = CheckText(savePath);
  // One recording at a time: a second start is refused until StopRecording has run.
  if (checked == kOk && State().recording) checked = VANTCORE_VOICE_WRONG_STATE;
  Plan plan = Decide("CGameVoiceStartRecording", checked);
  if (plan.result != kOk) return plan.result;
  State().recording = true;
  State().recordingPath = CopyText(savePath);
  return kOk;
}

VANTCORE_API int32_t CGameVoiceStopRecording(void) {
  Guard guard(StateLock());
  Journal("CGameVoiceStopRecording");
  int32_t checked = CheckInitialised();
  if (checked == kOk && !State().recording) checked = VANTCORE_VOICE_WRONG_STATE;
  Plan plan = Decide("CGameVoiceStopRecording", checked);
  if (plan.result != kOk) return plan.result;
  // Only here does the path become a recorded file, so uploading it while still recording
  // completes with kFailed. This must come before the reset below, which discards the path.
  if (State().recordingPath) Remember(*State().recordingPath);
  State().recording = false;
  State().recordingPath.reset();
  return kOk;
}

// Failure has two stages: an empty path is refused in the return value, whereas a path never
// recorded returns kOk and fails in the callback.
VANTCORE_API int32_t CGameVoiceUploadRecordedFile(const char* savePath, int32_t timeout) {
  Guard guard(StateLock());
  Journal("CGameVoiceUploadRecordedFile", {savePath, timeout});
  Plan plan = Decide("CGameVoiceUploadRecordedFile", CheckText(savePath));
  if (plan.result != kOk) return plan.result;
  std::string path = savePath ? savePath : "";
  int32_t complete = plan.Complete(IsRecorded(path) ? kSuccess : kFailed);
  // A failed upload hands the callback an empty text as its id, not an absent one.
  Text fileId = std::string();
  if (complete == kSuccess) {
    // Ids are numbered per successful upload, not per path: uploading one path twice gives
    // "voice-file-1" and "voice-file-2", both mapped to it.
    fileId = "voice-file-" + std::to_string(State().nextFileId++);
    State().uploaded[*fileId] = path;
  }
  Post(State().callbacks.uploadFile, complete, Text(path), fileId);
  return kOk;
}

VANTCORE_API int32_t CGameVoiceDownloadRecordedFile(const char* fileID, const char* savePath, int32_t timeout) {
  Guard guard(StateLock());
  Journal("CGameVoiceDownloadRecordedFile", {fileID, savePath, timeout});
  int32_t checked = CheckText(fileID);
  if (checked == kOk) checked = CheckText(savePath);
  Plan plan = Decide("CGameVoiceDownloadRecordedFile", checked);
  if (plan.result != kOk) return plan.result;
  std::string id = fileID ? fileID : "";
  std::string path = savePath ? savePath : "";
  int32_t complete = plan.Complete(State().uploaded.count(id) ? kSuccess : kFailed);
  // From here on the saved path counts as recorded, so it can be played or uploaded like a file of
  // the caller's own.
  if (complete == kSuccess) Remember(path);
  Post(State().callbacks.downloadFile, complete, Text(path), Text(id));
  return kOk;
}

// Accepts recorded and downloaded paths alike, as both end up in recordedFiles. An unknown path
// returns kOk and fails in the callback.
VANTCORE_API int32_t CGameVoicePlayRecordedFile(const char* voiceFilePath) {
  Guard guard(StateLock());
  Journal("CGameVoicePlayRecordedFile", {voiceFilePath});
  Plan plan = Decide("CGameVoicePlayRecordedFile", CheckText(voiceFilePath));
  if (plan.result != kOk) return plan.result;
  std::string path = voiceFilePath ? voiceFilePath : "";
  // Playback is instantaneous here: the callback reports its end.
  Post(State().callbacks.playRecordedFile, plan.Complete(IsRecorded(path) ? kSuccess : kFailed), Text(path));
  return kOk;
}

// Nothing to stop, since playback ends within the call that starts it; only the result code
// matters, and no callback follows.
VANTCORE_API int32_t CGameVoiceStopPlayFile(void) {
  Guard guard(StateLock());
  Journal("CGameVoiceStopPlayFile");
  return Decide("CGameVoiceStopPlayFile", CheckInitialised()).result;
}

// Expects an id handed out by an upload, not a path; a recorded path that was never uploaded
// completes with kFailed. Timeout and language are only journalled.
VANTCORE_API int32_t CGameVoiceSpeechToText(const char* fileId, int32_t timeout, int32_t language) {
  Guard guard(StateLock());
  Journal("CGameVoiceSpeechToText", {fileId, timeout, language});
  Plan plan = Decide("CGameVoiceSpeechToText", CheckText(fileId));
  if (plan.result != kOk) return plan.result;
  std::string id = fileId ? fileId : "";
  int32_t complete = plan.Complete(State().uploaded.count(id) ? kSuccess : kFailed);
  Text result = std::string();
  if (complete == kSuccess) {
    // An override without a text falls back to the default recognised text. On failure the result
    // stays empty, whatever text the override carries.
    result = plan.override && plan.override->text ? *plan.override->text : State().recognisedText;
  }
  Post(State().callbacks.speechToText, complete, Text(id), result);
  return kOk;
}

// The three join functions share one room list and differ only in the kind stored and the name
// journalled. Overrides go by that name, so steering one leaves the other two alone.
VANTCORE_API int32_t CGameVoiceJoinTeamRoom(const char* roomName, int32_t msTime) {
  return Join("CGameVoiceJoinTeamRoom", "team", roomName, msTime);
}

VANTCORE_API int32_t CGameVoiceJoinNationalRoom(const char* roomName, int32_t msTime) {
  return Join("CGameVoiceJoinNationalRoom", "national", roomName, msTime);
}

VANTCORE_API int32_t CGameVoiceJoinFMRoom(const char* roomName, int32_t msTime) {
  return Join("CGameVoiceJoinFMRoom", "fm", roomName, msTime);
}

VANTCORE_API int32_t CGameVoiceQuitRoom(const char* roomName, int32_t msTime) {
  Guard guard(StateLock());
  Journal("CGameVoiceQuitRoom", {roomName, msTime});
  int32_t checked = CheckText(roomName);
  // As in Join, the order of the tests keeps a NULL name from reaching FindRoom.
  if (checked == kOk && FindRoom(roomName) == State().rooms.end()) checked = VANTCORE_VOICE_WRONG_STATE;
  Plan plan = Decide("CGameVoiceQuitRoom", checked);
  if (plan.result != kOk) return plan.result;
  std::string name = roomName ? roomName : "";
  auto room = FindRoom(name.c_str());
  // An override can accept a room that was never joined, and erasing end() is undefined. The quit
  // callback is queued either way.
  if (room != State().rooms.end()) State().rooms.erase(room);
  Post(State().callbacks.quitRoom, plan.Complete(kSuccess), Text(name));
  return kOk;
}

VANTCORE_API void CGameVoiceSetMode(int32_t mode) {
  Guard guard(StateLock());
  Journal("CGameVoiceSetMode", {mode});
  State().mode = mode;
}

// Returns a level, not a result code, so it has no not-initialised answer: a closed microphone
// reads 0.
VANTCORE_API int32_t CGameVoiceGetMicLevel(int32_t fadeOut) {
  Guard guard(StateLock());
  Journal("CGameVoiceGetMicLevel", {fadeOut});
  return Decide("CGameVoiceGetMicLevel", State().micOpen ? State().micLevel : 0).result;
}

// An open speaker reads exactly the volume set, 100 by default, and a closed one reads 0.
VANTCORE_API int32_t CGameVoiceGetSpeakerLevel(void) {
  Guard guard(StateLock());
  Journal("CGameVoiceGetSpeakerLevel");
  return Decide("CGameVoiceGetSpeakerLevel", State().speakerOpen ? State().speakerVolume : 0).result;
}

VANTCORE_API int32_t CGameVoiceSetSpeakerVolume(int32_t vol) {
  Guard guard(StateLock());
  Journal("CGameVoiceSetSpeakerVolume", {vol});
  int32_t checked = CheckInitialised();
  // Both ends are allowed: 0 and 100 pass, -1 and 101 are refused.
  if (checked == kOk && (vol < 0 || vol > 100)) checked = VANTCORE_VOICE_BAD_ARGUMENT;
  Plan plan = Decide("CGameVoiceSetSpeakerVolume", checked);
  if (plan.result != kOk) return plan.result;
  // Matters only when an override skipped the range check: 150 is stored as 100 and -5 as 0, so
  // the stored volume stays within range.
  State().speakerVolume = std::clamp(vol, 0, 100);
  return kOk;
}

// Answers a code only; it neither needs the microphone open nor opens it.
VANTCORE_API int32_t CGameVoiceTestMic(void) {
  Guard guard(StateLock());
  Journal("CGameVoiceTestMic");
  return Decide("CGameVoiceTestMic", CheckInitialised()).result;
}

VANTCORE_API int32_t CGameVoiceOpenMic(void) { return Switch("CGameVoiceOpenMic", &VoiceState::micOpen, true); }
VANTCORE_API int32_t CGameVoiceCloseMic(void) { return Switch("CGameVoiceCloseMic", &VoiceState::micOpen, false); }
VANTCORE_API int32_t CGameVoiceOpenSpeaker(void) {
  return Switch("CGameVoiceOpenSpeaker", &VoiceState::speakerOpen, true);
}
VANTCORE_API int32_t CGameVoiceCloseSpeaker(void) {
  return Switch("CGameVoiceCloseSpeaker", &VoiceState::speakerOpen, false);
}

// For example, returnCode VANTCORE_VOICE_OK with completeCode VANTCORE_VOICE_COMPLETE_FAILED for
// "CGameVoiceJoinTeamRoom" makes the join return OK and its callback report failure.
VANTCORE_API int32_t vantcore_control_set_voice_outcome(const char* function, int32_t returnCode,
                                                       int32_t completeCode, const char* text) {
  Guard guard(StateLock());
  if (function == nullptr) {
    // Clears the overrides only; answers set through VoiceSetIntAnswer stay until a reset.
    State().overrides.clear();
    return 1;
  }
  if (std::find(std::begin(kSteerable), std::end(kSteerable), std::string_view(function)) == std::end(kSteerable)) {
    return 0;
  }
  // Replaces any earlier override of that name as a whole, so a NULL text also drops a text set
  // before.
  State().overrides[function] = {returnCode, completeCode, CopyText(text)};
  return 1;
}

// Reports what the service calls changed. Steering, such as overrides and fixed answers, is left
// out, as are the registered callbacks.
VANTCORE_API char* vantcore_control_voice_state(void) {
  return GiveJson([](Json& json) {
    const VoiceState& s = State();
    json.StartObject();
    json.Key("initialised");
    json.Bool(s.initialised);
    json.Key("prepared");
    json.Bool(s.prepared);
    json.Key("recording");
    json.Bool(s.recording);
    json.Key("micOpen");
    json.Bool(s.micOpen);
    json.Key("speakerOpen");
    json.Bool(s.speakerOpen);
    json.Key("openId");
    Put(json, s.openId);
    json.Key("recordingPath");
    Put(json, s.recordingPath);
    json.Key("mode");
    json.Int(s.mode);
    json.Key("maxMessageLength");
    json.Int(s.maxMessageLength);
    json.Key("speakerVolume");
    json.Int(s.speakerVolume);
    json.Key("rooms");
    json.StartArray();
    for (const Room& room : s.rooms) {
      json.StartObject();
      json.Key("name");
      json.String(room.name.c_str());
      json.Key("kind");
      json.String(room.kind);
      json.Key("memberId");
      json.Int(room.memberId);
      json.EndObject();
    }
    json.EndArray();
    json.Key("recordedFiles");
    json.StartArray();
    for (const std::string& path : s.recordedFiles) json.String(path.c_str());
    json.EndArray();
    json.Key("uploaded");
    json.StartObject();
    // The map sorts ids as text, so "voice-file-10" is listed before "voice-file-2"; do not read
    // the order as upload order.
    for (const auto& [id, path] : s.uploaded) {
      json.Key(id.c_str());
      json.String(path.c_str());
    }
    json.EndObject();
    json.EndObject();
  });
}

}  // extern "C"
