// The update screens made from the UI package "GameUpdate" (here the
// framework's own, as an install without one gets it) and the tip texts
// that fill them.
#include <gtest/gtest.h>

#include "ResourceTestSupport.h"
#include "launcher/TipCenter.h"
#include "launcher/UpdateLoadingManager.h"
#include "resources/ResourceLoad.h"
#include "ui/ExUIPackage.h"
#include "uitk/Package.h"
#include "uitk/Root.h"
#include "uitk/TextScreen.h"

namespace {

using TarnCore::LanguageType;
using TarnCore::ResourceLoad;
using TarnCore::TipCenter;
using TarnCore::UpdateLoadingManager;

// Drives the update screens without a display: a test calls UpdateLoadingManager, then compares
// the text rendering of the UI root or presses a button through it. The words on the screens come
// from TipCenter, which reads its table when InitTips() is called, so most tests do that before
// OnInit(). Language, UI root, resources and tips are reached through shared statics or
// singletons, while the manager belongs to the fixture and is new for each test. The later tests
// replace the installed package or the tip table and check what is used in its place.
constexpr auto npos = std::string::npos;

class UpdateScreensTest : public tarn_test::BundleTest {
 protected:
  UpdateScreensTest() {
    // The language is shared by the whole process and some tests change it, so each test sets it
    // anew before it compares English texts.
    ResourceLoad::SetCurLang(LanguageType::En);
    uitk::Root::Instance().SetContentScaleFactor(750, 1334);
  }
  // The texts from this table, installed as the resource Json/TipsConfig.
  void InstallTips(const std::string& table) {
    WriteBundles({{"res/json.abx", {{"assets/runresource/assetbundle/json/tipsconfig.json", table}}}});
    // Loaded resources are dropped before the table is read, so InitTips() sees the bundle just
    // written and not a table loaded earlier.
    ResourceLoad::UnloadAllResource();
    TipCenter::Instance().InitTips();
  }
  static std::string Screen() { return uitk::RenderScreen(); }
  // Takes a button by its caption, such as "Retry", or by its control name, such as "Btn_Tip". The
  // result is false when no showing button answers to it.
  static bool Click(const std::string& button) { return uitk::Root::Instance().ClickButton(button); }

