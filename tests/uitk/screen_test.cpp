// Windows on the root, coordinates, the stage's hit test and swipes from
// real engine touches, the text rendering of what is shown, and the console
// that answers dialogs.
#include <cstdio>

#include <gtest/gtest.h>

#include "UiTest.h"
#include "engine/Input.h"
#include "engine/Screen.h"
#include "uitk/Package.h"
#include "uitk/Root.h"
#include "uitk/SwipeGesture.h"
#include "uitk/TextScreen.h"

namespace {

using namespace uitk;
using tarn_test::UiTest;

// Builds windows from one small JSON package and drives them through engine frames, touches,
// button clicks and console lines. The fixture adds the package and sets the screen and design
// sizes first, because window sizes and touch positions are worked out from them. A test then
// makes a window, shows it, and checks what the root, the stage or the text rendering reports.
// Shown windows live on the shared root, so hiding or destroying one changes what later calls see.
// The console tests write to a temporary file and compare its text with the changes made between
// frames.
constexpr const char* kScreens = R"({
  "name": "Screens",
  "items": [
    { "name": "Progress", "width": 750, "height": 1334, "children": [
        { "name": "Pro_Loading", "type": "progress", "max": 100 },
        { "name": "m_Text_percent", "type": "richtext" },
        { "name": "hidden", "type": "text", "text": "never shown", "visible": false } ] },
    { "name": "Dialog", "width": 400, "height": 300,
      "controllers": [ { "name": "Ctrl_ExistError", "pages": ["plain", "details"] } ],
      "children": [
        { "name": "Txt_Tip", "type": "text", "text": "Try again?" },
        { "name": "Btn_Sure", "type": "button", "title": "Retry", "x": 100, "y": 200, "width": 200, "height": 60 },
        { "name": "Btn_Tip", "type": "button", "title": "Details",
          "pages": { "controller": "Ctrl_ExistError", "show": [1] } } ] },
    { "name": "Battle", "width": 750, "height": 1334, "children": [
        { "name": "Panel_Touch", "type": "component", "y": 334, "width": 750, "height": 1000 },
        { "name": "label", "type": "text", "text": "not touchable", "width": 750, "height": 100,
          "touchable": false } ] } ] })";

// Gives its tests a 1080 by 2340 pixel screen and a 750 by 1334 design. The width ratio 1080 / 750
// = 1.44 is smaller than the height ratio 2340 / 1334 = 1.75, so 1.44 becomes the scale, and the
// root is 2340 / 1.44 = 1625 units high.
class ScreenTest : public UiTest {
 protected:
  void SetUp() override {
    Write("Screens/package.json", kScreens);
    ASSERT_NE(Package::AddPackage(dir() / "Screens"), nullptr);
    engine::Screen::SetSize(1080, 2340);
    Root::Instance().SetContentScaleFactor(750, 1334);
  }
  // Returns a full-screen window that is not shown yet; the caller owns it and calls Show itself.
  // The cast is needed because CreateObject returns the general object type while a content pane
  // must be a component. Centring comes after the resize, so the offset is worked out from the
  // full size and x becomes 0.
  std::unique_ptr<Window> Make(const std::string& item) {
    auto w = std::make_unique<Window>();
    auto o = Package::CreateObject("Screens", item);
    w->SetContentPane(UiPtr<UiComponent>(dynamic_cast<UiComponent*>(o.release())));
    w->SetPivot(0.5f, 0.5f);
    w->MakeFullScreen();
    w->Center();
    return w;
  }
};

