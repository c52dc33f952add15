// TarnCore.ExUIPackage for the scripts (every member static, plus the
// constructor and the bundle name template), and the UI toolkit's classes a
// script needs to put a package's component on screen and answer its
// buttons.
#include "ui/UiLua.h"

#include <memory>
#include <string>

#include "core/CoreLua.h"
#include "core/LuaFunction.h"
#include "engine/Engine.h"
#include "luabind/Binding.h"
#include "luabind/Callback.h"
#include "ui/ExUIPackage.h"
#include "ui/UiScriptObjects.h"
#include "uitk/Package.h"
#include "uitk/Root.h"

namespace TarnCore {

namespace {

// Module "UI": objects (held weakly, as engine objects are), text fields,
// components, buttons, progress bars and windows. What a script creates is
// kept for it until it places or disposes it (UiScriptObjects).
//
// A button's click action from a script runs when the button is tapped, or
// a typed or scripted answer clicks it, which may be outside any frame (the
// command line's console clicks between frames): an error in it is reported
// as an error in a frame is, and the next click runs it again. A function
// whose Lua state has closed is not called.
void RegisterToolkitClasses() {
  using luabind::ClassBuilder;
  using uitk::UiComponent;
  using uitk::UiObject;
  using uitk::Window;

  ClassBuilder<UiObject>("UI", "Object")
      .Base<engine::Object>()
      .Property("x", &UiObject::x)
      .Property("y", &UiObject::y)
      .Property("width", &UiObject::width)
      .Property("height", &UiObject::height)
      .Method("SetXY", &UiObject::SetXY)
      .Method("SetSize", [](UiObject& o, float width, float height) { o.SetSize(width, height); })
      .Method("SetPivot", &UiObject::SetPivot)
      .Property("visible", &UiObject::visible, &UiObject::SetVisible)
      .Method("Dispose", [](UiObject& o) { UiScriptObjects::Free(&o); });

  ClassBuilder<uitk::TextField>("UI", "TextField")
      .Base<UiObject>()
      .Property("text", &uitk::TextField::text, [](uitk::TextField& t, std::string text) { t.SetText(std::move(text)); });

  ClassBuilder<UiComponent>("UI", "Component")
      .Base<UiObject>()
      .Property("numChildren", &UiComponent::numChildren)
      .Method("GetChildAt", [](UiComponent& c, int index) { return c.GetChildAt(index); })
      .Method("GetChild", [](UiComponent& c, std::string name) { return c.GetChild(name); })
      .Method("AddChild", [](UiComponent& c, UiObject* child) {
        auto taken = UiScriptObjects::Take(child);
        if (!taken) throw luabind::BindError("the child is placed already, or was not made by a script");
        c.AddChild(std::move(taken));
      });

  ClassBuilder<uitk::Button>("UI", "Button")
      .Base<UiComponent>()
      .Property("title", &uitk::Button::title, [](uitk::Button& b, std::string title) { b.SetTitle(std::move(title)); })
      .Method("SetClickAction",
              [](uitk::Button& b, std::shared_ptr<luabind::LuaRef> ref) {
                if (!ref) return b.SetClickAction(nullptr);
                b.SetClickAction([fn = std::make_shared<LuaFunction>(std::move(ref))] {
                  if (fn->IsAlive()) engine::Engine::Guard([&] { fn->Call0(); });
                });
              })
      .Method("Click", &uitk::Button::Click);

  ClassBuilder<uitk::ProgressBar>("UI", "ProgressBar")
      .Base<UiComponent>()
      .Property("value", &uitk::ProgressBar::value, &uitk::ProgressBar::SetValue)
      .Property("max", &uitk::ProgressBar::max, &uitk::ProgressBar::SetMax);

  ClassBuilder<Window>("UI", "Window")
      .Base<UiComponent>()
      .Factory([] { return UiScriptObjects::Keep(uitk::MakeUi<Window>()); })
      .Method("SetContentPane", [](Window& w, UiComponent* content) {
        uitk::UiPtr<UiObject> taken;
        if (content && !(taken = UiScriptObjects::Take(content)))
          throw luabind::BindError("the content is placed already, or was not made by a script");
        w.SetContentPane(uitk::UiPtr<UiComponent>(static_cast<UiComponent*>(taken.release())));
      })
      .Property("contentPane", &Window::contentPane)
      .Method("Show", &Window::Show)
      .Method("Hide", &Window::Hide)
      .Method("Center", &Window::Center)
      .Method("MakeFullScreen", &Window::MakeFullScreen)
      .Property("isShowing", &Window::isShowing);

  ClassBuilder<uitk::Package>("UI", "Package")
      .Static("CreateObject", [](std::string package, std::string item) {
        return UiScriptObjects::Keep(uitk::Package::CreateObject(package, item));
      });
}

void RegisterClasses() {
  RegisterToolkitClasses();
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
