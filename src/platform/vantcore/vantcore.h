/* vantcore: the phone-services library as the framework sees it.
 *
 * This header lists every C function of libvantcore.so that the framework's
 * SDK bridge looks up by name: account, advertising, analytics, push, share,
 * voice, crash reports, device facts, text dictionaries, the generic call
 * protocol and the callback registrations. The names are the ones the bridge
 * and the scripts share, misspellings included (CAccountCallFuntionBegin,
 * CAccountSwtichAccount, CDictionayAllKeys, ...); do not "fix" them.
 *
 * Conventions that hold for every function:
 *   - C calling convention; integers are int32_t; a bool is an int32_t 0 or 1.
 *   - Text is NUL-terminated UTF-8; NULL means absent. Text passed in is read
 *     during the call only (the library copies what it keeps).
 *   - Text returned is a fresh buffer from malloc, owned by the caller, who
 *     releases it with free(); NULL means absent.
 *   - A yes/no answer (...IsDefault, ...Has..., ...IsCompleteSuccess,
 *     ...IsVoiceSuccess) is 1 for yes and 0 for no. CDeviceHasNotchInScreen
 *     also answers 1 or 0.
 *   - Callbacks given to the ...SetCallback and ...ClickCallback functions are
 *     called later on the library's own callback thread, one at a time, in the
 *     order the events happened; never inside the call that registers them or
 *     inside the call that causes them. Their text arguments are valid during
 *     the callback only. A later registration replaces the earlier one; an
 *     event that happens while no callback is registered is dropped.
 *   - Every function may be called from any thread.
 *
 * Dictionary handles, cursors and dictionary keys are opaque pointer-sized
 * values. They are names in a table of the library, not addresses, so a
 * stale or foreign value reads as empty instead of being dereferenced.
 *
 * Tests and the command-line host steer the simulated services through
 * vantcore_control.h, which this header deliberately does not include.
 */
#ifndef VANTCORE_H
#define VANTCORE_H

#include <stdint.h>

#if defined(__GNUC__)
#define VANTCORE_API __attribute__((visibility("default")))
#else
#define VANTCORE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Callback types ----------------------------------------------------- */

/* Account. Login finished: a failure carries a message that is present and
 * does not end with a space; success carries NULL (or a text ending in a
 * space) whatever the code says. */
typedef void (*CAccountDidLoginFinishedDelegate)(int32_t errorCode, const char* error);
typedef void (*CAccountDidLoginCancelDelegate)(void);
typedef void (*CAccountDidLogoutFinishedDelegate)(int32_t from);
typedef void (*CAccountDidBindingFinishedDelegate)(const char* result, int32_t code);
typedef void (*CAccountDidShareFinishedDelegate)(int32_t code);

/* Advertising. The finish callbacks report success with NULL or "". */
typedef void (*CGameRewardFinishDelegate)(const char* error);
typedef void (*CGameFullSrceenFinishDelegate)(const char* error);
typedef void (*CGameSplashFinishDelegate)(const char* error);
typedef void (*CGameBannerAdClickDelegate)(void);
typedef void (*CGameInfomationAdClickDelegate)(void);
typedef void (*CGameInteractionAdClickDelegate)(void);

/* Voice. */
typedef void (*CGameVoiceDidJoinRoomDelegate)(int32_t compleCode, const char* roomName, int32_t memberID);
typedef void (*CGameVoiceDidStatusUpdateDelegate)(int32_t status, const char* roomName, int32_t memberID);
typedef void (*CGameVoiceDidQuitRoomDelegate)(int32_t compleCode, const char* roomName);
typedef void (*CGameVoiceDidUpdloadFileDelegate)(int32_t compleCode, const char* filePath, const char* fileID);
typedef void (*CGameVoiceDidDownloadFileDelegate)(int32_t compleCode, const char* filePath, const char* fileID);
typedef void (*CGameVoiceDidPlayRecordedFileDelegate)(int32_t compleCode, const char* filePath);
typedef void (*CGameVoiceDidApplyMessageKeyDelegate)(int32_t compleCode);
typedef void (*CGameVoiceDidSpeechToTextDelegate)(int32_t compleCode, const char* fileID, const char* result);
typedef void (*CGameVoiceDidStreamSpeechToTextDelegate)(int32_t compleCode, int32_t erroCode, const char* result);

/* ---- Account (CAccount) ------------------------------------------------- */

VANTCORE_API void CAccountInit(void);
VANTCORE_API void CAccountSetCallback(CAccountDidLoginFinishedDelegate loginFinished,
                                      CAccountDidLoginCancelDelegate loginCancel,
                                      CAccountDidLogoutFinishedDelegate logoutFinished,
                                      CAccountDidBindingFinishedDelegate bindingFinished,
                                      CAccountDidShareFinishedDelegate shareFinished);