TEST_F(ScreenTest, TheRootFitsTheDesignAndFullScreenWindowsFillIt) {
  auto& root = Root::Instance();
  EXPECT_FLOAT_EQ(root.contentScaleFactor(), 1080.0f / 750);
  EXPECT_FLOAT_EQ(root.rootWidth(), 750);
  EXPECT_FLOAT_EQ(root.rootHeight(), 1625);
  auto w = Make("Dialog");
  EXPECT_FLOAT_EQ(w->width(), 750);
  EXPECT_FLOAT_EQ(w->height(), 1625);
  EXPECT_FLOAT_EQ(w->x(), 0);

  // A window of its own size, centred.
  Window small;
  // This window skips MakeFullScreen, so it keeps the 400 by 300 of its content and centring has a
  // visible effect: x = 175 and y = 662.5.
  auto o = Package::CreateObject("Screens", "Dialog");
  small.SetContentPane(UiPtr<UiComponent>(dynamic_cast<UiComponent*>(o.release())));
  small.Center();
  EXPECT_FLOAT_EQ(small.x(), (750 - 400) / 2.0f);
  EXPECT_FLOAT_EQ(small.y(), (1625 - 300) / 2.0f);
  // Global (screen pixels, top left) to local and back.
  auto* sure = small.contentPane()->GetChild("Btn_Sure");
  // The point is moved by the button's place in the window and the window's place on the root,
  // then scaled to pixels: x = (175 + 100 + 10) * 1.44 = 410.4, y = (662.5 + 200 + 5) * 1.44 =
  // 1249.2.
  engine::Vector2 global = sure->LocalToGlobal({10, 5});
  EXPECT_FLOAT_EQ(global.x, (175 + 100 + 10) * 1.44f);
  EXPECT_FLOAT_EQ(global.y, (662.5f + 200 + 5) * 1.44f);
  engine::Vector2 back = sure->GlobalToLocal(global);
  // Scaling up and down again in floats can leave a rounding error, so the way back is compared
  // with a tolerance.
  EXPECT_NEAR(back.x, 10, 1e-3);
  EXPECT_NEAR(back.y, 5, 1e-3);
  engine::Vector2 inRoot = root.GlobalToLocal({144, 288});
  EXPECT_FLOAT_EQ(inRoot.x, 100);
  EXPECT_FLOAT_EQ(inRoot.y, 200);
}

// Follows the text rendering through a window's life: nothing before Show, the newest window
// first, and nothing again once all are gone. The child named "hidden" must not turn up in any of
// the texts.
TEST_F(ScreenTest, ShownWindowsAreDrawnAsTextTopFirst) {
  auto progress = Make("Progress");
  auto* bar = progress->contentPane()->GetChild<ProgressBar>("Pro_Loading");
  // The bar is drawn 20 cells wide, so 37 of 100 gives 7.4 cells, shown as 7 filled and 13 empty.
  bar->SetValue(37);
  progress->contentPane()->GetChild<TextField>("m_Text_percent")->SetText("Checking 37%");
  EXPECT_EQ(RenderScreen(), "");
  progress->Show();
  EXPECT_EQ(RenderScreen(),
            "== Progress ==\n"
            "  Pro_Loading: [#######-------------] 37/100\n"
            "  m_Text_percent: Checking 37%\n");

  auto dialog = Make("Dialog");
  dialog->Show();
  // Btn_Tip is listed for page 1 and the controller starts on page 0, so without this change the
  // [Details] line would be absent from the text below.
  dialog->contentPane()->GetController("Ctrl_ExistError")->SetSelectedIndex(1);
  EXPECT_EQ(RenderScreen(),
            "== Dialog ==\n"
            "  Txt_Tip: Try again?\n"
            "  [Retry] (Btn_Sure)\n"
            "  [Details] (Btn_Tip)\n"
            "  Ctrl_ExistError: page 1 (details)\n"
            "== Progress ==\n"
            "  Pro_Loading: [#######-------------] 37/100\n"
            "  m_Text_percent: Checking 37%\n");
  dialog->Hide();
  EXPECT_FALSE(dialog->isShowing());
  // Searching backwards from position 0 can match at the very start or not at all, so a result of
  // 0 means the text begins with the progress window.
  EXPECT_EQ(RenderScreen().rfind("== Progress ==", 0), 0u);
  progress.reset();  // destroying a shown window takes it off the screen
  EXPECT_EQ(RenderScreen(), "");
}

// A click by code obeys the same visibility as the screen: the button's window must be showing and
// the button must be on the current page. Name and title both find it, which is why one button is
// counted twice.
TEST_F(ScreenTest, AShownButtonIsClickedByNameOrTitle) {
  auto dialog = Make("Dialog");
  int clicks = 0, details = 0;
  dialog->contentPane()->GetChild<Button>("Btn_Sure")->SetClickAction([&] { clicks++; });
  dialog->contentPane()->GetChild<Button>("Btn_Tip")->SetClickAction([&] { details++; });
  EXPECT_FALSE(Root::Instance().ClickButton("Btn_Sure"));  // not shown yet
  dialog->Show();
  EXPECT_TRUE(Root::Instance().ClickButton("Btn_Sure"));
  EXPECT_TRUE(Root::Instance().ClickButton("Retry"));
  EXPECT_FALSE(Root::Instance().ClickButton("Btn_Tip"));  // hidden on page 0
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(details, 0);
  // Disposing is final. A later Show leaves the window off the screen and writes to the log
  // instead.
  dialog->Dispose();
  dialog->Show();
  EXPECT_FALSE(dialog->isShowing());
  EXPECT_TRUE(log_.Contains("was disposed and cannot show"));
}

