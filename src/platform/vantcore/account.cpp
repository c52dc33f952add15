// The simulated account service: sign-in and sign-out with outcomes chosen by
// the control functions, the facts of the signed-in user and of the
// publishing channel, binding, link sharing through the account, the
// toolbar and the native windows (recorded only), and the generic call
// protocol with its other-info and sync-parameter stores.
//
// A session exists only between a successful sign-in and a sign-out, so the
// user's facts read absent outside it, as they would on a phone; the
// channel's facts do not depend on a session.
#include <map>

#include "internal.h"
#include "vantcore_control.h"

namespace vantcore {
namespace {

// Answers the CAccount functions from a single AccountState, reached through State(). The exported
// CAccount functions take the state lock and journal the call before they read or change anything.
// Sign-in, sign-out, binding and sharing return nothing to the caller; their results go through
// the Post helpers, which hand a closure to PostCallback. The vantcore_control functions set what
// later calls will answer, and AccountFire sends a callback without the operation behind it.
struct Callbacks {
  CAccountDidLoginFinishedDelegate loginFinished = nullptr;
  CAccountDidLoginCancelDelegate loginCancel = nullptr;
  CAccountDidLogoutFinishedDelegate logoutFinished = nullptr;
  CAccountDidBindingFinishedDelegate bindingFinished = nullptr;
  CAccountDidShareFinishedDelegate shareFinished = nullptr;
};

// Facts answered only while signed in.
constexpr std::string_view kSessionFacts[] = {"CAccountGetName", "CAccountGetId", "CAccountGetSessionId",
                                              "CAccountGetGender", "CAccountGetEmail", "CAccountGetProfileImage"};

// The defaults are the state before any call, and AccountReset returns to them by assigning a new
// object. A field added here is therefore reset without further code.
struct AccountState {
  Callbacks callbacks;
  bool initialised = false;
  // Reported in the JSON state; sign-in does not depend on it.
  bool prepared = false;
  bool signedIn = false;
  // Set by a binding with code 0. Signing out, switching account and CAccountClean leave it set.
  bool bound = false;
  // Counts successful sign-ins and is not lowered by signing out, so generated session ids do not
  // repeat until AccountReset.
  int32_t signIns = 0;
  Text sessionId;  // made at each sign-in unless a fixed answer is set
  Text openId;
  bool toolbarVisible = false;
  // Absent until CAccountShowToolbarWithPlace is called, which keeps "never placed" apart from
  // place 0.
  std::optional<int32_t> toolbarPlace;

  int32_t loginOutcome = VANTCORE_LOGIN_SUCCEED;
  // Sent with both success and failure, just as configured; the outcome, not this code, decides
  // whether a session starts.
  int32_t loginCode = 0;
  Text loginMessage;
  int32_t bindingCode = 0;
  Text bindingResult = "bound";
  int32_t shareCode = 0;
  int32_t logoutFrom = 0;

  // The key set is fixed: AccountSetIntAnswer changes values but adds no names, and IntAnswer
  // relies on finding its name here. std::less<> allows lookup by string_view without building a
  // string.
  std::map<std::string, int32_t, std::less<>> intAnswers = {
      {"CAccountIsDefault", 1}, {"CAccountHasUserCenter", 1}, {"CAccountHasServiceCenter", 1},
      {"CAccountHasExitWindow", 0}};
  // CAccountGetSessionId is here only when a fixed answer was set.
  std::map<std::string, Text, std::less<>> facts = {
      {"CAccountGetName", "Tarn Player"},   {"CAccountGetId", "10001"},
      {"CAccountGetGender", "unknown"},     {"CAccountGetEmail", "player@example.com"},
      {"CAccountGetProfileImage", ""},      {"CAccountGetLocale", "en_US"},
      {"CAccountGetChannelId", "1"},        {"CAccountGetChannelName", "official"},
      {"CAccountGetAppId", "1000"},         {"CAccountGetAppKey", "tarn-app-key"}};

