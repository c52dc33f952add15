// The Lua-visible API, class by class. The networking and SDK classes are
// described in files of their own (LuaApiParts.h).
#include "lua/LuaApi.h"

#include "lua/LuaApiParts.h"
#include "lua/LuaManager.h"
#include "lua/LuaValues.h"
#include "lua/SQLiteStaticReader.h"
#include "luabind/Binding.h"
#include "luabind/Callback.h"
#include "luabind/EngineTypes.h"
#include "net/MinaClient.h"
#include "shell/Event.h"
#include "resources/AppInfo.h"
#include "resources/LanguageType.h"
#include "resources/ResourceLoadLua.h"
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

  RegisterResourceLoad();
  RegisterBundleAssetTypes();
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
