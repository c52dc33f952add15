// TarnCore.UrlManager for the scripts. ParseServerJson takes the JSON text
// of an answer (scripts hold no document objects); a text that is not a
// JSON object raises a Lua error.
#include "hotupdate/HotUpdateLua.h"

#include <string>

#include "core/CoreLua.h"
#include "hotupdate/LaunchRecord.h"
#include "hotupdate/UrlManager.h"
#include "luabind/Binding.h"

namespace TarnCore {

namespace {

void RegisterClasses() {
  luabind::ClassBuilder<UrlManager>("TarnCore", "UrlManager")
      .Base<BaseManager>()
      .Method("OnInitUrl", &UrlManager::OnInitUrl)
      .Method("AddServerData", &UrlManager::AddServerData)
      .Method("ParseServerJson",
              [](UrlManager& urls, std::string json) {
                std::string error;
                if (!urls.ParseServerText(json, &error)) throw luabind::BindError("not server data: " + error);
              })
      .Method("GetServerData", &UrlManager::GetServerData)
      .Method("GetGameIdentify", &UrlManager::GetGameIdentify)
      .Method("GetChannelIdentify", &UrlManager::GetChannelIdentify)
      .Method("GetGameUrl", &UrlManager::GetGameUrl)
      .Method("GetSDKUrl", &UrlManager::GetSDKUrl)
      .Method("GetUpdateUrl", &UrlManager::GetUpdateUrl)
      .Method("GetForceUpdateUrl", &UrlManager::GetForceUpdateUrl)
      .Method("GetAccountUrl", &UrlManager::GetAccountUrl)
      .Method("GetGameKey", &UrlManager::GetGameKey)
      .Method("GetSource", &UrlManager::GetSource)
      .Method("GetIsShowUpdateView", &UrlManager::GetIsShowUpdateView)
      // Why this run went back to the release installed before its update;
      // empty when it did not.
      .StaticProperty("LastRollbackReason", [] { return RunRollback().reason; });
}

}  // namespace

void RegisterHotUpdateLua() {
  RegisterCoreLua();
  static const bool registered = (RegisterClasses(), true);
  (void)registered;
}

}  // namespace TarnCore
