// The UI toolkit as scripts see it: a package's component put on screen in
// a window, children found by name, and who owns what a script made until
// it places or disposes it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EngineTest.h"
#include "LuaGlobals.h"
#include "luabind/Binding.h"
#include "luabind/LuaState.h"
#include "ui/UiLua.h"
#include "ui/UiScriptObjects.h"
#include "uitk/Package.h"
#include "uitk/Root.h"
#include "uitk/TextScreen.h"

namespace {

using TarnCore::UiScriptObjects;

constexpr const char* kHero = R"({"name": "Hero", "items": [
  {"name": "WndHero", "width": 400, "height": 300, "children": [
    {"name": "Txt_Name", "type": "text", "text": "Knight"},
    {"name": "Btn_Close", "type": "button", "title": "Close"}]},
  {"name": "Badge", "width": 20, "height": 20}]})";

class UiLuaTest : public tarn_test::EngineTest {
 protected:
  UiLuaTest() {
    TarnCore::RegisterUiLua();
    state_ = std::make_shared<luabind::LuaState>();
    luabind::Install(state_->L());
    uitk::Package::AddPackage(kHero, "test", [](const std::string&) { return std::nullopt; }, [] {});
  }
  void Run(const std::string& code) { state_->DoString(code, "test.lua"); }
  std::string Error(const std::string& code) { return tarn_test::LuaErrorOf(*state_, code); }
  std::string Global(const char* name) { return tarn_test::GlobalText(state_->L(), name); }
  std::shared_ptr<luabind::LuaState> state_;
};

TEST_F(UiLuaTest, AScriptShowsAPackageComponentInAWindowAndFindsItsChildren) {
  Run(R"(
    view = UI.Package.CreateObject("Hero", "WndHero")
    win = UI.Window.New()
    win:SetContentPane(view)
    win:Center()
    win:Show()
    name = view:GetChild("Txt_Name").name
    size = view.width .. "x" .. view.height
    count = view.numChildren
    showing = tostring(win.isShowing and win.contentPane == view)
    missing = tostring(view:GetChild("Nope") == nil and UI.Package.CreateObject("Hero", "Nope") == nil)
  )");
  EXPECT_EQ(Global("name"), "Txt_Name");
  EXPECT_EQ(Global("size"), "400x300");
  EXPECT_EQ(Global("count"), "2");
  EXPECT_EQ(Global("showing"), "true");
  EXPECT_EQ(Global("missing"), "true");
  EXPECT_EQ(uitk::Root::Instance().shownWindows().size(), 1u);
  EXPECT_NE(uitk::RenderScreen().find("Close"), std::string::npos);
  EXPECT_EQ(UiScriptObjects::Count(), 1u) << "the window is the script's; the view is the window's";
}

TEST_F(UiLuaTest, WhatAScriptMadeIsKeptUntilPlacedOrDisposedAndThenReadsDestroyed) {
  Run(R"(
    badge = UI.Package.CreateObject("Hero", "Badge")
    view = UI.Package.CreateObject("Hero", "WndHero")
    view:AddChild(badge)
    win = UI.Window.New()
    win:SetContentPane(view)
  )");
  EXPECT_EQ(UiScriptObjects::Count(), 1u);
  EXPECT_NE(Error("UI.Window.New():SetContentPane(view)").find("placed already"), std::string::npos);
  EXPECT_EQ(UiScriptObjects::Count(), 2u) << "the second window is kept; the view stayed where it was";

  Run("badge:Dispose() n = view.numChildren");
  EXPECT_EQ(Global("n"), "2") << "a placed child goes from its parent";
  EXPECT_NE(Error("local x = badge.width").find("destroyed"), std::string::npos);

  Run("view:Dispose() pane = tostring(win.contentPane == nil)");
  EXPECT_EQ(Global("pane"), "true") << "the window forgets its content pane";
  Run("win:Show() win:Dispose()");
  EXPECT_EQ(UiScriptObjects::Count(), 1u);
  EXPECT_TRUE(uitk::Root::Instance().shownWindows().empty());
  EXPECT_NE(Error("win:Show()").find("destroyed"), std::string::npos);
}

}  // namespace
