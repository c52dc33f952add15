// The resources subsystem as scripts see it: the language values, the
// version record, ResourceLoad's facade members and the engine asset types
// that its loads hand out.

// GCC 12 at -O2 reports a false -Wrestrict inside std::string's operator+
// as inlined into the binding layer's parameter names for a list of strings.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include "resources/ResourcesLua.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/CoreLua.h"
#include "engine/Engine.h"
#include "luabind/Callback.h"
#include "luabind/EngineTypes.h"
#include "luabind/LuaRef.h"
#include "resources/AppInfo.h"
#include "resources/LanguageType.h"
#include "resources/ResourceLoad.h"

namespace TarnCore {

namespace {

// An engine object from Lua that may have been destroyed since the script
// got it: reads as null then, where a plain object parameter would raise.
struct MaybeDestroyed {
  engine::Ref<engine::Object> object;
};

// The Lua form of a done callback: the script's function, when there is
// one, called protected and with no arguments. An error in it is reported
// and stops nothing: the preload that finished is done either way.
std::function<void()> DoneCallOf(std::shared_ptr<luabind::LuaRef> fn) {
  if (!fn) return {};
  return [fn] {
    try {
      luabind::CallRef<void>(*fn);
    } catch (const std::exception&) {
      engine::Engine::ReportException(std::current_exception());
    }
  };
}

engine::Object* AsObject(engine::Object* o) { return o; }

}  // namespace
}  // namespace TarnCore

namespace luabind {
template <>
struct Stack<TarnCore::MaybeDestroyed> {
  static bool Is(lua_State* L, int i) { return lua_isnoneornil(L, i) || ToBox(L, i) != nullptr; }
  static TarnCore::MaybeDestroyed Get(lua_State* L, int i) {
    Box* b = ToBox(L, i);
    if (!b) {
      if (lua_isnoneornil(L, i)) return {};
      ThrowExpected(L, i, "Engine.Object");
    }
    if (b->cls->holder == Holder::Object && !(b->live && b->live->object)) return {};
    return {engine::Ref<engine::Object>(Stack<engine::Object*>::Get(L, i))};
  }
  static std::string Name() { return Stack<engine::Object*>::Name(); }
};
}  // namespace luabind

