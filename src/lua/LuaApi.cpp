// The Lua-visible API, class by class.
#include "lua/LuaApi.h"

#include "lua/LuaManager.h"
#include "lua/LuaValues.h"
#include "lua/SQLiteStaticReader.h"
#include "luabind/Binding.h"
#include "luabind/Callback.h"
#include "luabind/EngineTypes.h"
#include "net/Error.h"
#include "net/HTTPRequest.h"
#include "net/HTTPResponse.h"
#include "net/HttpData.h"
#include "net/MinaClient.h"
#include "shell/Event.h"
#include "resources/AppInfo.h"
#include "resources/LanguageType.h"
#include "sdk/Device.h"
#include "sdk/GameAnalysis.h"
#include "shell/DebugManager.h"
#include "shell/GameManager.h"
#include "shell/InstanceManager.h"
#include "shell/LogUtil.h"
#include "shell/LoomManager.h"
#include "shell/Runloop.h"

namespace TarnCore {

namespace {
using luabind::ClassBuilder;

void RegisterShell() {
  ClassBuilder<InstanceManager>("", "InstanceManager")
      .Static("ContainManager", &InstanceManager::ContainManager)
      .Constant("LoomName", InstanceManager::LoomName)
      .Constant("UrlName", InstanceManager::UrlName)
      .Constant("LevelName", InstanceManager::LevelName)
      .Constant("GameName", InstanceManager::GameName)
      .Constant("LuaName", InstanceManager::LuaName)
      .Constant("RecycleName", InstanceManager::RecycleName)
      .Constant("DebugName", InstanceManager::DebugName)
      .Constant("SoundName", InstanceManager::SoundName)
      .Constant("RunloopName", InstanceManager::RunloopName)
      .StaticProperty("Instance", [] { return InstanceManager::Instance(); })
      .StaticProperty("Loom", [] { return static_cast<BaseManager*>(InstanceManager::Loom()); })
      .StaticProperty("Url", [] { return InstanceManager::GetManager<BaseManager>(InstanceManager::UrlName); })
      .StaticProperty("Lua", [] { return InstanceManager::Lua(); })
      .StaticProperty("Level", [] { return InstanceManager::GetManager<BaseManager>(InstanceManager::LevelName); })
      .StaticProperty("Game", [] { return static_cast<BaseManager*>(InstanceManager::Game()); })
      .StaticProperty("Recycle",
                      [] { return InstanceManager::GetManager<BaseManager>(InstanceManager::RecycleName); })
      .StaticProperty("Debug", [] { return static_cast<BaseManager*>(InstanceManager::Debug()); })
      .StaticProperty("Sound", [] { return InstanceManager::GetManager<BaseManager>(InstanceManager::SoundName); })
      .StaticProperty("Runloop", [] { return static_cast<BaseManager*>(InstanceManager::Runloop()); });

  ClassBuilder<LogUtil>("TarnCore", "LogUtil")
      .Static("Log", &LogUtil::Log)
      .Static("LogWarning", &LogUtil::LogWarning)
      .Static("LogError", &LogUtil::LogError)
      .Constructor<>();
}

void RegisterLuaManager() {
  ClassBuilder<LuaManager>("TarnCore", "LuaManager")
      .Base<BaseManager>()
      .Method("InitStart", &LuaManager::InitStart)
      .Method("DoFile", &LuaManager::DoFile)
      .Method("CallFunction",
              [](LuaManager& m, std::string name, std::vector<Variant> args) { return m.CallFunction(name, args); })
      .Method("LuaGC", &LuaManager::LuaGC)
      .Method("Close", &LuaManager::Close)
      .Method("GetLuaFunction",
              [](LuaManager& m, std::string name) -> std::shared_ptr<luabind::LuaRef> {
                auto fn = m.GetLuaFunction(name);
                return fn ? fn->ref() : nullptr;
              })
      .StaticField("isDebugLua", &LuaManager::isDebugLua);
}

void RegisterLua() {
  ClassBuilder<SQLiteStaticReader>("TarnCore", "SQLiteStaticReader")
      .Static("Create", &SQLiteStaticReader::Create)
      .Method("Init", &SQLiteStaticReader::Init)
      .Method("Close", &SQLiteStaticReader::Close)
      .Method("OpenTable", &SQLiteStaticReader::OpenTable)
      .Method("GetTableRowCount", &SQLiteStaticReader::GetTableRowCount)
      .Method("ReadAtIndex", &SQLiteStaticReader::ReadAtIndex)
      .Method("PreReadAtIndex", &SQLiteStaticReader::PreReadAtIndex)
      .Method("ReadByKey", &SQLiteStaticReader::ReadByKey)
      .Method("AddComboKey", &SQLiteStaticReader::AddComboKey)
      .Method("ReadByComboKeyEnd", &SQLiteStaticReader::ReadByComboKeyEnd)
      .Method("ReadByComboKey", &SQLiteStaticReader::ReadByComboKey)
      .Method("GetRow", &SQLiteStaticReader::GetRow)
      .Method("ReadNextRow", &SQLiteStaticReader::ReadNextRow)
      .Method("NextIntColumn", &SQLiteStaticReader::NextIntColumn)
      .Method("NextDoubleColumn", &SQLiteStaticReader::NextDoubleColumn)
      .Method("NextLongColumn", &SQLiteStaticReader::NextLongColumn)
      .Method("NextTextColumn", &SQLiteStaticReader::NextTextColumn)
      .Method("ColumnCount", &SQLiteStaticReader::ColumnCount)
      .Constructor<>();
}
void RegisterResources() {
  ClassBuilder<LanguageType>("TarnCore", "LanguageType")
      .Constant("None", LanguageType::None)
      .Constant("Zh_cn", LanguageType::Zh_cn)
      .Constant("En", LanguageType::En)
      .Static("IntToEnum", [](int32_t value) { return static_cast<LanguageType>(value); });

  ClassBuilder<AppInfo>("TarnCore", "AppInfo")
      .Method("CopyFrom",
              [](AppInfo& self, AppInfo* other) {
                if (!other) throw luabind::BindError("expected a TarnCore.AppInfo, got nil");
                self.CopyFrom(*other);
              })
      .Constructor<>()
      .Field("appVersion", &AppInfo::appVersion)
      .Field("assetTotalHash", &AppInfo::assetTotalHash)
      .Field("curLevel", &AppInfo::curLevel)
      .Field("curLanguage", &AppInfo::curLanguage)
      .Field("updateNotice", &AppInfo::updateNotice)
      .Field("isReleaseOk", &AppInfo::isReleaseOk)
      .Field("assetFileSize", &AppInfo::assetFileSize);
}

void RegisterNet() {
  ClassBuilder<Error>("", "Error")
      .Method("ToString", &Error::ToString)
      .Constructor<>()
      .Property("Domain", [](Error& e) { return e.Domain(); }, [](Error& e, int32_t v) { e.Domain(v); })
      .Property("Code", [](Error& e) { return e.Code(); }, [](Error& e, int32_t v) { e.Code(v); })
      .Property(
          "Description", [](Error& e) { return e.Description(); },
          [](Error& e, std::optional<std::string> v) { e.Description(std::move(v)); })
      .Property("NativeCode", [](Error& e) { return e.NativeCode(); }, [](Error& e, int32_t v) { e.NativeCode(v); });

  ClassBuilder<HTTPResponse>("TarnCore", "HTTPResponse")
      .Method("GetResponseText", &HTTPResponse::GetResponseText)
      .Constructor<>()
      .Property("data",
                [](HTTPResponse& r) -> std::optional<std::string> {
                  if (!r.data) return std::nullopt;
                  return std::string(r.data->begin(), r.data->end());  // bytes as a Lua string
                })
      .WriteOnly<std::string>("Response", [](HTTPResponse& r, std::string text) { r.Response(std::move(text)); })
      .Property(
          "Error", [](HTTPResponse& r) { return r.Error(); },
          [](HTTPResponse& r, std::optional<std::string> v) { r.Error(std::move(v)); })
      .Property("Url", [](HTTPResponse& r) { return r.Url(); }, [](HTTPResponse& r, std::string v) { r.Url(v); });

  ClassBuilder<HttpData>("TarnCore", "HttpData")
      .Method("AddPostData", &HttpData::AddPostData)
      .Method("AddGetData", &HttpData::AddGetData)
      .Method("AddCandidateUrl", [](HttpData& d, std::string url) { d.AddCandidateUrl(std::move(url)); })
      .Method("CheckRetryUrl", &HttpData::CheckRetryUrl)
      .Method("GetCurUrl", [](HttpData& d) { return d.GetCurUrl(); })
      .Method("GetSB", [](HttpData& d) { return d.GetSB(); })
      .Constructor<std::string>()
      .Field("timeout", &HttpData::timeout)
      .Field("contentType", &HttpData::contentType)
      .Field("isEncrypt", &HttpData::isEncrypt)
      .WriteOnly<int32_t>("retryCount", [](HttpData& d, int32_t n) { d.retryCount(n); })
      .Property("body", [](HttpData& d) { return d.body(); })
      .Property("method", [](HttpData& d) { return d.method(); }, [](HttpData& d, std::string m) { d.method(m); })
      .Property("IsPost", [](HttpData& d) { return d.IsPost(); });

  ClassBuilder<HTTPRequest>("TarnCore", "HTTPRequest")
      .Method("SetDownloadEvent", &HTTPRequest::SetDownloadEvent)
      .Method("Retry", &HTTPRequest::Retry)
      .Method("Start", &HTTPRequest::Start)
      .Method("OnWriteData", &HTTPRequest::OnWriteData)
      .Method("OnResponseEvent", [](HTTPRequest& r, double status) { return r.OnResponseEvent(static_cast<long>(status)); })
      .Method("OnReadData", [](HTTPRequest& r, std::string bytes) { r.OnReadData(bytes.data(), bytes.size()); })
      .Method("OnWriteTimeOut", &HTTPRequest::OnWriteTimeOut)
      .Method("OnWebException", &HTTPRequest::OnWebException)
      .Method("Clear", &HTTPRequest::Clear)
      .Method("OnDownloadEvent", &HTTPRequest::OnDownloadEvent)
      .Method("OnDoneEvent", &HTTPRequest::OnDoneEvent)
      .Static("CreateHttpRequest",
              [](std::shared_ptr<HttpData> data, std::shared_ptr<luabind::LuaRef> fn) {
                return HTTPRequest::CreateHttpRequest(std::move(data),
                                                      fn ? std::make_shared<LuaFunction>(std::move(fn)) : nullptr);
              })
      .Constructor<>()
      .Constant("ERR_EXCEPTION", HTTPRequest::ERR_EXCEPTION);
}

// Not exposed by name: scripts reach these through Reflection.
void RegisterReflected() {
  ClassBuilder<MinaClient>("TarnCore", "MinaClient")
      .Hidden()
      .Factory([] { return std::make_shared<MinaClient>(); })
      .Static("app", [] { return MinaClient::app(); })
      .Method("ConnectServer", &MinaClient::ConnectServer)
      .Method("SendClientCall",
              [](MinaClient& c, int32_t event, ArgList args) { c.SendClientCall(event, args.items); })
      .Method("SaveRequestToCache",
              [](MinaClient& c, int32_t event, ArgList args) { c.SaveRequestToCache(event, args.items); })
      .Method("SendRequestToCache", &MinaClient::SendRequestToCache)
      .Method("ClearRequestCache", &MinaClient::ClearRequestCache)
      .Method("OnEnterGameStatus", &MinaClient::OnEnterGameStatus)
      .Method("IsConnecting", &MinaClient::IsConnecting)
      .Method("Close", &MinaClient::Close);

  // The event bus: a Lua table is the listener, its functions are called by
  // name with the event's arguments.
  using Target = std::shared_ptr<MethodTarget>;
  ClassBuilder<Event>("TarnCore", "Event")
      .Hidden()
      .Static("registerOut", [](std::string e, Target t, std::string f) { return Event::registerOut(e, t, f); })
      .Static("registerIn", [](std::string e, Target t, std::string f) { return Event::registerIn(e, t, f); })
      .Static("deregisterOut", [](std::string e, Target t, std::string f) { return Event::deregisterOut(e, t, f); })
      .Static("deregisterIn", [](std::string e, Target t, std::string f) { return Event::deregisterIn(e, t, f); })
      .Static("hasRegisterOut", &Event::hasRegisterOut)
      .Static("hasRegisterIn", &Event::hasRegisterIn)
      .Static("fireOut", [](std::string e, ArgList a) { Event::fireOut(e, std::move(a.items)); })
      .Static("fireIn", [](std::string e, ArgList a) { Event::fireIn(e, std::move(a.items)); });
}

void RegisterSdk() {
  ClassBuilder<Device>("TarnCore", "Device")
      .Method("GetDeviceType", [](Device& d) { return static_cast<int32_t>(d.GetDeviceType()); })
      .Method("GetIP", &Device::GetIP)
      .Method("HasNotchInScreen", &Device::HasNotchInScreen)
      .Method("GetNotchWidth", &Device::GetNotchWidth)
      .Method("GetNotchHeight", &Device::GetNotchHeight)
      .Method("GetUdid", &Device::GetUdid)
      .Method("GetDeviceRam", &Device::GetDeviceRam)
      .Method("GetDeviceModel", &Device::GetDeviceModel)
      .Method("GetDeviceSystem", &Device::GetDeviceSystem)
      .Method("GetAppVersion", &Device::GetAppVersion)
      .Method("GetAppBuild", &Device::GetAppBuild)
      .Method("GetObbPath", &Device::GetObbPath)
      .Static("IsAndroid64bit", &Device::IsAndroid64bit)
      .Static("GetVibrateOff", &Device::GetVibrateOff)
      .Static("SetDeviceVibrate", &Device::SetDeviceVibrate)
      .Constructor<>();

  ClassBuilder<GameAnalysis>("TarnCore", "GameAnalysis")
      .Method("Prepare", &GameAnalysis::Prepare)
      .Method("GetOtherInfo", &GameAnalysis::GetOtherInfo)
      .Method("SetOtherInfo", &GameAnalysis::SetOtherInfo)
      .Method("Commit", &GameAnalysis::Commit)
      .Constructor<>();
}
}  // namespace

void RegisterLuaApi() {
  static bool done = false;
  if (done) return;
  done = true;
  luabind::RegisterEngineTypes();
  // Classes that others name come first, so the reference names them right.
  ClassBuilder<BaseManager>("TarnCore", "BaseManager").Base<engine::Component>();
  RegisterLuaManager();
  RegisterShell();
  RegisterResources();
  RegisterNet();
  RegisterLua();
  RegisterSdk();
  RegisterReflected();
}

}  // namespace TarnCore
