// The account bridge: one native call per operation, and the dispatch of the
// account callbacks to the registry's current object.
#include "sdk/Account.h"

#include "core/LogUtil.h"
#include "sdk/SDKCenter.h"
#include "sdk/SDKSyncEvent.h"
#include "vantcore/vantcore.h"

namespace TarnCore {

// Passes account requests straight to vantcore and brings its outcomes back to C++ handlers. The
// constructor initialises the service and hands it five static functions, which carry no object
// pointer. When one of them is called, it packs its arguments into an event and posts it through
// SDKSyncEvent; Operate later looks up the current Account and runs the matching handler. An
// outcome therefore reaches whichever object is registered at dispatch, even if another one
// started the operation.
Account::Account() {
  VANTCORE_CALL(CAccountInit);
  VANTCORE_CALL(CAccountSetCallback, &Account::CAccountDidLoginFinished, &Account::CAccountDidLoginCancel,
                &Account::CAccountDidLogoutFinished, &Account::CAccountDidBindingFinished,
                &Account::CAccountDidShareFinished);
}

void Account::Prepare() { VANTCORE_CALL(CAccountPrepare); }
void Account::Clean() { VANTCORE_CALL(CAccountClean); }
bool Account::IsDefault() { return SDKHelper::IsYes(VANTCORE_CALL(CAccountIsDefault)); }
bool Account::HasUserCenter() { return SDKHelper::IsYes(VANTCORE_CALL(CAccountHasUserCenter)); }
void Account::GotoUserCenter() { VANTCORE_CALL(CAccountGotoUserCenter); }
bool Account::HasServiceCenter() { return SDKHelper::IsYes(VANTCORE_CALL(CAccountHasServiceCenter)); }
void Account::GotoServiceCenter() { VANTCORE_CALL(CAccountGotoServiceCenter); }
std::optional<std::string> Account::Name() { return SDKHelper::TakeText(VANTCORE_CALL(CAccountGetName)); }
std::optional<std::string> Account::Id() { return SDKHelper::TakeText(VANTCORE_CALL(CAccountGetId)); }
std::optional<std::string> Account::SessionId() { return SDKHelper::TakeText(VANTCORE_CALL(CAccountGetSessionId)); }
std::optional<std::string> Account::Gender() { return SDKHelper::TakeText(VANTCORE_CALL(CAccountGetGender)); }
std::optional<std::string> Account::Locale() { return SDKHelper::TakeText(VANTCORE_CALL(CAccountGetLocale)); }
std::optional<std::string> Account::Email() { return SDKHelper::TakeText(VANTCORE_CALL(CAccountGetEmail)); }
std::optional<std::string> Account::ProfileImage() {
  return SDKHelper::TakeText(VANTCORE_CALL(CAccountGetProfileImage));
}
std::optional<std::string> Account::ChannelId() { return SDKHelper::TakeText(VANTCORE_CALL(CAccountGetChannelId)); }
std::optional<std::string> Account::ChannelName() {
  return SDKHelper::TakeText(VANTCORE_CALL(CAccountGetChannelName));
}
std::optional<std::string> Account::AppId() { return SDKHelper::TakeText(VANTCORE_CALL(CAccountGetAppId)); }
std::optional<std::string> Account::AppKey() { return SDKHelper::TakeText(VANTCORE_CALL(CAccountGetAppKey)); }
void Account::Login() { VANTCORE_CALL(CAccountLogin); }
void Account::Logout() { VANTCORE_CALL(CAccountLogout); }
void Account::SwtichAccount() { VANTCORE_CALL(CAccountSwtichAccount); }
void Account::GotoBBS() { VANTCORE_CALL(CAccountGotoBBS); }
// The library gets a pointer into url, which holds only while the caller's string does. As a C
// string it ends at the first zero byte.
void Account::GotoShare(const std::string& url) { VANTCORE_CALL(CAccountGotoShare, url.c_str()); }
void Account::SetOpenId(const std::string& openId) { VANTCORE_CALL(CAccountSetOpenId, openId.c_str()); }
void Account::GotoEnterAPPCetner() { VANTCORE_CALL(CAccountGotoEnterAPPCetner); }
void Account::ShowToolbar(bool visible) { VANTCORE_CALL(CAccountShowToolbar, visible ? 1 : 0); }
// The two overloads reach different native functions; the one without a place does not pass a
// default place.
void Account::ShowToolbar(bool visible, int32_t place) {
  VANTCORE_CALL(CAccountShowToolbarWithPlace, visible ? 1 : 0, place);
}
void Account::ShowDealView() { VANTCORE_CALL(CAccountShowDealView); }
void Account::BindingAccount() { VANTCORE_CALL(CAccountBindingAccount); }
bool Account::HasExitWindow() { return SDKHelper::IsYes(VANTCORE_CALL(CAccountHasExitWindow)); }
void Account::UseSDKExitWindow() { VANTCORE_CALL(CAccountUseSDKExitWindow); }

std::optional<std::string> Account::GetOtherInfo(const std::string& key) {
  return SDKHelper::TakeText(VANTCORE_CALL(CAccountGetOtherInfo, key.c_str()));
}
void Account::SetOtherInfo(const std::string& key, const std::string& value) {
  VANTCORE_CALL(CAccountSetOtherInfo, key.c_str(), value.c_str());
}
// Begin, parameters, function name and end are separate native calls, and nothing is kept here
// between them. This class does not keep sequences from two threads apart, so callers must not
// interleave them.
void Account::CallFuntionBegin() { VANTCORE_CALL(CAccountCallFuntionBegin); }
void Account::AddFunctionParam(const std::string& key, const std::string& value) {
  VANTCORE_CALL(CAccountAddFunctionParam, key.c_str(), value.c_str());
}
void Account::CallFunction(const std::string& functionName) {
  VANTCORE_CALL(CAccountCallFunction, functionName.c_str());
}
void Account::CallFunctionEnd() { VANTCORE_CALL(CAccountCallFunctionEnd); }
void Account::SetSyncParam(const std::string& key, const std::string& value) {
  VANTCORE_CALL(CAccountSetSyncParam, key.c_str(), value.c_str());
}
std::optional<std::string> Account::GetSyncParam(const std::string& key) {
  return SDKHelper::TakeText(VANTCORE_CALL(CAccountGetSyncParam, key.c_str()));
}
SDKTextMap Account::GetAllSyncParam() { return SDKHelper::ParseDictionary(VANTCORE_CALL(CAccountGetAllSyncParam)); }
void Account::CleanSyncParam() { VANTCORE_CALL(CAccountCleanSyncParam); }

// Runs at most one handler per event. The error and logoutFrom travel with each event, but a case
// reads only what its handler takes: logout uses logoutFrom, cancel uses neither.
void Account::Operate(std::optional<Error> error, int32_t logoutFrom, int32_t eventType) {
  Account* account = SDKCenter::GetAccount();
  // With no account registered the event is dropped, not kept for a later object.
  if (account == nullptr) return;
  // Handlers are copied before the call: one may replace itself.
  switch (eventType) {
    case SDKSyncEvent::DidLoginFinished:
      // An empty std::function tests false, so an outcome nobody listens for is passed over.
      // Moving the error out is fine because only one case runs per call.
      if (DidLoginFinished handler = account->m_didLoginFinished)
        SDKSyncEvent::RunHandler("CAccountDidLoginFinishedError: ", [&] { handler(std::move(error)); });
      break;
    case SDKSyncEvent::DidLoginCancel:
      if (DidLoginCancel handler = account->m_didLoginCancel)
        SDKSyncEvent::RunHandler("CAccountDidLoginCancel: ", [&] { handler(); });
      break;
    case SDKSyncEvent::DidLogoutFinished:
      // A native call with from = 2 posts no error, 2 and DidLogoutFinished, and so ends here as
      // handler(2).
      if (DidLogoutFinished handler = account->m_didLogoutFinished)
        SDKSyncEvent::RunHandler("CAccountDidLogoutFinishedError: ", [&] { handler(logoutFrom); });
      break;
    case SDKSyncEvent::DidBindingFinished:
      if (DidBindingFinished handler = account->m_didBindingFinished)
        SDKSyncEvent::RunHandler("CAccountDidBindingFinished: ", [&] { handler(std::move(error)); });
      break;
    case SDKSyncEvent::DidShareFinished:
      if (DidShareFinished handler = account->m_didshareFinished)
        SDKSyncEvent::RunHandler("", [&] { handler(std::move(error)); });
      break;
    // Event types other than the five account ones are ignored.
    default:
      break;
  }
}

// The code and text are turned into an optional Error here, on the library's thread, so the event
// carries that instead of the raw pointer.
void Account::CAccountDidLoginFinished(int32_t errorCode, const char* error) {
  SDKSyncEvent::Post(SDKSyncEvent::LoginError(errorCode, error), 0, SDKSyncEvent::DidLoginFinished);
}
// The empty error and the 0 only fill Post's parameters; the cancel case in Operate reads neither.
void Account::CAccountDidLoginCancel() { SDKSyncEvent::Post(std::nullopt, 0, SDKSyncEvent::DidLoginCancel); }
void Account::CAccountDidLogoutFinished(int32_t from) {
  SDKSyncEvent::Post(std::nullopt, from, SDKSyncEvent::DidLogoutFinished);
}
// The text comes before the code here, the reverse of the login callback. The order has to match
// what the library calls with.
void Account::CAccountDidBindingFinished(const char* result, int32_t code) {
  SDKSyncEvent::Post(SDKSyncEvent::BindingError(result, code), 0, SDKSyncEvent::DidBindingFinished);
}
// Sharing reports a code and no text, so ShareError has to build the error from the number alone.
void Account::CAccountDidShareFinished(int32_t code) {
  SDKSyncEvent::Post(SDKSyncEvent::ShareError(code), 0, SDKSyncEvent::DidShareFinished);
}

}  // namespace TarnCore
