// Account: the bridge to the account service of vantcore. It keeps no account
// state: every fact is asked from the library when asked for, and outcomes
// (login, logout, binding, share) arrive as native callbacks that the bridge
// core carries to the main thread and hands to the handlers set here, on the
// registry's current object.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/Error.h"
#include "sdk/SDKHelper.h"

namespace TarnCore {

using DidLoginFinished = std::function<void(std::optional<Error> error)>;
using DidLoginCancel = std::function<void()>;
using DidLogoutFinished = std::function<void(int32_t from)>;
using DidBindingFinished = std::function<void(std::optional<Error> error)>;
using DidShareFinished = std::function<void(std::optional<Error> error)>;

class Account {
 public:
  static constexpr const char* VANTCoreDLL = "vantcore";

  // Initialises the account service and registers the five callbacks.
  Account();

  const DidLoginFinished& DidLoginFinishedCallback() const { return m_didLoginFinished; }
  void DidLoginFinishedCallback(DidLoginFinished value) { m_didLoginFinished = std::move(value); }
  const DidLoginCancel& DidLoginCancelCallback() const { return m_didLoginCancel; }
  void DidLoginCancelCallback(DidLoginCancel value) { m_didLoginCancel = std::move(value); }
  const DidLogoutFinished& DidLogoutFinishedCallback() const { return m_didLogoutFinished; }
  void DidLogoutFinishedCallback(DidLogoutFinished value) { m_didLogoutFinished = std::move(value); }
  const DidBindingFinished& DidBindingFinishedCallback() const { return m_didBindingFinished; }
  void DidBindingFinishedCallback(DidBindingFinished value) { m_didBindingFinished = std::move(value); }
  const DidShareFinished& DidShareFinishedCallback() const { return m_didshareFinished; }
  void DidShareFinishedCallback(DidShareFinished value) { m_didshareFinished = std::move(value); }

  // Each is one native call on the calling thread. Texts are what the
  // library answers, absent included.
  void Prepare();
  void Clean();
  bool IsDefault();
  bool HasUserCenter();
  void GotoUserCenter();
  bool HasServiceCenter();
  void GotoServiceCenter();
  std::optional<std::string> Name();
  std::optional<std::string> Id();
  std::optional<std::string> SessionId();
  std::optional<std::string> Gender();
  std::optional<std::string> Locale();
  std::optional<std::string> Email();
  std::optional<std::string> ProfileImage();
  std::optional<std::string> ChannelId();
  std::optional<std::string> ChannelName();
  std::optional<std::string> AppId();
  std::optional<std::string> AppKey();
  void Login();
  void Logout();
  void SwtichAccount();
  void GotoBBS();
  void GotoShare(const std::string& url);
  void SetOpenId(const std::string& openId);
  void GotoEnterAPPCetner();
  void ShowToolbar(bool visible);
  void ShowToolbar(bool visible, int32_t place);
  void ShowDealView();
  void BindingAccount();
  bool HasExitWindow();
  void UseSDKExitWindow();

  // The generic call protocol, bound to the CAccount functions.
  std::optional<std::string> GetOtherInfo(const std::string& key);
  void SetOtherInfo(const std::string& key, const std::string& value);
  void CallFuntionBegin();
  void AddFunctionParam(const std::string& key, const std::string& value);
  void CallFunction(const std::string& functionName);
  void CallFunctionEnd();
  void SetSyncParam(const std::string& key, const std::string& value);
  std::optional<std::string> GetSyncParam(const std::string& key);
  SDKTextMap GetAllSyncParam();
  void CleanSyncParam();

  // Main thread, from the bridge core's dispatch of account events (10 to 14).
  static void Operate(std::optional<Error> error, int32_t logoutFrom, int32_t eventType);

  // The native callbacks: any library thread; each only posts its event.
  static void CAccountDidLoginFinished(int32_t errorCode, const char* error);
  static void CAccountDidLoginCancel();
  static void CAccountDidLogoutFinished(int32_t from);
  static void CAccountDidBindingFinished(const char* result, int32_t code);
  static void CAccountDidShareFinished(int32_t code);

 private:
  DidLoginFinished m_didLoginFinished;
  DidLoginCancel m_didLoginCancel;
  DidLogoutFinished m_didLogoutFinished;
  DidBindingFinished m_didBindingFinished;
  DidShareFinished m_didshareFinished;
};

}  // namespace TarnCore
