/* vantcore control: the switches behind the simulated phone services.
 *
 * libvantcore.so simulates the phone's account, advertising, analytics, push,
 * share, voice, crash-report and device services. The framework only sees
 * vantcore.h; this header is for the tests and for `tarn run`, which need to
 * decide how the services answer (a login that fails, an advertisement that
 * never finishes), to make the services call back on their own (a user who
 * clicks a banner, a voice room status change) and to read back what the
 * framework asked of them. Like the service functions these are looked up
 * with dlsym, so a host that never steers the library never needs them.
 *
 * Conventions: the same as vantcore.h. Text returned is a fresh malloc
 * buffer the caller releases with free(). Read-backs return JSON text. Every
 * function may be called from any thread, also from inside a callback.
 * Services are named by the prefix of their functions: "CAccount", "CGameAd",
 * "CGameAnalysis", "CPush". Outcomes are named by the service function they
 * steer ("CAccountIsDefault", "CGPlayRewardAd").
 *
 * Device facts come from <device folder>/device.json, read again on every
 * question, so a test may rewrite the file between calls. The device folder
 * is the one set by vantcore_control_set_device_dir, else $TARN_DEVICE_DIR.
 * Keys, with the answer when the key, the file or the folder is missing, or
 * the value has the wrong JSON type:
 *
 *   key           type               default
 *   "model"       string             "Tarn Simulated Phone"
 *   "memoryMB"    integer            4096
 *   "notchWidth"  integer            0
 *   "notchHeight" integer            0
 *   "hasNotch"    bool               true when both notch sizes are above 0
 *   "appVersion"  string             "1.0.0"
 *   "appBuild"    string or integer  "1"
 *   "obbPath"     string             <device folder>/main.obb when that file
 *                                    exists, else none (NULL); a relative path
 *                                    is taken from the device folder, "" is
 *                                    answered as ""
 *
 * "model" and "memoryMB" are engine facts that no vantcore function answers;
 * they are here so that one file describes the device, and are shown by
 * vantcore_control_device_facts.
 *
 * Other defaults after loading or vantcore_control_reset:
 *   - login succeeds with code 0 and no message; logout reports origin 0;
 *     binding succeeds with code 0 and result "bound"; sharing succeeds with 0;
 *   - CAccountIsDefault 1, CAccountHasUserCenter 1, CAccountHasServiceCenter 1,
 *     CAccountHasExitWindow 0, CGameVoiceIsDefault 1;
 *   - account facts: name "Tarn Player", id "10001", session id "session-N"
 *     (N counts the sign-ins), gender "unknown", email "player@example.com",
 *     profile image "", locale "en_US", channel id "1", channel name
 *     "official", app id "1000", app key "tarn-app-key"; CGameAnalysisPrepare
 *     answers "analysis-session";
 *   - every advertisement finishes with no error text;
 *   - voice: microphone and speaker closed, speaker volume 100, an open
 *     microphone reads level 50, speech to text recognises "hello".
 */
#ifndef VANTCORE_CONTROL_H
#define VANTCORE_CONTROL_H

#include <stdint.h>

#include "vantcore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Login outcomes for vantcore_control_set_login_outcome. */
enum {
  VANTCORE_LOGIN_SUCCEED = 0,  /* a session starts; login-finished(code, message) */
  VANTCORE_LOGIN_FAIL = 1,     /* no session; login-finished(code, message) */
  VANTCORE_LOGIN_CANCEL = 2,   /* no session; login-cancel() */
  VANTCORE_LOGIN_NO_ANSWER = 3 /* no session, no callback: the user never finishes */
};

/* Error code of the login-finished callback when CAccountLogin runs before
 * CAccountInit; the message is "account service not initialised". */
#define VANTCORE_ACCOUNT_NOT_INITIALISED (-1)
/* Error text of an advertisement played without a "VideoCode" other-info. */
#define VANTCORE_AD_MISSING_CODE "missing VideoCode"
/* Share code of CAccountGotoShare with an absent or empty address. */
#define VANTCORE_SHARE_NO_URL 2

/* ---- State ---------------------------------------------------------------- */

/* Forgets everything: registered callbacks, stores, sessions, outcomes, the
 * journal, the device folder setting. Callbacks still queued are dropped;
 * one that is running is waited for, unless reset is called from inside it. */
VANTCORE_API void vantcore_control_reset(void);

/* Waits until every queued callback has been delivered and none is running.
 *   timeoutMs: longest wait in milliseconds.
 * Returns 1 when idle, 0 on time-out or when called from a callback. */
VANTCORE_API int32_t vantcore_control_flush(int32_t timeoutMs);

/* ---- Device --------------------------------------------------------------- */

