// The UI toolkit as scripts see it: a package's component put on screen in
// a window, children found by name, buttons that run the script's function,
// progress bars, and who owns what a script made until it places or
// disposes it.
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

// The expected values in the first two tests come from this text: WndHero gives the size 400x300
// and a child count of 2, and Badge has no children of its own. A change here has to be carried
// into those expectations.
constexpr const char* kHero = R"({"name": "Hero", "items": [
  {"name": "WndHero", "width": 400, "height": 300, "children": [
    {"name": "Txt_Name", "type": "text", "text": "Knight"},
    {"name": "Btn_Close", "type": "button", "title": "Close"}]},
  {"name": "Badge", "width": 20, "height": 20}]})";

class UiLuaTest : public tarn_test::EngineTest {
 protected:
  // The package is added straight from the text above, and its file loader always answers nullopt,
  // so these tests need no asset files. Each test gets a new Lua state from this constructor.
  UiLuaTest() {
    TarnCore::RegisterUiLua();
    state_ = std::make_shared<luabind::LuaState>();
    luabind::Install(state_->L());
    uitk::Package::AddPackage(kHero, "test", [](const std::string&) { return std::nullopt; }, [] {});
  }
  // Chunks run one after another in the same state, so a variable set without local in one call is
  // still there for later Run, Error and Global calls. The tests rely on this to keep hold of
  // view, win and roll.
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
  // An unknown child and an unknown package item both read as nil in the script.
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
  // Three objects were made, but badge went to view and view went to win, which leaves only the
  // window to count.
  EXPECT_EQ(UiScriptObjects::Count(), 1u);
  // The new window is made before SetContentPane refuses the view, so the failing line still adds
  // one object and the count goes from 1 to 2.
  EXPECT_NE(Error("UI.Window.New():SetContentPane(view)").find("placed already"), std::string::npos);
  EXPECT_EQ(UiScriptObjects::Count(), 2u) << "the second window is kept; the view stayed where it was";

  // AddChild had brought view from 2 children to 3, so 2 here means that disposing badge took it
  // out of its parent as well.
  Run("badge:Dispose() n = view.numChildren");
  EXPECT_EQ(Global("n"), "2") << "a placed child goes from its parent";
  // The Lua variable outlives the object: badge is still set, and reading a property through it
  // raises an error instead of giving nil.
  EXPECT_NE(Error("local x = badge.width").find("destroyed"), std::string::npos);

  Run("view:Dispose() pane = tostring(win.contentPane == nil)");
  EXPECT_EQ(Global("pane"), "true") << "the window forgets its content pane";
  Run("win:Show() win:Dispose()");
  // The one left is the second window, from the call that failed. No script variable names it, yet
  // it stays counted because it was neither placed nor disposed.
  EXPECT_EQ(UiScriptObjects::Count(), 1u);
  EXPECT_TRUE(uitk::Root::Instance().shownWindows().empty());
  EXPECT_NE(Error("win:Show()").find("destroyed"), std::string::npos);
}

TEST_F(UiLuaTest, AButtonRunsTheScriptsFunctionAndAFailingOneDoesNotStopTheNextClick) {
  // The bar starts at 1 of 5, and each click adds one to both rolls and the bar. Two clicks
  // therefore give 2 rolls, a bar value of 3 and the title "Roll 2".
  uitk::Package::AddPackage(R"({"name": "Dice", "items": [{"name": "Table", "children": [
    {"name": "Pro_Wins", "type": "progress", "value": 1, "max": 5},
    {"name": "Btn_Roll", "type": "button", "title": "Roll"}]}]})",
                            "test", [](const std::string&) { return std::nullopt; }, [] {});
  Run(R"(
    view = UI.Package.CreateObject("Dice", "Table")
    win = UI.Window.New()
    win:SetContentPane(view)
    win:Show()
    bar, roll = view:GetChild("Pro_Wins"), view:GetChild("Btn_Roll")
    rolls = 0
    roll:SetClickAction(function()
      rolls = rolls + 1
      bar.value = bar.value + 1
      roll.title = "Roll " .. rolls
    end)
    limits = bar.value .. "/" .. bar.max .. " " .. roll.title
  )");
  EXPECT_EQ(Global("limits"), "1/5 Roll");
  // A tap as the console makes one, by title, then one from the script.
  ASSERT_TRUE(uitk::Root::Instance().ClickButton("Roll"));
  Run("roll:Click() seen = rolls .. ' ' .. bar.value .. ' ' .. roll.title");
  EXPECT_EQ(Global("seen"), "2 3 Roll 2");
  EXPECT_NE(uitk::RenderScreen().find("[Roll 2] (Btn_Roll)"), std::string::npos) << uitk::RenderScreen();

  // This replaces the earlier action. With rolls at 2, the next click raises it to 3 before the
  // error is thrown, hence "boom 3" in the log. Had the old function stayed attached as well, the
  // count would run ahead of the expected 4.
  Run("roll:SetClickAction(function() rolls = rolls + 1 error('boom ' .. rolls) end)");
  // The button is found by its name here, since its title has changed to "Roll 2". The click still
  // reports true although the script's function fails.
  EXPECT_TRUE(uitk::Root::Instance().ClickButton("Btn_Roll"));
  EXPECT_TRUE(log_.Contains("boom 3"));
  EXPECT_TRUE(uitk::Root::Instance().ClickButton("Btn_Roll"));
  EXPECT_EQ(Global("rolls"), "4");
  Run("roll:SetClickAction(nil) roll:Click()");
  EXPECT_EQ(Global("rolls"), "4") << "nil takes the action away";
}

}  // namespace