namespace TarnCore {

namespace {

void RegisterRecords() {
  luabind::ClassBuilder<LanguageType>("TarnCore", "LanguageType")
      .Constant("None", LanguageType::None)
      .Constant("Zh_cn", LanguageType::Zh_cn)
      .Constant("En", LanguageType::En)
      .Static("IntToEnum", [](int32_t value) { return static_cast<LanguageType>(value); });

  luabind::ClassBuilder<AppInfo>("TarnCore", "AppInfo")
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
      .Field("assetFileSize", &AppInfo::assetFileSize)
      .Field("contentTotalHash", &AppInfo::contentTotalHash);
}

// TarnCore.ResourceLoad, member for member in the order scripts are
// promised: the roots, the version state, the loads and releases, the
// preloads and checks, and the properties EnableAssetBundle and CurLang.
// Loads give the asset as an engine object (nil for none); a destroyed asset
// given to UnloadResource is ignored, as in C++.
void RegisterResourceLoad() {
  using Names = std::vector<std::string>;
  luabind::ClassBuilder<ResourceLoad>("TarnCore", "ResourceLoad")
      .Static("GetLanguageMark", [] { return ResourceLoad::GetLanguageMark(); })
      .Static("GetPackageResPath", [] { return ResourceLoad::GetPackageResPath(); })
      .Static("GetObbResPath", [] { return ResourceLoad::GetObbResPath(); })
      .Static("GetUpdateResPath", [] { return ResourceLoad::GetUpdateResPath(); })
      .Static("InitSearchPaths", [] { ResourceLoad::InitSearchPaths(); })
      .Static("CheckUnusedUpdate", [] { ResourceLoad::CheckUnusedUpdate(); })
      .Static("InitResourceLoad", [] { ResourceLoad::InitResourceLoad(); })
      .Static("GetLocalAppInfo", [] { return ResourceLoad::GetLocalAppInfo(); })
      .Static("ClearLocalAppInfo", [] { ResourceLoad::ClearLocalAppInfo(); })
      .Static("SaveLocalAppInfo",
              [](AppInfo* appInfo) {
                if (!appInfo) throw luabind::BindError("expected a TarnCore.AppInfo, got nil");
                return ResourceLoad::SaveLocalAppInfo(*appInfo);
              })
      .Static("CheckIsInBasicLevel", [] { return ResourceLoad::CheckIsInBasicLevel(); })
      .Static("GetResourceLevel", [] { return ResourceLoad::GetResourceLevel(); })
      .Static("UpdateResourceLevel", [](int newLv) { return ResourceLoad::UpdateResourceLevel(newLv); })
      .Static("SaveJson",
              [](AppInfo* record, std::string path) {
                if (!record) throw luabind::BindError("expected a TarnCore.AppInfo, got nil");
                ResourceLoad::SaveJson(*record, path);
              })
      // A Lua string carries the bytes as they are.
      .Static("SaveFile", [](std::string data, std::string path) { ResourceLoad::SaveFile(std::string_view(data), path); })
      .Static("LoadTemplate", [](std::string name) { return ResourceLoad::LoadTemplate(name); })
      .Static("LoadImg", [](std::string name) { return ResourceLoad::LoadImg(name); })
      .Static("LoadMaterial", [](std::string name) { return AsObject(ResourceLoad::LoadMaterial(name)); })
      .Static("LoadAudioClip",
              [](std::string resName, std::string ext) { return AsObject(ResourceLoad::LoadAudioClip(resName, ext)); })
      .Static("UnloadResource", [](MaybeDestroyed asset) { ResourceLoad::UnloadResource(asset.object); })
      .Static("LoadTextAsset",
              [](std::string name, bool bAfterRemove) { return AsObject(ResourceLoad::LoadTextAsset(name, bAfterRemove)); })
      .Static("LoadJson",
              [](std::string name, bool bAfterRemove) { return AsObject(ResourceLoad::LoadJson(name, bAfterRemove)); })
      .Static("LoadSpriteAtlasForUi", [](std::string name) { return AsObject(ResourceLoad::LoadSpriteAtlasForUi(name)); })
      .Static("PreloadResource",
              [](Names nameList, bool bAllInAB, std::string name, std::shared_ptr<luabind::LuaRef> doneCall) {
                ResourceLoad::PreloadResource(nameList, bAllInAB, name, DoneCallOf(std::move(doneCall)));
              })
      .Static("StopPreloadByName", [](std::string name) { ResourceLoad::StopPreloadByName(name); })
      .Static("AddDontUnload", [](std::string abName) { ResourceLoad::AddDontUnload(abName); })
      .Static("CheckAllAssetBundle", [] { ResourceLoad::CheckAllAssetBundle(); })
      .Static("UnloadAllResource", [] { ResourceLoad::UnloadAllResource(); })
      .Static("ShowAssetBundleLoadCount", [] { ResourceLoad::ShowAssetBundleLoadCount(); })
      .Constructor<>()
      .StaticProperty("EnableAssetBundle", [] { return ResourceLoad::EnableAssetBundle(); },
                      [](bool enable) { ResourceLoad::SetEnableAssetBundle(enable); })
      .StaticProperty("CurLang", [] { return ResourceLoad::CurLang(); },
                      [](LanguageType language) { ResourceLoad::SetCurLang(language); });
}

// Engine.TextAsset (text, bytes), Engine.Material (color), Engine.AudioClip
// (length, channels, frequency) and Engine.Sprite (texture size and rect),
// each deriving from Engine.Object.
void RegisterBundleAssetTypes() {
  using luabind::ClassBuilder;
  ClassBuilder<engine::TextAsset>("Engine", "TextAsset")
      .Base<engine::Object>()
      .Property("text", [](engine::TextAsset& t) { return t.text(); })
      .Property("bytes", [](engine::TextAsset& t) { return t.bytes(); });
  ClassBuilder<engine::Material>("Engine", "Material")
      .Base<engine::Object>()
      .Field("color", &engine::Material::color);
  ClassBuilder<engine::AudioClip>("Engine", "AudioClip")
      .Base<engine::Object>()
      .Property("length", [](engine::AudioClip& c) { return c.length(); })
      .Property("channels", [](engine::AudioClip& c) { return c.channels(); })
      .Property("frequency", [](engine::AudioClip& c) { return c.frequency(); });
  ClassBuilder<engine::Sprite>("Engine", "Sprite")
      .Base<engine::Object>()
      .Property("width", [](engine::Sprite& s) { return s.rect().width; })
      .Property("height", [](engine::Sprite& s) { return s.rect().height; });
}

void RegisterClasses() {
  RegisterRecords();
  RegisterResourceLoad();
  RegisterBundleAssetTypes();
}

}  // namespace

void RegisterResourcesLua() {
  RegisterCoreLua();
  static const bool registered = (RegisterClasses(), true);
  (void)registered;
}

}  // namespace TarnCore