/* Chooses the device folder.
 *   dir: folder holding device.json; NULL goes back to $TARN_DEVICE_DIR.
 * Returns 1 when <dir>/device.json exists and holds a JSON object, else 0
 * (the defaults answer). */
VANTCORE_API int32_t vantcore_control_set_device_dir(const char* dir);

/* The facts answered now, defaults filled in, as a JSON object with the keys
 * of the table above plus "source": the device.json path read, or null. */
VANTCORE_API char* vantcore_control_device_facts(void);

/* ---- Outcomes ------------------------------------------------------------- */

/* How later CAccountLogin and CAccountSwtichAccount calls end.
 *   outcome: one of VANTCORE_LOGIN_*.
 *   code:    errorCode of the login-finished callback (SUCCEED and FAIL).
 *   message: its error text, copied; NULL with FAIL becomes "login failed". */
VANTCORE_API void vantcore_control_set_login_outcome(int32_t outcome, int32_t code, const char* message);

/* How later CAccountBindingAccount calls end: binding-finished(result, code).
 *   code:   0 binds the account, anything else leaves it unbound.
 *   result: the result text, copied; NULL is passed on as NULL. */
VANTCORE_API void vantcore_control_set_binding_outcome(int32_t code, const char* result);

/* How later CAccountGotoShare calls with an address end.
 *   code: the share-finished code (0 is success). */
VANTCORE_API void vantcore_control_set_share_outcome(int32_t code);

/* The origin reported by later CAccountLogout calls.
 *   from: the logout-finished argument. */
VANTCORE_API void vantcore_control_set_logout_origin(int32_t from);

/* The raw answer of a yes/no function, so a caller can be shown 2 or -1.
 *   function: "CAccountIsDefault", "CAccountHasUserCenter",
 *             "CAccountHasServiceCenter", "CAccountHasExitWindow",
 *             "CGameVoiceIsDefault", "CGameVoiceIsCompleteSuccess" or
 *             "CGameVoiceIsVoiceSuccess" (the last two then answer value
 *             whatever code they are asked about, until reset).
 *   value:    what it returns from now on.
 * Returns 1, or 0 for a function it does not steer. */
VANTCORE_API int32_t vantcore_control_set_int_answer(const char* function, int32_t value);

/* The answer of a text function.
 *   function: one of the CAccountGet... facts, or "CGameAnalysisPrepare".
 *   text:     what it returns from now on, copied; NULL makes it absent.
 *             Facts of the signed-in user stay absent while nobody is in.
 * Returns 1, or 0 for a function it does not steer. */
VANTCORE_API int32_t vantcore_control_set_text_answer(const char* function, const char* text);

/* How later plays of one advertisement kind end.
 *   function: "CGPlayRewardAd", "CGPlayFullScreenAd" or "CGOperateSplash".
 *   finish:   1 calls the finish callback, 0 never does (the advertisement
 *             hangs, as a stuck player would).
 *   error:    text given to the finish callback, copied: NULL or "" for
 *             success, anything else for failure.
 * Returns 1, or 0 for a function it does not steer. */
VANTCORE_API int32_t vantcore_control_set_ad_outcome(const char* function, int32_t finish, const char* error);

/* Overrides what a voice call answers, until reset.
 *   function:     an int-returning CGameVoice function or
 *                 "CGameVoiceApplyMessageKey"; NULL clears every override.
 *   returnCode:   what the call returns. For a level getter this is the
 *                 level. A code other than VANTCORE_VOICE_OK makes the call do
 *                 nothing and call back nothing.
 *   completeCode: completion code of the callback the call causes.
 *   text:         the recognised text of CGameVoiceSpeechToText's callback;
 *                 NULL keeps the default; ignored by the other calls.
 * Returns 1, or 0 for a function it does not steer. */
VANTCORE_API int32_t vantcore_control_set_voice_outcome(const char* function, int32_t returnCode,
                                                       int32_t completeCode, const char* text);

/* ---- Callbacks on demand -------------------------------------------------- */