  Store otherInfo;
  Store syncParams;
  CallBracket calls;
};

// Made on first use and takes no lock itself, so guarding the state is up to the caller.
AccountState& State() {
  static AccountState state;
  return state;
}

bool IsSessionFact(std::string_view function) {
  for (std::string_view fact : kSessionFacts) {
    if (fact == function) return true;
  }
  return false;
}

// The function pointer and the message are captured by value, so a later CAccountSetCallback or a
// new configured outcome does not alter an answer already queued. The return value tells whether a
// callback was registered at the time of posting.
int PostLoginFinished(int32_t code, const Text& message) {
  auto callback = State().callbacks.loginFinished;
  if (callback == nullptr) return kFireNotRegistered;
  PostCallback([callback, code, message] { callback(code, CStr(message)); });
  return kFireQueued;
}

// A cancel carries no arguments, so the configured login code and message are not reported for it.
int PostLoginCancel() {
  auto callback = State().callbacks.loginCancel;
  if (callback == nullptr) return kFireNotRegistered;
  PostCallback([callback] { callback(); });
  return kFireQueued;
}

int PostLogoutFinished(int32_t from) {
  auto callback = State().callbacks.logoutFinished;
  if (callback == nullptr) return kFireNotRegistered;
  PostCallback([callback, from] { callback(from); });
  return kFireQueued;
}

// The delegate takes the text first and the code second, the reverse of the login callback.
int PostBindingFinished(const Text& result, int32_t code) {
  auto callback = State().callbacks.bindingFinished;
  if (callback == nullptr) return kFireNotRegistered;
  PostCallback([callback, result, code] { callback(CStr(result), code); });
  return kFireQueued;
}

int PostShareFinished(int32_t code) {
  auto callback = State().callbacks.shareFinished;
  if (callback == nullptr) return kFireNotRegistered;
  PostCallback([callback, code] { callback(code); });
  return kFireQueued;
}

// Runs the configured sign-in: the shared end of Login and SwtichAccount.
void SignIn() {
  AccountState& s = State();
  // This check comes before the configured outcome, so even a cancel or no-answer setting yields
  // the not-initialised code here. An existing session flag is not touched.
  if (!s.initialised) {
    PostLoginFinished(VANTCORE_ACCOUNT_NOT_INITIALISED, std::string("account service not initialised"));
    return;
  }
  switch (s.loginOutcome) {
    case VANTCORE_LOGIN_SUCCEED:
      // The session is in place before the callback is posted, so a handler that asks for the
      // user's facts finds them. The counter goes up first: the first sign-in gives "session-1", a
      // second one "session-2", even without a sign-out between them.
      s.signedIn = true;
      ++s.signIns;
      s.sessionId = "session-" + std::to_string(s.signIns);
      PostLoginFinished(s.loginCode, s.loginMessage);
      break;
    case VANTCORE_LOGIN_FAIL:
      // The stock text stands in only for an absent message; a message set to empty text is passed
      // on as it is. A failure does not end a session that was already open.
      PostLoginFinished(s.loginCode, s.loginMessage ? s.loginMessage : Text("login failed"));
      break;
    case VANTCORE_LOGIN_CANCEL:
      PostLoginCancel();
      break;
    default:  // VANTCORE_LOGIN_NO_ANSWER: the login window stays open
      break;
  }
}

// What a fact function answers now.
Text FactValue(std::string_view function) {
  const AccountState& s = State();
  // The session check comes first, so a fixed session id is also hidden while signed out.
  if (IsSessionFact(function) && !s.signedIn) return std::nullopt;
  auto it = s.facts.find(function);
  // An entry in the table wins over the generated session id, even when its text is absent. A name
  // known to neither ends as absent rather than as an error.
  if (it != s.facts.end()) return it->second;
  return function == "CAccountGetSessionId" ? s.sessionId : std::nullopt;
}

// The one string serves as journal entry and lookup key, so a new getter must pass exactly the
// name used in the facts table or it will answer absent.
char* Fact(const char* function) {
  Guard guard(StateLock());
  Journal(function);
  return GiveText(FactValue(function));
}

// The iterator is used without a check for end, so the name must be one of the keys in intAnswers.
// A new function of this kind needs its default added there first.
int32_t IntAnswer(const char* function) {
  Guard guard(StateLock());
  Journal(function);
  return State().intAnswers.find(std::string_view(function))->second;
}

void Recorded(const char* function) {
  Guard guard(StateLock());
  Journal(function);
}

}  // namespace

// Drops the registered callbacks, configured outcomes, fixed answers and both stores along with
// the session, and restarts numbering at "session-1".
void AccountReset() { State() = AccountState{}; }

// Sends the callback alone: firing a login result opens no session, and firing a logout closes
// none. An unmatched name gives kFireUnknown, while a known one without a registered delegate
// gives kFireNotRegistered.
int AccountFire(std::string_view name, const FireArgs& args) {
  if (name == "CAccountDidLoginFinished") return PostLoginFinished(args.code1, args.text1);
  if (name == "CAccountDidLoginCancel") return PostLoginCancel();
  if (name == "CAccountDidLogoutFinished") return PostLogoutFinished(args.code1);
  if (name == "CAccountDidBindingFinished") return PostBindingFinished(args.text1, args.code1);
  if (name == "CAccountDidShareFinished") return PostShareFinished(args.code1);
  return kFireUnknown;
}

// Returns false for a name outside the table and leaves the table unchanged. The value is stored
// as given, not reduced to 0 or 1.
bool AccountSetIntAnswer(std::string_view function, int32_t value) {
  auto it = State().intAnswers.find(function);
  if (it == State().intAnswers.end()) return false;
  it->second = value;
  return true;
}

bool AccountSetTextAnswer(std::string_view function, const char* text) {
  // The session id has no entry by default, so it is inserted here instead of being refused as
  // unknown. From then on it replaces the generated ids for later sign-ins too, until
  // AccountReset.
  if (function == "CAccountGetSessionId") {
    State().facts[std::string(function)] = CopyText(text);
    return true;
  }
  auto it = State().facts.find(function);
  if (it == State().facts.end()) return false;
  it->second = CopyText(text);
  return true;
}

// The reference is into the static state, so it stays bound across AccountReset, which replaces
// the contents behind it.
Store& AccountOtherInfo() { return State().otherInfo; }
const CallBracket& AccountCalls() { return State().calls; }

}  // namespace vantcore

