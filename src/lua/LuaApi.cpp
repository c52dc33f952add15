// The Lua-visible API, class by class. The networking and SDK classes are
// described in files of their own (LuaApiParts.h).
#include "lua/LuaApi.h"

#include <string>

#include "core/DebugManager.h"
#include "core/Event.h"
#include "core/InstanceManager.h"
#include "core/LogUtil.h"
#include "core/LoomManager.h"
#include "core/Runloop.h"
#include "launcher/GameManager.h"
#include "lua/LuaApiParts.h"
#include "lua/LuaManager.h"
#include "lua/LuaValues.h"
#include "lua/SQLiteStaticReader.h"
#include "luabind/Binding.h"
#include "luabind/Callback.h"
#include "luabind/EngineTypes.h"
#include "net/MinaClient.h"
#include "resources/AppInfo.h"
#include "resources/LanguageType.h"
#include "resources/ResourceLoadLua.h"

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

namespace {

// The reference opens with how scripts call the API and the frame events
// and routines the host defines in Lua.
const char* const kPreamble = R"(# Tarn Lua API

Generated by `tarn lua-api --output docs/lua-api.md` from the binding layer's
registry: every class scripts can reach, its members in registration order,
their kinds, arguments and results. Do not edit by hand.

Conventions:

- Classes live in the module tables `TarnCore`, `TarnGame` and `Engine`;
  `InstanceManager` and `Error` are global.
- Call methods with `:` (`reader:ReadNextRow()`), static methods and
  constructors with `.` (`TarnCore.SQLiteStaticReader.Create("config.db")`).
- Every class except `TarnCore.LanguageType` answers `tostring`; engine
  objects and components compare with `==` by identity.
- Engine objects are held weakly: using one after it was destroyed raises
  "the ... object was destroyed" instead of crashing.
- A wrong argument count or type, or a member that does not exist, raises a
  Lua error naming the class, the member and what was expected.
- Types: `integer` and `number` are Lua numbers (a numeric string converts);
  `T?` may be nil; `{T}` is a sequence; `{string=T}` a table with string
  keys; `any` is any Lua value; `function(...)` a Lua function called back.
- Classes that are not listed can be reached by name through `Reflection`:
  `Reflection.FindType(name)`, `Reflection.CreateInstance(name, ...)`,
  `Reflection.GetMethod(name, method)`, `Reflection.Call(obj, method, ...)`.

## Frame events and routines

Defined once the scripts start (before "Main" runs):

| Call | Meaning |
| --- | --- |
| `FrameEvents.AddUpdate(fn [, owner])` | `fn([owner,] deltaTime)` each frame; returns a handle |
| `FrameEvents.AddLateUpdate(fn [, owner])` | the same, late in each frame |
| `FrameEvents.AddFixedUpdate(fn [, owner])` | `fn([owner,] fixedDeltaTime)` each fixed step |
| `FrameEvents.Remove(handle)` | stops a handler, also from inside one |
| `StartRoutine(fn, ...)` | runs `fn(...)` up to its first wait; returns the routine |
| `StopRoutine(routine)` | ends a routine |
| `WaitForSeconds(t)` | inside a routine: resume after `t` seconds of game time |
| `WaitForNextFrame()` | inside a routine: resume next frame, after the per-frame events |
| `WaitForFixedUpdate()` | inside a routine: resume at the next fixed step |
| `WaitForEndOfFrame()` | inside a routine: resume at the end of this frame |

Handlers run in the order they were added; an error in one ends that event
for the frame and is reported with its script position.

)";
}  // namespace

std::string LuaApiReference() {
  RegisterLuaApi();
  return kPreamble + luabind::Registry::Global().Reference();
}

}  // namespace TarnCore
