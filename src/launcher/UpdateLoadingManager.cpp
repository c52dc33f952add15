// The update screens: windows made from the package's items, their texts
// and their buttons.
#include "launcher/UpdateLoadingManager.h"

#include <fmt/format.h>

#include "core/LogUtil.h"
#include "core/ReadableSize.h"
#include "launcher/DefaultContent.h"
#include "launcher/TipCenter.h"
#include "ui/ExUIPackage.h"
#include "uitk/Package.h"
#include "uitk/Root.h"

namespace TarnCore {

namespace {

// A full-screen window of the package's item, centred on its centre; null
// (logged) when the package has no such component.
std::unique_ptr<uitk::Window> MakeWindow(const char* item) {
  uitk::UiPtr<uitk::UiObject> object = uitk::Package::CreateObject(UpdateLoadingManager::PackageName, item);
  // The cast also fails on a null object, so an unknown item and an item that is not a component
  // end in the same log line and a null window.
  if (!dynamic_cast<uitk::UiComponent*>(object.get())) {
    LogUtil::LogError(fmt::format("update screens: the UI package {} has no component \"{}\"",
                                  UpdateLoadingManager::PackageName, item));
    return nullptr;
  }
  auto window = std::make_unique<uitk::Window>();
  // The check above makes the static_cast valid; release() gives up this function's ownership,
  // which the new UiPtr takes over.
  window->SetContentPane(uitk::UiPtr<uitk::UiComponent>(static_cast<uitk::UiComponent*>(object.release())));
  window->SetPivot(0.5f, 0.5f);
  window->MakeFullScreen();
  window->Center();
  return window;
}

// A named child of a component, of the kind the screen needs; null (logged)
// when it is missing.
template <class T>
T* Child(uitk::UiComponent* parent, const char* name) {
  // A null parent is passed on without a message: the lookup that should have produced it has
  // already logged the failure.
  if (!parent) return nullptr;
  T* child = parent->GetChild<T>(name);
  if (!child) LogUtil::LogError(fmt::format("update screens: \"{}\" has no child \"{}\" of the kind it needs", parent->name(), name));
  return child;
}

template <class T>
T* Child(const std::unique_ptr<uitk::Window>& window, const char* name) {
  return window ? Child<T>(window->contentPane(), name) : nullptr;
}

// A missing field is skipped, so a package that lacks one child loses that text and the rest of
// the screen still works.
void SetText(uitk::TextField* field, std::string text) {
  if (field) field->SetText(std::move(text));
}

void SetButton(uitk::Button* button, std::string title, uitk::Button::Action action) {
  if (!button) return;
  button->SetTitle(std::move(title));
  button->SetClickAction(std::move(action));
}

std::string Tip(const char* key) { return TipCenter::Instance().GetTipStr(key); }

}  // namespace

UpdateLoadingManager::UpdateLoadingManager() = default;
UpdateLoadingManager::~UpdateLoadingManager() = default;

// loaded_ pairs one LoadPackage with one UnloadPackage however often this is called; the default
// packages are registered on every call, before that check.
void UpdateLoadingManager::OnInit() {
  RegisterDefaultUiPackages();
  if (loaded_) return;
  ExUIPackage::LoadPackage(PackageName);
  loaded_ = true;
}

// Drops every window, then the package they were made from. The Start and Show methods build their
// windows again on next use, with titles read afresh from TipCenter, but the package must first be
// loaded again through OnInit. Progress calls made in between find null pointers and draw nothing.
void UpdateLoadingManager::ReleaseScreens() {
  // Disposing a window frees its objects; the pointers into them go first.
  ProgressValue = nullptr;
  progressTxt = nullptr;
  updateWnd.reset();
  tipWnd.reset();
  updateTipWnd.reset();
  errorWnd.reset();
  if (loaded_) ExUIPackage::UnloadPackage(PackageName);
  loaded_ = false;
}

void UpdateLoadingManager::StartUpdateLoading() {
  if (!updateWnd) {
    updateWnd = MakeWindow("GameUpdateView");
    ProgressValue = Child<uitk::ProgressBar>(updateWnd, "Pro_Loading");
    progressTxt = Child<uitk::TextField>(updateWnd, "m_Text_percent");
  }
  // Runs on every start, so a reused window begins again at zero; the maximum of 100 lets nStep be
  // passed as a percentage. The text keeps its last value until the next progress call.
  if (ProgressValue) {
    ProgressValue->SetValue(0);
    ProgressValue->SetMax(100);
  }
  if (updateWnd) updateWnd->Show();
}

// Only an absent sShowText falls back to the "doing_update" tip; an empty string is shown as
// given. With "Checking for updates" and 40 the line reads "Checking for updates 40%".
void UpdateLoadingManager::UpdateLoadingProgress(int nStep, const std::optional<std::string>& sShowText) {
  const std::string text = sShowText ? *sShowText : Tip("doing_update");
  if (ProgressValue) ProgressValue->SetValue(nStep);
  SetText(progressTxt, fmt::format("{} {}%", text, nStep));
}

void UpdateLoadingManager::UpdateDownloadProgress(int nStep, int64_t received, int64_t total,
                                                  double bytesPerSecond) {
  std::string detail = ReadableProgress(received, total);
  // A negative speed means there is none to show and leaves that part out; zero is still shown.
  // The cast drops the fraction, so 1536.9 is formatted as 1536.
  if (bytesPerSecond >= 0)
    detail += ", " + ReadableSize(static_cast<int64_t>(bytesPerSecond)) + "/s";
  if (ProgressValue) ProgressValue->SetValue(nStep);
  SetText(progressTxt, fmt::format("{} {}% ({})", Tip("doing_update"), nStep, detail));
}

// The window is made once and reused: its title is set at creation, while the text, both button
// actions and the page are set on each call, so nothing of an earlier message remains.
void UpdateLoadingManager::ShowTipWnd(const std::string& tipStr, const std::string& btnStr,
                                      std::function<void()> sureCall, const std::string& errorStr) {
  if (!tipWnd) {
    tipWnd = MakeWindow("WndUpdateTip");
    SetText(Child<uitk::TextField>(tipWnd, "Txt_Title"), Tip("tips"));
  }
  if (!tipWnd) return;
  SetText(Child<uitk::TextField>(tipWnd, "Txt_Tip"), tipStr);
  // Hiding comes before sureCall because the action may show this same window with a new message,
  // which a later hide would close.
  SetButton(Child<uitk::Button>(tipWnd, "Btn_Sure"), btnStr, [this, sureCall = std::move(sureCall)] {
    OnHideTip();
    if (sureCall) sureCall();
  });
  // errorStr is captured by copy, since the press comes after this call has returned.
  if (auto* details = Child<uitk::Button>(tipWnd, "Btn_Tip"))
    details->SetClickAction([this, errorStr] { ShowErrorWnd(errorStr); });
  // Page 0 is for a message without details, page 1 for one whose errorStr has text.
  if (auto* page = tipWnd->contentPane()->GetController("Ctrl_ExistError")) page->SetSelectedIndex(errorStr.empty() ? 0 : 1);
  else LogUtil::LogError("update screens: \"WndUpdateTip\" has no controller \"Ctrl_ExistError\"");
  tipWnd->Show();
}

void UpdateLoadingManager::OnHideTip() {
  if (tipWnd) tipWnd->Hide();
}

// Opens without hiding the tip window, so closing the details leaves the message and its action
// still waiting.
void UpdateLoadingManager::ShowErrorWnd(const std::string& errorTxt) {
  if (!errorWnd) {
    errorWnd = MakeWindow("WndErrorList");
    SetText(Child<uitk::TextField>(errorWnd, "Txt_Title"), Tip("error_title"));
    SetButton(Child<uitk::Button>(errorWnd, "Btn_Sure"), Tip("sure"), [this] { OnHideErrorWnd(); });
  }
  if (!errorWnd) return;
  // Txt_Content sits inside Com_Error, hence the nested lookup; if either is missing, the window
  // opens without the new text.
  SetText(Child<uitk::TextField>(Child<uitk::UiComponent>(errorWnd, "Com_Error"), "Txt_Content"), errorTxt);
  errorWnd->Show();
}

void UpdateLoadingManager::OnHideErrorWnd() {
  if (errorWnd) errorWnd->Hide();
}

// Unlike the tip window, pressing the button does not hide this one: it stays until
// HideUpdateTipView or ReleaseScreens, so sureCall can run once per press.
void UpdateLoadingManager::ShowUpdateTipView(const std::string& noticeStr, std::function<void()> sureCall) {
  if (!updateTipWnd) {
    updateTipWnd = MakeWindow("WndUpdateVersion");
    SetText(Child<uitk::TextField>(updateTipWnd, "Txt_Title"), Tip("update_title"));
  }
  if (!updateTipWnd) return;
  SetText(Child<uitk::TextField>(updateTipWnd, "Txt_Tip"), noticeStr);
  SetButton(Child<uitk::Button>(updateTipWnd, "Btn_Sure"), Tip("sure"), [sureCall = std::move(sureCall)] {
    if (sureCall) sureCall();
  });
  updateTipWnd->Show();
}

void UpdateLoadingManager::HideUpdateTipView() {
  if (updateTipWnd) updateTipWnd->Hide();
}

}  // namespace TarnCore