VANTCORE_API void CAccountPrepare(void);
/* Forgets the current session without a logout callback. */
VANTCORE_API void CAccountClean(void);
VANTCORE_API int32_t CAccountIsDefault(void);
VANTCORE_API int32_t CAccountHasUserCenter(void);
VANTCORE_API void CAccountGotoUserCenter(void);
VANTCORE_API int32_t CAccountHasServiceCenter(void);
VANTCORE_API void CAccountGotoServiceCenter(void);
/* Facts of the signed-in user; NULL while nobody is signed in. */
VANTCORE_API char* CAccountGetName(void);
VANTCORE_API char* CAccountGetId(void);
VANTCORE_API char* CAccountGetSessionId(void);
VANTCORE_API char* CAccountGetGender(void);
VANTCORE_API char* CAccountGetEmail(void);
VANTCORE_API char* CAccountGetProfileImage(void);
/* Facts of the device and the publishing channel; always answered. */
VANTCORE_API char* CAccountGetLocale(void);
VANTCORE_API char* CAccountGetChannelId(void);
VANTCORE_API char* CAccountGetChannelName(void);
VANTCORE_API char* CAccountGetAppId(void);
VANTCORE_API char* CAccountGetAppKey(void);
/* Outcome by the login-finished or login-cancel callback. */
VANTCORE_API void CAccountLogin(void);
/* Outcome by the logout callback. */
VANTCORE_API void CAccountLogout(void);
/* Ends the session and signs in again: outcome by the login callbacks. */
VANTCORE_API void CAccountSwtichAccount(void);
VANTCORE_API void CAccountGotoBBS(void);
/* Outcome by the share-finished callback. */
VANTCORE_API void CAccountGotoShare(const char* url);
VANTCORE_API void CAccountSetOpenId(const char* openId);
VANTCORE_API void CAccountGotoEnterAPPCetner(void);
VANTCORE_API void CAccountShowToolbar(int32_t visible);
VANTCORE_API void CAccountShowToolbarWithPlace(int32_t visible, int32_t place);
VANTCORE_API void CAccountShowDealView(void);
/* Outcome by the binding-finished callback. */
VANTCORE_API void CAccountBindingAccount(void);
VANTCORE_API int32_t CAccountHasExitWindow(void);
VANTCORE_API void CAccountUseSDKExitWindow(void);

/* Generic call protocol of the account service. Other-info and sync
 * parameters are keyed text stores; a NULL value removes the key. A generic
 * call is one bracket: CallFuntionBegin, AddFunctionParam pairs, CallFunction
 * with the service function's name, CallFunctionEnd. */
VANTCORE_API char* CAccountGetOtherInfo(const char* key);
VANTCORE_API void CAccountSetOtherInfo(const char* key, const char* value);
VANTCORE_API void CAccountCallFuntionBegin(void);
VANTCORE_API void CAccountAddFunctionParam(const char* key, const char* value);
VANTCORE_API void CAccountCallFunction(const char* functionName);
VANTCORE_API void CAccountCallFunctionEnd(void);
VANTCORE_API void CAccountSetSyncParam(const char* key, const char* value);
VANTCORE_API char* CAccountGetSyncParam(const char* key);
/* A new dictionary handle holding every sync parameter, in first-set order. */
VANTCORE_API void* CAccountGetAllSyncParam(void);
VANTCORE_API void CAccountCleanSyncParam(void);

/* ---- Advertising (CGameAd, CGame, CG) ----------------------------------- */

VANTCORE_API void CGameRewardSetCallback(CGameRewardFinishDelegate finished);
VANTCORE_API void CGameFullSrceenSetCallback(CGameFullSrceenFinishDelegate finished);
VANTCORE_API void CGameSplashSetCallback(CGameSplashFinishDelegate finished);
VANTCORE_API void CGameBannerAdClickCallback(CGameBannerAdClickDelegate clicked);
VANTCORE_API void CGameInfomationAdClickCallback(CGameInfomationAdClickDelegate clicked);
VANTCORE_API void CGameInteractionAdClickCallback(CGameInteractionAdClickDelegate clicked);
/* The parameters of the next advertisement ("GUID", "VideoCode",
 * "VideoOrientation", "UserID", "AdWay") are other-info pairs. */
VANTCORE_API char* CGameAdGetOtherInfo(const char* key);
VANTCORE_API void CGameAdSetOtherInfo(const char* key, const char* value);
/* Play calls finish through their finish callback; an advertisement without
 * a "VideoCode" fails with a message saying so. Preloading reports nothing. */
