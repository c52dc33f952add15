// TarnCore.ExUIPackage for the scripts: every member static, plus the
// constructor and the bundle name template.
#include "ui/UiLua.h"

#include <string>

#include "core/CoreLua.h"
#include "luabind/Binding.h"
#include "ui/ExUIPackage.h"

namespace TarnCore {

namespace {

void RegisterClasses() {
  luabind::ClassBuilder<ExUIPackage>("TarnCore", "ExUIPackage")
      .Static("ClearAllData", [] { ExUIPackage::ClearAllData(); })
      .Static("InitUiToolkit", [] { ExUIPackage::InitUiToolkit(); })
      .Static("ReloadUiFont", [] { ExUIPackage::ReloadUiFont(); })
      .Static("LoadPackage", [](std::string pkgName) { ExUIPackage::LoadPackage(pkgName); })
      .Static("UnloadPackage", [](std::string pkgName) { ExUIPackage::UnloadPackage(pkgName); })
      .Static("CreateExtensionUrl",
              [](std::string pkgName, std::string itemName) { return ExUIPackage::CreateExtensionUrl(pkgName, itemName); })
      .Static("LogLoadedPackage", [] { ExUIPackage::LogLoadedPackage(); })
      .Constructor<>()
      .Constant("UiBundleStandardName", std::string(ExUIPackage::UiBundleStandardName));
}

}  // namespace

void RegisterUiLua() {
  RegisterCoreLua();
  static const bool registered = (RegisterClasses(), true);
  (void)registered;
}

}  // namespace TarnCore
