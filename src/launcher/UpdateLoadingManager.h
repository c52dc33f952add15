// UpdateLoadingManager: the update screens the launcher drives, all made
// from the UI package "GameUpdate" (its items and their named children):
//
//   "GameUpdateView"    the progress screen: bar "Pro_Loading" (0 to 100),
//                       rich text "m_Text_percent" ("{text} {n}%")
//   "WndUpdateTip"      a message: "Txt_Title", "Txt_Tip", the action
//                       button "Btn_Sure", the details button "Btn_Tip" and
//                       the controller "Ctrl_ExistError" (page 0: no
//                       details, page 1: details available)
//   "WndErrorList"      the details: "Txt_Title", "Btn_Sure", and the text
//                       "Txt_Content" inside the component "Com_Error"
//   "WndUpdateVersion"  the forced update: "Txt_Title", "Txt_Tip", "Btn_Sure"
//
// Every window is full screen, its pivot at the centre and centred; each
// is made on first use, its title set then, and kept until ReleaseScreens.
// Texts come from TipCenter. A package that lacks an item or a child is
// logged and that part of the screen is left out; nothing fails.
//
// A plain object owned by the launcher. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace uitk {
class ProgressBar;
class TextField;
class Window;
}  // namespace uitk

namespace TarnCore {

class UpdateLoadingManager {
 public:
  static constexpr const char* PackageName = "GameUpdate";

  UpdateLoadingManager();
  ~UpdateLoadingManager();
  UpdateLoadingManager(const UpdateLoadingManager&) = delete;
  UpdateLoadingManager& operator=(const UpdateLoadingManager&) = delete;

  // Loads the package (ExUIPackage, which falls back to the framework's
  // own when the installed package has none).
  void OnInit();
  // Disposes every window made, forgets it, and unloads the package.
  void ReleaseScreens();

  // Shows the progress window with the bar at 0 of 100.
  void StartUpdateLoading();
  // The bar at nStep and the line "{text} {nStep}%"; without a text, the
  // one of "doing_update".
  void UpdateLoadingProgress(int nStep, const std::optional<std::string>& sShowText = std::nullopt);
  // The download's bar: "{doing_update} {nStep}% (1.2 / 3.4 MB, 8.1 MB/s)",
  // the speed left out while it is not yet known (bytesPerSecond < 0).
  void UpdateDownloadProgress(int nStep, int64_t received, int64_t total, double bytesPerSecond);

  // The message window: its action button titled btnStr runs "hide, then
  // sureCall", replacing any earlier action; with errorStr not empty the
  // details button shows it in the error list.
  void ShowTipWnd(const std::string& tipStr, const std::string& btnStr, std::function<void()> sureCall,
                  const std::string& errorStr);
  void OnHideTip();
  void ShowErrorWnd(const std::string& errorTxt);
  void OnHideErrorWnd();
  // The forced-update window; its button calls sureCall and the window stays.
  void ShowUpdateTipView(const std::string& noticeStr, std::function<void()> sureCall);
  void HideUpdateTipView();

  // The windows as they are now (null before first use), for the launcher's
  // watchers and tests.
  uitk::Window* updateWindow() const { return updateWnd.get(); }
  uitk::Window* tipWindow() const { return tipWnd.get(); }
  uitk::Window* updateTipWindow() const { return updateTipWnd.get(); }
  uitk::Window* errorWindow() const { return errorWnd.get(); }

 private:
  std::unique_ptr<uitk::Window> updateWnd;
  uitk::ProgressBar* ProgressValue = nullptr;
  uitk::TextField* progressTxt = nullptr;
  std::unique_ptr<uitk::Window> tipWnd;
  std::unique_ptr<uitk::Window> updateTipWnd;
  std::unique_ptr<uitk::Window> errorWnd;
  bool loaded_ = false;  // OnInit ran since the last ReleaseScreens
};

}  // namespace TarnCore