using namespace vantcore;

extern "C" {

// Only sign-in asks for this; binding, sharing and signing out answer without it.
VANTCORE_API void CAccountInit(void) {
  Guard guard(StateLock());
  Journal("CAccountInit");
  State().initialised = true;
}

// Replaces all five delegates together, so a null argument unregisters that one even if it was set
// before.
VANTCORE_API void CAccountSetCallback(CAccountDidLoginFinishedDelegate loginFinished,
                                      CAccountDidLoginCancelDelegate loginCancel,
                                      CAccountDidLogoutFinishedDelegate logoutFinished,
                                      CAccountDidBindingFinishedDelegate bindingFinished,
                                      CAccountDidShareFinishedDelegate shareFinished) {
  Guard guard(StateLock());
  Journal("CAccountSetCallback", {Arg::Flag(loginFinished), Arg::Flag(loginCancel), Arg::Flag(logoutFinished),
                                  Arg::Flag(bindingFinished), Arg::Flag(shareFinished)});
  // Registration only stores: nothing is delivered from here, so no callback
  // can run before this call has returned.
  State().callbacks = {loginFinished, loginCancel, logoutFinished, bindingFinished, shareFinished};
}

VANTCORE_API void CAccountPrepare(void) {
  Guard guard(StateLock());
  Journal("CAccountPrepare");
  State().prepared = true;
}

// Ends the session as CAccountLogout does but posts no callback. The open id, the binding and both
// stores stay.
VANTCORE_API void CAccountClean(void) {
  Guard guard(StateLock());
  Journal("CAccountClean");
  State().signedIn = false;
  State().sessionId.reset();
}

VANTCORE_API int32_t CAccountIsDefault(void) { return IntAnswer("CAccountIsDefault"); }
VANTCORE_API int32_t CAccountHasUserCenter(void) { return IntAnswer("CAccountHasUserCenter"); }
VANTCORE_API int32_t CAccountHasServiceCenter(void) { return IntAnswer("CAccountHasServiceCenter"); }
VANTCORE_API int32_t CAccountHasExitWindow(void) { return IntAnswer("CAccountHasExitWindow"); }

VANTCORE_API void CAccountGotoUserCenter(void) { Recorded("CAccountGotoUserCenter"); }
VANTCORE_API void CAccountGotoServiceCenter(void) { Recorded("CAccountGotoServiceCenter"); }
VANTCORE_API void CAccountGotoBBS(void) { Recorded("CAccountGotoBBS"); }
VANTCORE_API void CAccountGotoEnterAPPCetner(void) { Recorded("CAccountGotoEnterAPPCetner"); }
VANTCORE_API void CAccountShowDealView(void) { Recorded("CAccountShowDealView"); }
VANTCORE_API void CAccountUseSDKExitWindow(void) { Recorded("CAccountUseSDKExitWindow"); }

VANTCORE_API char* CAccountGetName(void) { return Fact("CAccountGetName"); }
VANTCORE_API char* CAccountGetId(void) { return Fact("CAccountGetId"); }
VANTCORE_API char* CAccountGetSessionId(void) { return Fact("CAccountGetSessionId"); }
VANTCORE_API char* CAccountGetGender(void) { return Fact("CAccountGetGender"); }
VANTCORE_API char* CAccountGetEmail(void) { return Fact("CAccountGetEmail"); }
VANTCORE_API char* CAccountGetProfileImage(void) { return Fact("CAccountGetProfileImage"); }
VANTCORE_API char* CAccountGetLocale(void) { return Fact("CAccountGetLocale"); }
VANTCORE_API char* CAccountGetChannelId(void) { return Fact("CAccountGetChannelId"); }
VANTCORE_API char* CAccountGetChannelName(void) { return Fact("CAccountGetChannelName"); }
VANTCORE_API char* CAccountGetAppId(void) { return Fact("CAccountGetAppId"); }
VANTCORE_API char* CAccountGetAppKey(void) { return Fact("CAccountGetAppKey"); }

// Does not end a current session first, so a configured failure or cancel leaves the earlier one
// open.
VANTCORE_API void CAccountLogin(void) {
  Guard guard(StateLock());
  Journal("CAccountLogin");
  SignIn();
}

VANTCORE_API void CAccountSwtichAccount(void) {
  Guard guard(StateLock());
  Journal("CAccountSwtichAccount");
  // The old session ends before the new sign-in is tried, without a logout callback. If that
  // sign-in fails, is cancelled or gets no answer, the user is left signed out.
  State().signedIn = false;
  State().sessionId.reset();
  SignIn();
}

VANTCORE_API void CAccountLogout(void) {
  Guard guard(StateLock());
  Journal("CAccountLogout");
  State().signedIn = false;
  State().sessionId.reset();
  // Posted even when nobody was signed in, and after the session is cleared, so the handler finds
  // the user's facts absent.
  PostLogoutFinished(State().logoutFrom);
}

VANTCORE_API void CAccountGotoShare(const char* url) {
  Guard guard(StateLock());
  Journal("CAccountGotoShare", {url});
  // A missing URL overrides the configured share code. No session is required.
  PostShareFinished(IsEmpty(url) ? VANTCORE_SHARE_NO_URL : State().shareCode);
}

VANTCORE_API void CAccountSetOpenId(const char* openId) {
  Guard guard(StateLock());
  Journal("CAccountSetOpenId", {openId});
  State().openId = CopyText(openId);
}

// Leaves the stored place alone, so one set earlier is still reported.
VANTCORE_API void CAccountShowToolbar(int32_t visible) {
  Guard guard(StateLock());
  Journal("CAccountShowToolbar", {visible});
  State().toolbarVisible = visible != 0;
}

VANTCORE_API void CAccountShowToolbarWithPlace(int32_t visible, int32_t place) {
  Guard guard(StateLock());
  Journal("CAccountShowToolbarWithPlace", {visible, place});
  State().toolbarVisible = visible != 0;
  // Stored even when visible is 0, and without a range check.
  State().toolbarPlace = place;
}

VANTCORE_API void CAccountBindingAccount(void) {
  Guard guard(StateLock());
  Journal("CAccountBindingAccount");
  AccountState& s = State();
  // A nonzero code reports the failure but does not undo an earlier successful binding.
  if (s.bindingCode == 0) s.bound = true;
  PostBindingFinished(s.bindingResult, s.bindingCode);
}

VANTCORE_API char* CAccountGetOtherInfo(const char* key) {
  Guard guard(StateLock());
  Journal("CAccountGetOtherInfo", {key});
  return GiveText(State().otherInfo.Get(key));
}

VANTCORE_API void CAccountSetOtherInfo(const char* key, const char* value) {
  Guard guard(StateLock());
  Journal("CAccountSetOtherInfo", {key, value});
  State().otherInfo.Set(key, value);
}

// The bracket lives in the state between calls, while the lock is held only within each call.
// Callers on different threads must therefore not interleave their Begin, AddFunctionParam,
// CallFunction and End calls.
VANTCORE_API void CAccountCallFuntionBegin(void) {
  Guard guard(StateLock());
  Journal("CAccountCallFuntionBegin");
  State().calls.Begin();
}

VANTCORE_API void CAccountAddFunctionParam(const char* key, const char* value) {
  Guard guard(StateLock());
  Journal("CAccountAddFunctionParam", {key, value});
  State().calls.AddParam(key, value);
}

VANTCORE_API void CAccountCallFunction(const char* functionName) {
  Guard guard(StateLock());
  Journal("CAccountCallFunction", {functionName});
  State().calls.Call(functionName);
}

VANTCORE_API void CAccountCallFunctionEnd(void) {
  Guard guard(StateLock());
  Journal("CAccountCallFunctionEnd");
  State().calls.End();
}

// Kept apart from the other-info store: the same key can hold a different value in each. Signing
// out does not empty it.
VANTCORE_API void CAccountSetSyncParam(const char* key, const char* value) {
  Guard guard(StateLock());
  Journal("CAccountSetSyncParam", {key, value});
  State().syncParams.Set(key, value);
}

VANTCORE_API char* CAccountGetSyncParam(const char* key) {
  Guard guard(StateLock());
  Journal("CAccountGetSyncParam", {key});
  return GiveText(State().syncParams.Get(key));
}

VANTCORE_API void* CAccountGetAllSyncParam(void) {
  Guard guard(StateLock());
  Journal("CAccountGetAllSyncParam");
  return DictionaryFrom(State().syncParams.Pairs());
}

VANTCORE_API void CAccountCleanSyncParam(void) {
  Guard guard(StateLock());
  Journal("CAccountCleanSyncParam");
  State().syncParams.Clear();
}

// Not journalled, unlike the CAccount functions. The outcome is not checked: a value that SignIn
// has no case for acts as no answer. The setting lasts for later sign-ins until it is changed or
// reset.
VANTCORE_API void vantcore_control_set_login_outcome(int32_t outcome, int32_t code, const char* message) {
  Guard guard(StateLock());
  State().loginOutcome = outcome;
  State().loginCode = code;
  State().loginMessage = CopyText(message);
}

VANTCORE_API void vantcore_control_set_binding_outcome(int32_t code, const char* result) {
  Guard guard(StateLock());
  State().bindingCode = code;
  State().bindingResult = CopyText(result);
}

VANTCORE_API void vantcore_control_set_share_outcome(int32_t code) {
  Guard guard(StateLock());
  State().shareCode = code;
}

VANTCORE_API void vantcore_control_set_logout_origin(int32_t from) {
  Guard guard(StateLock());
  State().logoutFrom = from;
}

VANTCORE_API char* vantcore_control_account_state(void) {
  return GiveJson([](Json& json) {
    const AccountState& s = State();
    json.StartObject();
    json.Key("initialised");
    json.Bool(s.initialised);
    json.Key("prepared");
    json.Bool(s.prepared);
    json.Key("signedIn");
    json.Bool(s.signedIn);
    json.Key("bound");
    json.Bool(s.bound);
    json.Key("sessionId");
    // Read through FactValue rather than from the field, so the report shows what
    // CAccountGetSessionId would answer, including a fixed id or absence while signed out.
    Put(json, FactValue("CAccountGetSessionId"));
    json.Key("openId");
    Put(json, s.openId);
    json.Key("signIns");
    json.Int(s.signIns);
    json.Key("toolbarVisible");
    json.Bool(s.toolbarVisible);
    json.Key("toolbarPlace");
    if (s.toolbarPlace) {
      json.Int(*s.toolbarPlace);
    } else {
      json.Null();
    }
    json.Key("otherInfo");
    PutObject(json, s.otherInfo);
    json.Key("syncParams");
    PutObject(json, s.syncParams);
    json.EndObject();
  });
}

}  // extern "C"