TEST_F(ScreenTest, TheStageFindsTheTouchableObjectUnderATouch) {
  auto battle = Make("Battle");
  battle->Show();
  // Engine touches are in pixels from the bottom left; the label at the top
  // is not touchable, so the touch there lands on the content itself.
  engine::Input::SetTouches({{0, {540, 1000}, {}, engine::TouchPhase::Began}});
  // The touch set above reaches the stage during a frame, so this must run before the touch target
  // is read.
  Frame();
  ASSERT_TRUE(Stage::IsTouchOnUI());
  // Touch y counts from the bottom: (2340 - 1000) / 1.44 is about 931 units from the top, inside
  // the panel's 334 to 1334.
  EXPECT_EQ(Stage::TouchTarget()->name(), "Panel_Touch");
  // HitTest takes the same bottom-left pixels but needs no frame. Here 40 pixels from the top is
  // about 28 units, within the label's height of 100, yet the label is passed over.
  EXPECT_EQ(Stage::HitTest({540, 2300})->name(), "Battle");
  battle->Hide();
  EXPECT_EQ(Stage::HitTest({540, 1000}), nullptr);
  Frame();  // no touch this frame
  EXPECT_FALSE(Stage::IsTouchOnUI());
}

// A swipe belongs to the finger that went down on the panel. Moves are dropped if they come from a
// touch that began elsewhere, from another finger, or after the swipe's finger was lifted, so two
// of the five moves are reported.
TEST_F(ScreenTest, ASwipeThatBeginsOnTheObjectReportsEachMove) {
  auto battle = Make("Battle");
  battle->Show();
  auto* panel = battle->contentPane()->GetChild("Panel_Touch");
  SwipeGesture* swipe = panel->AttachSwipeGesture();
  std::vector<engine::Vector2> moves;
  swipe->onMove = [&](SwipeGesture& g) { moves.push_back(g.delta()); };
  using engine::TouchPhase;
  // Each call is one frame with a single touch. The movement is passed in by hand and the position
  // stays put, so the reported moves come from the given deltas.
  auto touch = [&](int finger, float y, engine::Vector2 d, TouchPhase phase) {
    engine::Input::SetTouches({{finger, {500, y}, d, phase}});
    Frame();
  };
  touch(1, 2300, {}, TouchPhase::Began);  // on the top label's area: not the panel
  touch(1, 2300, {5, 0}, TouchPhase::Moved);
  touch(1, 2300, {}, TouchPhase::Ended);
  EXPECT_TRUE(moves.empty());
  touch(2, 1000, {}, TouchPhase::Began);
  touch(2, 1000, {3, 1}, TouchPhase::Moved);
  touch(3, 1000, {9, 9}, TouchPhase::Moved);  // another finger
  touch(2, 1000, {-2, 0}, TouchPhase::Moved);
  touch(2, 1000, {}, TouchPhase::Ended);
  touch(2, 1000, {4, 0}, TouchPhase::Moved);
  ASSERT_EQ(moves.size(), 2u);
  // The delta stays in screen pixels: 3 is not divided by the 1.44 scale, and just the sign of y
  // is turned.
  EXPECT_EQ(moves[0], (engine::Vector2{3, -1}));  // the UI's y points down
  EXPECT_EQ(moves[1], (engine::Vector2{-2, 0}));
}

// Reads the whole file from its start. The rewind is also what allows reading after writing on the
// same stream, as C requires a repositioning between the two. It must be called before the file is
// closed, since a temporary file is gone after that.
std::string ReadAll(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, file)) text.append(buf, n);
  return text;
}

// The first frame prints the new window in full; later frames print a changed line with the
// window's name in front, and a hidden window gets one closing line.
TEST_F(ScreenTest, OffATerminalTheConsolePrintsWhatChangedOneLineEach) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  TextConsole console(out, out, false);
  auto progress = Make("Progress");
  auto* bar = progress->contentPane()->GetChild<ProgressBar>("Pro_Loading");
  auto* text = progress->contentPane()->GetChild<TextField>("m_Text_percent");
  text->SetText("Checking 0%");
  progress->Show();
  console.Frame();
  console.Frame();  // unchanged: nothing printed
  text->SetText("Checking 40%");
  console.Frame();
  bar->SetValue(40);
  // Logged after the bar changed but before the frame that notices it, so the log line comes first
  // in the output.
  console.Log("a log line");
  console.Frame();
  progress->Hide();
  console.Frame();
  EXPECT_EQ(ReadAll(out),
            "== Progress ==\n  Pro_Loading: [--------------------] 0/100\n  m_Text_percent: Checking 0%\n"
            "Progress | m_Text_percent: Checking 40%\n"
            "a log line\n"
            "Progress | Pro_Loading: [########------------] 40/100\n"
            "== Progress == (closed)\n");
  std::fclose(out);
}