  UpdateLoadingManager screens;
};

TEST_F(UpdateScreensTest, TheProgressLineIsTheTextASpaceTheNumberAndAPercentSign) {
  TipCenter::Instance().InitTips();
  screens.OnInit();
  screens.StartUpdateLoading();
  screens.UpdateLoadingProgress(37, TipCenter::Instance().GetTipStr("check_update"));
  // The bar has 20 cells, and 37 percent of them is 7.4, drawn as 7 filled and 13 empty. Comparing
  // the whole rendering also shows that no other window is open.
  EXPECT_EQ(Screen(), "== GameUpdateView ==\n  Pro_Loading: [#######-------------] 37/100\n"
                      "  m_Text_percent: Checking for updates 37%\n");
  screens.UpdateLoadingProgress(50);  // without a text: the download's
  EXPECT_NE(Screen().find("m_Text_percent: Downloading the update 50%"), npos);
  // Full screen, centred on its centre.
  const uitk::Window* window = screens.updateWindow();
  auto& root = uitk::Root::Instance();
  EXPECT_EQ(window->pivotX(), 0.5f);
  EXPECT_EQ(window->pivotY(), 0.5f);
  EXPECT_EQ(window->width(), root.rootWidth());
  EXPECT_EQ(window->height(), root.rootHeight());
  // Position is that of the corner and not of the pivot. Otherwise a full-screen window pivoting
  // on its centre would report half the root's size here.
  EXPECT_EQ(window->x(), 0);
  EXPECT_EQ(window->y(), 0);
}

TEST_F(UpdateScreensTest, TheDownloadLineShowsTheBytesTheTotalAndTheSpeedOnceKnown) {
  TipCenter::Instance().InitTips();
  screens.OnInit();
  screens.StartUpdateLoading();
  // Received and total share the unit chosen by the total, while the speed picks its own. In the
  // first row 3174 / 1024 is 3.1 KB. In the third, 1023 bytes of 1 MB show as 0.0, yet 512 bytes a
  // second show as 0.5 KB/s. The last row needs 64-bit sizes, as 3 << 30 does not fit in a 32-bit
  // int.
  const struct {
    int percent;
    int64_t received, total;
    // Bytes per second; the row with -1 stands for a speed not yet known, and its line leaves the
    // speed out.
    double speed;
    const char* line;
  } cases[] = {
      {0, 0, 3174, -1, "Downloading the update 0% (0.0 / 3.1 KB)"},
      {33, 1258291, 3565158, 8493465.6, "Downloading the update 33% (1.2 / 3.4 MB, 8.1 MB/s)"},
      {99, 1023, 1024 * 1024, 512, "Downloading the update 99% (0.0 / 1.0 MB, 0.5 KB/s)"},
      {50, 3LL << 30, 6LL << 30, 100.0 * 1024 * 1024, "Downloading the update 50% (3.0 / 6.0 GB, 100.0 MB/s)"},
  };
  for (const auto& c : cases) {
    screens.UpdateDownloadProgress(c.percent, c.received, c.total, c.speed);
    // The label in front and the line break behind make this a match of the complete line, so an
    // unexpected ending would fail.
    EXPECT_NE(Screen().find(std::string("m_Text_percent: ") + c.line + "\n"), npos) << Screen();
  }
}

TEST_F(UpdateScreensTest, TheMessageWindowRunsOnlyItsLatestActionOnceAfterHidingItself) {
  TipCenter::Instance().InitTips();
  screens.OnInit();
  std::vector<std::string> calls;
  // Both calls use the same window, so the second replaces text, caption and action together.
  screens.ShowTipWnd("first", "Again", [&] { calls.push_back("first"); }, "");
  screens.ShowTipWnd("second", "Retry", [&] {
    // Records whether the window is still up when the action runs. It must be hidden first,
    // because hiding it afterwards would also close a window that the action had just opened
    // again.
    calls.push_back(screens.tipWindow()->isShowing() ? "second, shown" : "second");
  }, "");
  // Page 0 follows from the empty details argument; the next test passes details and gets page 1.
  EXPECT_EQ(Screen(), "== WndUpdateTip ==\n  Txt_Title: Notice\n  Txt_Tip: second\n  [Retry] (Btn_Sure)\n"
                      "  Ctrl_ExistError: page 0 (plain)\n");
  ASSERT_TRUE(Click("Retry"));
  EXPECT_EQ(calls, std::vector<std::string>{"second"});
  EXPECT_FALSE(Click("Retry")) << "hidden";
}

TEST_F(UpdateScreensTest, DetailsSelectTheirPageAndTheDetailButtonListsThem) {
  TipCenter::Instance().InitTips();
  screens.OnInit();
  screens.ShowTipWnd("Some files could not be downloaded.", "Retry", [] {}, "a failed\nb failed\n");
  EXPECT_NE(Screen().find("Ctrl_ExistError: page 1 (details)"), npos) << Screen();
  ASSERT_TRUE(Click("Btn_Tip"));
  // The error list is rendered ahead of the message window, so the text up to that window's
  // heading is the list alone. The blank line comes from the line break that ends the details.
  EXPECT_EQ(Screen().substr(0, Screen().find("== WndUpdateTip")),
            "== WndErrorList ==\n  Txt_Title: Error details\n  Com_Error:\n    Txt_Content: a failed\nb failed\n\n"
            "  [OK] (Btn_Sure)\n");
  // Both windows have a Btn_Sure, so the caption is what picks the list's button here. Closing the
  // list must leave the message and its Retry button in place.
  ASSERT_TRUE(Click("OK"));
  EXPECT_EQ(Screen().find("WndErrorList"), npos);
  EXPECT_TRUE(screens.tipWindow()->isShowing());
}

TEST_F(UpdateScreensTest, TheForcedUpdateWindowStaysAndCallsItsActionOnEachPress) {
  TipCenter::Instance().InitTips();
  screens.OnInit();
  screens.HideUpdateTipView();  // never shown: nothing happens
  // The window is made when it is first shown, so hiding it before that must cope with a null
  // pointer and must not create it.
  EXPECT_EQ(screens.updateTipWindow(), nullptr);
  int presses = 0;
  screens.ShowUpdateTipView("Install the new version", [&] { ++presses; });
  ASSERT_TRUE(Click("OK"));
  // The second press works only because the first neither hid the window nor used up its action,
  // unlike the message window.
  ASSERT_TRUE(Click("OK"));
  EXPECT_EQ(presses, 2);
  EXPECT_EQ(Screen(), "== WndUpdateVersion ==\n  Txt_Title: New version\n  Txt_Tip: Install the new version\n"
                      "  [OK] (Btn_Sure)\n");
  screens.HideUpdateTipView();
  EXPECT_EQ(Screen(), "");
}

TEST_F(UpdateScreensTest, ReleasingTheScreensDisposesThemAndLetsThePackageGo) {
  screens.OnInit();
  screens.StartUpdateLoading();
  screens.ShowTipWnd("x", "y", [] {}, "");
  // Two windows are open, yet the manager holds the package once, so a single release has to bring
  // the count to zero.
  EXPECT_EQ(TarnCore::ExUIPackage::RefCount(UpdateLoadingManager::PackageName), 1);
  screens.ReleaseScreens();
  screens.ReleaseScreens();  // twice gives back one load, not two
  EXPECT_EQ(screens.updateWindow(), nullptr);
  EXPECT_EQ(screens.tipWindow(), nullptr);
  EXPECT_EQ(Screen(), "");
  EXPECT_EQ(TarnCore::ExUIPackage::RefCount(UpdateLoadingManager::PackageName), 0);
  // A count of zero does not unload the package at once; it goes only after this time has passed
  // in frames.
  Frames(2, 6.0f);  // the package manager's quiet period
  EXPECT_EQ(uitk::Package::GetByName(UpdateLoadingManager::PackageName), nullptr);
}

TEST_F(UpdateScreensTest, AnInstalledPackageIsPreferredToTheFrameworksOwn) {
  const std::string package = R"({"name": "GameUpdate", "items": [
      {"name": "GameUpdateView", "children": [
        {"name": "Pro_Loading", "type": "progress"}, {"name": "m_Text_percent", "type": "richtext"},
        {"name": "Txt_Brand", "type": "text", "text": "A studio's own screen"}]}]})";
  WriteBundles({{"res/assetbundle_ui_gameupdate.abx", {{"package.json", package}}}});
  screens.OnInit();
  screens.StartUpdateLoading();
  EXPECT_NE(Screen().find("Txt_Brand: A studio's own screen"), npos) << Screen();
  // What it lacks is left out, and nothing fails.
  screens.ShowTipWnd("x", "y", [] {}, "");
  // The installed package has no WndUpdateTip, and the framework's own package is not used to fill
  // the gap, so callers must expect a null window.
  EXPECT_EQ(screens.tipWindow(), nullptr);
}

