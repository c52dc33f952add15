// DownloadView: the launcher. It takes the application from start-up to the
// first game scene, in stages, each drawn on the update screens
// (UpdateLoadingManager):
//
//   configuration   the configuration exchange (UrlManager), when EnableGM
//   extraction      on a first start, the package's needReleaseAsset files
//                   copied into the update directory, one per frame
//   update check    ResDownloader::CheckUpdateMode: nothing to do, a new
//                   application (the forced-update window, final), or files
//   download        the workers, polled once a frame; then the screens and
//                   the texts are rebuilt from what was downloaded
//   launch          the Lua host started, the scripts' launch steps one per
//                   frame, the first game scene loaded, "LaunchOk" called
//
// Every failure shows the message window with a retry that re-enters the
// stage that failed (configuration, extraction check, update check);
// nothing is lost across retries, and a download retry fetches only what is
// still out of date. The same component runs a step download for the
// scripts (DownloadByStep: check and download only, ending in the
// "download_success_tips" message and "HandlerDownloadByStep.EndDownloadByStep").
//
// Destroying the component stops the workers and closes the screens; the
// handlers of a configuration answer or a check still in flight are detached,
// so a late completion does nothing.
//
// A launch of an updated release that fails (raises, returns a wrong
// result, or stops the process twice before "LaunchOk") rolls back to the
// install kept from before the update and launches that in the same run,
// with a fresh Lua state; a first start from the package has nothing to
// return to and fails as before.
//
// The start-up launch's outcome outlives the component (the first game
// scene's load destroys the start-up object): LaunchOutcome says whether
// "LaunchOk" ran or the launch failed, for the simulator and tests.
//
// Main thread only; the workers of the download are the downloader's.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/Component.h"
#include "engine/Routine.h"
#include "hotupdate/ResDownloader.h"

namespace TarnCore {

class UpdateLoadingManager;

class DownloadView : public engine::Component {
 public:
  enum class DownloadType : int32_t { GameUpdate = 0, GameDownloadByStep = 1 };
  // Where the launcher is. The last three wait for the player.
  enum class Stage {
    Idle, Configuration, ExtractionCheck, Extraction, UpdateCheck, Downloading, Finishing, Launching, Launched,
    Message, ForcedUpdate, StepDownloadDone
  };

  // The start-up switches (hotupdate/UpdateSwitches.h holds them, for the
  // update check reads one): run the configuration exchange first; ask the
  // hot-update server at all.
  static bool EnableGM();
  static void SetEnableGM(bool enable);
  static bool EnableUpdate();
  static void SetEnableUpdate(bool enable);

  // How the start-up's launch went. failure: what raised (InitStart, a
  // launch function, "LaunchOk") or why the first scene could not load.
  struct LaunchOutcome {
    enum class State { NotStarted, Launching, Launched, Failed };
    State state = State::NotStarted;
    std::string failure;
  };
  static const LaunchOutcome& StartupLaunch();

  // A failed launch of an updated release: rolls back to the install kept
  // from before the update (hotupdate/LaunchRecord.h) and launches that on
  // view, or on a new launcher when the first scene took the old one.
  // False when nothing is kept (the failure stands) or the restore failed.
  static bool RollBackAndRelaunch(const std::string& reason, DownloadView* view);

  DownloadView();
  ~DownloadView() override;

  bool IsVersionUpdate = false;

  void StartGame();
  void DownloadByStep();
  void InitDownloadView();
  void HttpServerAddress();
  void StartCheckExtract();
  void StartCheckUpdate();
  void OnCheckEvent(ResDownloader::UpdateMode updateMode, const std::string& errorMsg);
  void DownloadEnd();
  void OnDownloadAppEvent();

  Stage stage() const { return stage_; }
  // The text of the message the launcher waits on (Message, ForcedUpdate,
  // StepDownloadDone); empty otherwise.
  const std::string& waitingText() const { return waitingText_; }
  DownloadType downloadType() const { return _downloadType; }
  const std::shared_ptr<ResDownloader>& downloader() const { return down; }
  UpdateLoadingManager& screens() { return *updateLoadingManager; }

 protected:
  void OnCreate() override;
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  engine::Routine ExtractRoutine();
  engine::Routine FinishRoutine();
  engine::Routine LaunchRoutine();
  void StartFinishing();
  // Rollback: a start whose two before it stopped before "LaunchOk" goes
  // back to the kept install; the durable mark counts the starts of an
  // updated release until "LaunchOk", which drops what was kept.
  void RollBackIfStoppedTwice();
  static void MarkLaunchPending();
  static void LaunchProved();
  void Relaunch();
  // The message window with its one action; the launcher waits in stage
  // until the player presses it.
  void ShowMessage(Stage stage, const std::string& text, const std::string& button, std::function<void()> action,
                   const std::string& details = "");
  void Progress(int percent, const char* key);
  void SetStage(Stage stage);

  std::shared_ptr<ResDownloader> down;
  std::unique_ptr<UpdateLoadingManager> updateLoadingManager;
  DownloadType _downloadType = DownloadType::GameUpdate;
  Stage stage_ = Stage::Idle;
  std::optional<std::chrono::steady_clock::time_point> downloadStart_;  // of the download on the bar
  std::string waitingText_;
};

}  // namespace TarnCore