VANTCORE_API void CGPreLoadRewardAd(void);
VANTCORE_API void CGPlayRewardAd(void);
VANTCORE_API void CGPlayFullScreenAd(void);
VANTCORE_API void CGOperateSplash(void);
/* Shown until further notice; clicks arrive through the click callbacks. */
VANTCORE_API void CGOperateBanner(void);
VANTCORE_API void CGOperateInformation(void);
VANTCORE_API void CGOperateInteraction(void);

/* ---- Analytics (CGameAnalysis) ------------------------------------------ */

/* Returns the analytics session's name (the bridge discards it). */
VANTCORE_API char* CGameAnalysisPrepare(void);
VANTCORE_API char* CGameAnalysisGetOtherInfo(const char* key);
/* Also adds the pair to the event being built. */
VANTCORE_API void CGameAnalysisSetOtherInfo(const char* key, const char* value);
/* Sends the pairs set since the last commit as one event; an event without
 * "AnalysisParamCommitType" is rejected. */
VANTCORE_API void CGameAnalysisCommit(void);

/* ---- Push (CPush) ------------------------------------------------------- */

VANTCORE_API void CPushPrepare(void);
/* Schedules (or replaces) the local notification named by key. */
VANTCORE_API void CPushLocalPush(const char* key, const char* content, const char* time,
                                 int32_t pushType, int32_t repeatUnit);
VANTCORE_API void CPushCancelPush(const char* key);
VANTCORE_API void CPushSetOtherInfo(const char* key, const char* value);
VANTCORE_API void CPushCallFuntionBegin(void);
VANTCORE_API void CPushAddFunctionParam(const char* key, const char* value);
VANTCORE_API void CPushCallFunction(const char* functionName);
VANTCORE_API void CPushCallFunctionEnd(void);

/* ---- Share (CShare) ----------------------------------------------------- */

VANTCORE_API void CSharePrepare(void);
VANTCORE_API void CShareShareText(const char* text, int32_t scene);
VANTCORE_API void CShareShareImage(const char* shareImage, const char* thumbImage, const char* tagName,
                                   const char* description, const char* title, const char* messageExt,
                                   const char* action, int32_t scene, int32_t shareType);
VANTCORE_API void CShareShareMusicURL(const char* musicURL, const char* dataURL, const char* description,
                                      const char* title, const char* thumbImage, int32_t scene);
VANTCORE_API void CShareShareVideoURL(const char* videoURL, const char* description, const char* title,
                                      const char* thumbImage, int32_t scene);
VANTCORE_API void CShareShareLinkURL(const char* urlstring, const char* tagName, const char* description,
                                     const char* title, const char* thumbImage, int32_t scene);

/* ---- Voice (CGameVoice) ------------------------------------------------- */

/* Result codes returned by the voice calls, and completion codes carried by
 * the voice callbacks. Two separate code spaces: ask CGameVoiceIsVoiceSuccess
 * about the first and CGameVoiceIsCompleteSuccess about the second. */
enum {
  VANTCORE_VOICE_OK = 0,              /* the call was accepted */
  VANTCORE_VOICE_NOT_INITIALISED = 1, /* CGameVoiceInit has not run */
  VANTCORE_VOICE_BAD_ARGUMENT = 2,    /* absent or empty name, path or id; value out of range */
  VANTCORE_VOICE_WRONG_STATE = 3      /* already in / not in that room, not recording */
};
enum {
  VANTCORE_VOICE_COMPLETE_SUCCESS = 1, /* the operation completed */
  VANTCORE_VOICE_COMPLETE_FAILED = 2   /* unknown file or id, or the service refused */
};

VANTCORE_API void CGameVoiceInit(void);
VANTCORE_API void CGameVoiceSetCallback(CGameVoiceDidJoinRoomDelegate joinRoom,
                                        CGameVoiceDidStatusUpdateDelegate statusUpdate,
                                        CGameVoiceDidQuitRoomDelegate quitRoom,
                                        CGameVoiceDidUpdloadFileDelegate uploadFile,
                                        CGameVoiceDidDownloadFileDelegate downloadFile,
                                        CGameVoiceDidPlayRecordedFileDelegate playRecordedFile,
                                        CGameVoiceDidApplyMessageKeyDelegate applyMessageKey,
                                        CGameVoiceDidSpeechToTextDelegate speechToText,
                                        CGameVoiceDidStreamSpeechToTextDelegate streamSpeechToText);