/* Queues one call of a registered callback, as the service would make it.
 *   callback: the receiver's name, and what it is given:
 *     "CAccountDidLoginFinished"       (code1, text1)
 *     "CAccountDidLoginCancel"         ()
 *     "CAccountDidLogoutFinished"      (code1)
 *     "CAccountDidBindingFinished"     (text1, code1)
 *     "CAccountDidShareFinished"       (code1)
 *     "CGameRewardFinished"            (text1)
 *     "CGameFullSrceenFinished"        (text1)
 *     "CGameSplashFinished"            (text1)
 *     "CGameBannerAdClick"             ()
 *     "CGameInfomationAdClick"         ()
 *     "CGameInteractionAdClick"        ()
 *     "CGameVoiceDidJoinRoom"          (code1, text1, code2)
 *     "CGameVoiceDidStatusUpdate"      (code1, text1, code2)
 *     "CGameVoiceDidQuitRoom"          (code1, text1)
 *     "CGameVoiceDidUpdloadFile"       (code1, text1, text2)
 *     "CGameVoiceDidDownloadFile"      (code1, text1, text2)
 *     "CGameVoiceDidPlayRecordedFile"  (code1, text1)
 *     "CGameVoiceDidApplyMessageKey"   (code1)
 *     "CGameVoiceDidSpeechToText"      (code1, text1, text2)
 *     "CGameVoiceDidStreamSpeechToText" (code1, code2, text1)
 *   code1, code2: the integer arguments, as listed.
 *   text1, text2: the text arguments, copied; NULL is passed on as NULL.
 * Returns 1 when queued, 0 when no callback is registered under that name
 * (nothing is kept for later), -1 for an unknown name. Service state is not
 * changed: firing a login callback signs nobody in. */
VANTCORE_API int32_t vantcore_control_fire(const char* callback, int32_t code1, int32_t code2,
                                           const char* text1, const char* text2);

/* ---- Read-backs ------------------------------------------------------------ */

/* The service calls made since the last reset, oldest first, at most the
 * latest 10000: [{"function": name, "args": [...]}]. Integers are numbers,
 * texts strings or null, callbacks true (given) or false (NULL), handles
 * numbers. Control calls are not listed. */
VANTCORE_API char* vantcore_control_journal(void);

/* How often a service function was called since the last reset (not limited
 * like the journal).
 *   function: its name. */
VANTCORE_API int32_t vantcore_control_call_count(const char* function);

/* One other-info value of a service, also of those that offer no getter.
 *   family: "CAccount", "CGameAd", "CGameAnalysis" or "CPush".
 *   key:    the key.
 * Returns the value, or NULL when absent or the family is unknown. */
VANTCORE_API char* vantcore_control_other_info(const char* family, const char* key);

/* The generic calls a service received.
 *   family: "CAccount" or "CPush".
 * Returns {"calls": [{"function": name, "params": {key: value}}],
 * "open": bracket begun and not ended, "orderErrors": steps out of order
 * (a parameter or call outside a bracket, a bracket begun twice)}, or NULL
 * for an unknown family. */
VANTCORE_API char* vantcore_control_function_calls(const char* family);

/* {"initialised", "prepared", "signedIn", "bound": bools, "sessionId",
 * "openId": text or null, "signIns": count, "toolbarVisible": bool,
 * "toolbarPlace": number or null, "otherInfo", "syncParams": objects}. */
VANTCORE_API char* vantcore_control_account_state(void);

/* Every advertisement call in order: [{"function", "GUID", "VideoCode",
 * "VideoOrientation", "UserID", "AdWay": the other-info at the call, text or
 * null, "preloaded": a reward ad preloaded with the same code, "error": the
 * finish text or null, "finished": whether a finish was reported}]. */
VANTCORE_API char* vantcore_control_ad_requests(void);

/* {"prepared": count, "events": [{key: value} in set order], "rejected":
 * commits without a commit type, "pending": the pairs not yet committed}. */
VANTCORE_API char* vantcore_control_analytics_events(void);

/* {"prepared": bool, "scheduled": [{"key", "content", "time", "pushType",
 * "repeatUnit"}] in scheduling order, "cancelled": [keys that were removed]}. */
VANTCORE_API char* vantcore_control_push_state(void);

/* {"prepared": bool, "requests": [{"function": name, then each argument
 * under its parameter name}]}. */
VANTCORE_API char* vantcore_control_share_requests(void);

/* {"initialised", "prepared", "recording", "micOpen", "speakerOpen": bools,
 * "openId", "recordingPath": text or null, "mode", "maxMessageLength",
 * "speakerVolume": numbers, "rooms": [{"name", "kind": "team", "national" or
 * "fm", "memberId"}], "recordedFiles": [paths], "uploaded": {fileID: path}}. */
VANTCORE_API char* vantcore_control_voice_state(void);

/* {"prepared": bool, "userId": text or null, "userValues": {}, "tag": number
 * or null, "reports": [{"category", "name", "reason", "callStack",
 * "extraInfo", "terminate", "userId", "tag"}]}, the latest 1000 reports. */
VANTCORE_API char* vantcore_control_crash_state(void);

/* How many dictionary handles, cursors and keys the library holds now. */
VANTCORE_API int32_t vantcore_control_live_handles(void);

#ifdef __cplusplus
}
#endif

#endif /* VANTCORE_CONTROL_H */