TEST_F(ScreenTest, TheConsoleAnswersAfterADelayAndStopsAtAScreenThatKeepsComingBack) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  TextConsole console(out, out, false);
  // With typing ended, CanAnswer depends on the automatic answer alone, which the checks below
  // rely on.
  console.EndTyping();
  auto dialog = Make("Dialog");
  int clicks = 0;
  dialog->contentPane()->GetChild<Button>("Btn_Sure")->SetClickAction([&] {
    clicks++;
    dialog->Hide();
  });
  console.AnswerAfter("Btn_Sure", 1.0);
  EXPECT_FALSE(console.CanAnswer()) << "nothing shows, nobody types";
  dialog->Show();
  EXPECT_TRUE(console.CanAnswer());
  console.Frame();
  // Half of the 1 second delay has passed since the console first saw the dialog, so no click is
  // due yet.
  Frame(0.5f);
  console.Frame();
  EXPECT_EQ(clicks, 0) << "clicked before the delay";
  // A retry that fails again brings the same screen back: answered three
  // times, then left for the run to give up on.
  for (int i = 0; i < 20; ++i) {
    // The first pass brings the wait to 1 second and clicks. All 20 passes make 10 seconds, time
    // for far more than three answers, so it is the limit that stops the count and not the clock.
    Frame(0.5f);
    console.Frame();
    if (!dialog->isShowing()) dialog->Show();
  }
  EXPECT_EQ(clicks, TextConsole::kMaxSameScreenAnswers);
  EXPECT_TRUE(dialog->isShowing());
  EXPECT_FALSE(console.CanAnswer());
  // Another text is another screen.
  dialog->contentPane()->GetChild<TextField>("Txt_Tip")->SetText("Try once more?");
  EXPECT_TRUE(console.CanAnswer());
  std::fclose(out);
}

// A typed line that matches no shown button is reported once and waits. It does not count as an
// answer until its button shows, and it is used up by its click.
TEST_F(ScreenTest, ALineTypedBeforeItsButtonShowsIsKeptUntilItDoes) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  TextConsole console(out, out, false);
  auto dialog = Make("Dialog");
  int clicks = 0;
  dialog->contentPane()->GetChild<Button>("Btn_Sure")->SetClickAction([&] { clicks++; });
  console.Type("Retry");
  // A blank line is no answer: after the one click CanAnswer is false, so nothing is left waiting.
  console.Type("  ");
  console.EndTyping();
  console.Frame();
  EXPECT_FALSE(console.CanAnswer()) << "typing ended and the line names nothing shown";
  dialog->Show();
  EXPECT_TRUE(console.CanAnswer());
  console.Frame();
  EXPECT_EQ(clicks, 1);
  console.Frame();
  EXPECT_EQ(clicks, 1) << "a typed line clicks once";
  EXPECT_FALSE(console.CanAnswer());
  EXPECT_NE(ReadAll(out).find("(no button 'Retry' is showing; it is clicked once one shows)\n"), std::string::npos);
  std::fclose(out);
}

}  // namespace

namespace {

using SampleTest = tarn_test::UiTest;

// Loads the sample packages from disk and checks the window as text, then that OK closes it.
// Asking for an item the package lacks gives null rather than an empty window.
TEST_F(SampleTest, TheSamplePackageShowsItsWindow) {
  ASSERT_NE(uitk::Package::AddPackage(std::filesystem::path(TARN_UITK_SAMPLE_DIR) / "SampleCommon"), nullptr);
  auto window = uitk::ShowPackageWindow(std::filesystem::path(TARN_UITK_SAMPLE_DIR) / "Sample", "SampleWindow");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(uitk::RenderScreen(),
            "== SampleWindow ==\n"
            "  Txt_Title: Sample screen\n"
            "  Pro_Loading: [#######-------------] 37/100\n"
            "  m_Text_percent: Loading 37%\n"
            "  [OK] (Btn_Sure)\n"
            "  Ctrl_Step: page 0 (loading)\n");
  EXPECT_TRUE(uitk::Root::Instance().ClickButton("OK"));
  EXPECT_FALSE(window->isShowing());
  EXPECT_EQ(uitk::ShowPackageWindow(std::filesystem::path(TARN_UITK_SAMPLE_DIR) / "Sample", "Nothing"), nullptr);
}

}  // namespace