VANTCORE_API void CGameVoiceSetOpenId(const char* openId);
VANTCORE_API void CGameVoicePrepare(void);
/* Outcome by the apply-message-key callback. */
VANTCORE_API void CGameVoiceApplyMessageKey(int32_t msTime);
VANTCORE_API int32_t CGameVoiceIsDefault(void);
VANTCORE_API int32_t CGameVoiceIsCompleteSuccess(int32_t code);
VANTCORE_API int32_t CGameVoiceIsVoiceSuccess(int32_t code);
VANTCORE_API int32_t CGameVoiceSetMaxMessageLength(int32_t msTime);
VANTCORE_API int32_t CGameVoiceStartRecording(const char* savePath);
VANTCORE_API int32_t CGameVoiceStopRecording(void);
/* Outcome by the upload callback, which names the file id to download by. */
VANTCORE_API int32_t CGameVoiceUploadRecordedFile(const char* savePath, int32_t timeout);
VANTCORE_API int32_t CGameVoiceDownloadRecordedFile(const char* fileID, const char* savePath, int32_t timeout);
VANTCORE_API int32_t CGameVoicePlayRecordedFile(const char* voiceFilePath);
VANTCORE_API int32_t CGameVoiceStopPlayFile(void);
VANTCORE_API int32_t CGameVoiceSpeechToText(const char* fileId, int32_t timeout, int32_t language);
/* Outcome by the join-room callback, which carries the member id. */
VANTCORE_API int32_t CGameVoiceJoinTeamRoom(const char* roomName, int32_t msTime);
VANTCORE_API int32_t CGameVoiceJoinNationalRoom(const char* roomName, int32_t msTime);
VANTCORE_API int32_t CGameVoiceJoinFMRoom(const char* roomName, int32_t msTime);
VANTCORE_API int32_t CGameVoiceQuitRoom(const char* roomName, int32_t msTime);
VANTCORE_API void CGameVoiceSetMode(int32_t mode);
/* Level getters answer a level (0 to 100), not a result code. */
VANTCORE_API int32_t CGameVoiceGetMicLevel(int32_t fadeOut);
VANTCORE_API int32_t CGameVoiceGetSpeakerLevel(void);
VANTCORE_API int32_t CGameVoiceSetSpeakerVolume(int32_t vol);
VANTCORE_API int32_t CGameVoiceTestMic(void);
VANTCORE_API int32_t CGameVoiceOpenMic(void);
VANTCORE_API int32_t CGameVoiceCloseMic(void);
VANTCORE_API int32_t CGameVoiceOpenSpeaker(void);
VANTCORE_API int32_t CGameVoiceCloseSpeaker(void);

/* ---- Crash reports (CBugReport) ----------------------------------------- */

VANTCORE_API void CBugReportPrepare(void);
VANTCORE_API void CBugReportSetUserIdentifier(const char* userId);
VANTCORE_API void CBugReportSetUserValue(const char* key, const char* value);
VANTCORE_API void CBugReportSetTag(int32_t tag);
/* Records the report. terminate is recorded too, but never ends the process:
 * a host that wants to stop does so itself. */
VANTCORE_API void CBugReportReportExceptionWithCategory(int32_t category, const char* name, const char* reason,
                                                        const char* callStack, const char* extraInfo,
                                                        int32_t terminate);

/* ---- Device (CDevice) --------------------------------------------------- */

/* Read from <device folder>/device.json on every call; see vantcore_control.h
 * for the keys and the defaults. */
VANTCORE_API int32_t CDeviceHasNotchInScreen(void);
VANTCORE_API int32_t CDeviceGetNotchWidth(void);
VANTCORE_API int32_t CDeviceGetNotchHeight(void);
VANTCORE_API char* CDeviceGetAppVersion(void);
VANTCORE_API char* CDeviceGetAppBuild(void);
/* Full path of the expansion file; NULL when there is none. */
VANTCORE_API char* CDeviceGetObbPath(void);

/* ---- Dictionaries (CDictionary, CDictionay, Safe2String) ---------------- */

/* A dictionary is a list of text pairs in the order they were added; adding
 * a key again adds a second pair, so a reader that keeps the last value of a
 * key sees the latest one. The library keeps at most 4096 handles, cursors
 * and keys at once and forgets the oldest beyond that: callers never release
 * them, and a forgotten one reads as empty. */
VANTCORE_API void* CDictionaryMake(void);
VANTCORE_API void CDictionaryAdd(void* dict, const char* key, const char* value);
/* A cursor over the pairs as they are now; later additions are not seen. */
VANTCORE_API void* CDictionayAllKeys(void* dict);
VANTCORE_API int32_t CDictionayHasNext(void* dict, void* cursor);
/* Advances the cursor to the next pair and returns its key as an opaque value. */
VANTCORE_API void* CDictionayNextKey(void* dict, void* cursor);
/* The text of a key returned by CDictionayNextKey; NULL for anything else. */
VANTCORE_API char* Safe2String(void* key);
/* The value of the pair key was taken from, when cursor is the cursor that
 * yielded it; otherwise the latest value of key's text in dict, or NULL. */
VANTCORE_API char* CDictionayNextStringValue(void* dict, void* cursor, void* key);

#ifdef __cplusplus
}
#endif

#endif /* VANTCORE_H */