TEST_F(UpdateScreensTest, TheFirstEntryOfAKeyWinsAndBadEntriesAreSkipped) {
  // The numeric text for "sure" makes that entry invalid, so it does not claim the key and the
  // later "OK!" is taken. For "retry" the first entry is valid, and the second is ignored.
  InstallTips(R"({"tips": [
      {"name": "retry", "en": "Try again", "zh_cn": "再试"},
      {"name": "retry", "en": "Second retry"},
      "not an entry",
      {"en": "no name"},
      {"name": "sure", "en": 1},
      {"name": "sure", "en": "OK!"},
      {"name": "tips"}]})");
  struct Case {
    LanguageType language;
    const char* key;
    const char* text;
  };
  // A language without a text gives an empty string and does not fall back to English, as the row
  // for None shows.
  const Case cases[] = {
      {LanguageType::En, "retry", "Try again"}, {LanguageType::Zh_cn, "retry", "再试"},
      {LanguageType::None, "retry", ""},          {LanguageType::En, "sure", "OK!"},
      {LanguageType::En, "tips", ""},             {LanguageType::En, "missing", ""},
  };
  for (const Case& c : cases) {
    ResourceLoad::SetCurLang(c.language);
    EXPECT_EQ(TipCenter::Instance().GetTipStr(c.key), c.text) << c.key << " in " << static_cast<int>(c.language);
  }
  // The three are retry, sure and tips; the last has no text in any language but still counts as
  // an entry.
  EXPECT_EQ(TipCenter::Instance().Count(), 3u);
  EXPECT_EQ(TipCenter::Format("Error {0}: {0}", "7"), "Error 7: 7");
}

TEST_F(UpdateScreensTest, AnUnreadableTableLeavesEveryTextEmptyAndAMissingOneGivesTheFrameworksOwn) {
  // In turn: tips of the wrong type, an array at the top, JSON cut short, and no tips member. An
  // installed table that cannot be used still keeps the framework's texts out.
  for (const char* table : {"{\"tips\": {}}", "[1, 2]", "{\"tips\": [", "{\"no tips\": []}"}) {
    SCOPED_TRACE(table);
    InstallTips(table);
    EXPECT_EQ(TipCenter::Instance().Count(), 0u);
  }
  screens.OnInit();
  screens.StartUpdateLoading();
  screens.UpdateLoadingProgress(37, TipCenter::Instance().GetTipStr("check_update"));
  // The two spaces are the one after the label and the one between text and number, with the empty
  // text between them.
  EXPECT_NE(Screen().find("  m_Text_percent:  37%\n"), npos) << Screen();

  WriteBundles({});  // no table among the resources
  ResourceLoad::UnloadAllResource();
  TipCenter::Instance().InitTips();
  // The count equals the number of keys listed below, so together they cover the whole built-in
  // table. A new key has to be added in both places.
  EXPECT_EQ(TipCenter::Instance().Count(), 16u);
  for (LanguageType language : {LanguageType::En, LanguageType::Zh_cn}) {
    ResourceLoad::SetCurLang(language);
    for (const char* key : {"request_account_server", "connect_update_server_fail", "server_error", "retry",
                            "extract_res", "extract_error", "check_update", "doing_update", "download_app_tips",
                            "download_file_error", "enter_game", "download_success_tips", "sure", "tips",
                            "error_title", "update_title"})
      EXPECT_NE(TipCenter::Instance().GetTipStr(key), "") << key;
  }
}

}  // namespace
