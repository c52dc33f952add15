// The launcher's stages, in the order a start-up runs them.
#include "launcher/DownloadView.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>

#include "core/EngineLocal.h"
#include "core/Guid.h"
#include "core/InstanceManager.h"
#include "core/LogUtil.h"
#include "engine/Application.h"
#include "engine/SceneObject.h"
#include "engine/Scenes.h"
#include "hotupdate/KeptInstall.h"
#include "hotupdate/LaunchRecord.h"
#include "hotupdate/UpdateAnalytics.h"
#include "hotupdate/UpdateSwitches.h"
#include "hotupdate/UrlManager.h"
#include "launcher/TipCenter.h"
#include "launcher/UpdateLoadingManager.h"
#include "lua/LuaEntryPoints.h"
#include "lua/LuaManager.h"
#include "resources/ApkReader.h"
#include "resources/AssetBundleManager.h"
#include "resources/FileUtils.h"
#include "resources/PathUtil.h"
#include "resources/ResourceLoad.h"
#include "scenes/LevelManager.h"

namespace TarnCore {

namespace fs = std::filesystem;

namespace {

// Kept outside the launcher because the first scene's load may destroy it while the outcome is
// still open. LaunchRoutine sets Launching, LaunchFailed sets Failed, and the load's completion
// sets Launched.
EngineLocal<DownloadView::LaunchOutcome> g_launch;

std::string Tip(const char* key) { return TipCenter::Instance().GetTipStr(key); }
std::string Tip(const char* key, const std::string& arg) { return TipCenter::Instance().GetTipStr(key, arg); }

// The launch failed: recorded for the watchers, then left to the frame loop.
[[noreturn]] void LaunchFailed(const std::string& what) {
  // Must be called from inside a catch handler: the bare throw passes on the exception being
  // handled, with its type intact, and without one the program would terminate.
  g_launch->state = DownloadView::LaunchOutcome::State::Failed;
  g_launch->failure = what;
  throw;
}

// Calls fn; whatever it raises fails the launch. With an install kept from
// before the update, the failure rolls back to it and relaunches (nullopt:
// the caller stops); otherwise it goes on up.
template <class Fn>
auto LaunchStep(DownloadView* view, Fn&& fn) -> std::optional<decltype(fn())> {
  // An empty result means that a rollback has already started a new launch, so the caller has to
  // return at once; going on would run two launches side by side. fn must return a value, which is
  // why steps with nothing to give end in ", true".
  std::string what;
  try {
    return fn();
  } catch (const std::exception& error) {
    what = error.what();
    if (!DownloadView::RollBackAndRelaunch(what, view)) LaunchFailed(what);
  } catch (...) {
    // Exceptions not derived from std::exception carry no text to show, so a fixed one stands in
    // as the reason. They take the same way: rollback first, failure only when there is nothing to
    // return to.
    if (!DownloadView::RollBackAndRelaunch("an unknown exception", view)) LaunchFailed("an unknown exception");
  }
  return std::nullopt;
}

// The integer a launch function returned, or fallback when it is absent.
int IntegerResult(LuaManager* lua, const char* function, int fallback) {
  std::optional<VariantList> results = lua->CallFunction(function);
  // A missing function is allowed and gives the fallback. One that exists but returns nothing, or
  // something other than a number, throws, and LaunchStep treats that like any other failed step.
  if (!results) return fallback;
  if (results->empty() || !(*results)[0].IsNumber())
    throw std::runtime_error(fmt::format("the Lua function \"{}\" must return an integer", function));
  return (*results)[0].AsInt32();
}

// The analytics of this run's rollback: from which total to which, and why.
void CommitRollbackEvent() {
  // Reads the rollback recorded for this run, so it belongs after a RollBack or ResumeRollBack
  // that reported success.
  const auto& rollback = RunRollback();
  CommitUpdateEvent("AnalysisTypeGameResRollback", {{"AnalysisParamResRollbackFrom", rollback.from},
                                                    {"AnalysisParamResRollbackTo", rollback.to},
                                                    {"AnalysisParamResRollbackReason", rollback.reason}});
}

// Copies one packaged file into the update directory; the error text, or
// empty when it was copied.
std::string ExtractOne(const AssetInfo& entry) {
  std::string why;
  // The name is joined to the update directory below and decides where the file is written, so it
  // is checked before anything is read.
  if (!PathUtil::IsSafeRelativePath(entry.bundleName, &why))
    return fmt::format("the packaged name \"{}\" is refused: {}", entry.bundleName, why);
  try {
    auto bytes = ApkReader::Instance().ReadAll(PathUtil::Combine(ResourceLoad::GetPackageResPath(), entry.bundleName));
    if (!bytes) return "dbPath is error";
    // Beside the target, then renamed over it: a start killed mid-copy
    // leaves the earlier file or none, never part of one.
    const std::string target = PathUtil::Combine(ResourceLoad::GetUpdateResPath(), entry.bundleName);
    if (!ResourceLoad::SafeReplaceFile(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                       target, false))
      return target + " was not written";
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

// A "db" folder of an earlier install is moved aside and emptied, so that
// the packaged databases are not mixed with stale ones.
void MoveDatabaseFolderAside() {
  const fs::path db = fs::path(ResourceLoad::GetUpdateResPath()) / "db";
  std::error_code ec;
  // The error code overload makes a missing folder, or one that cannot be examined, a plain return
  // rather than an exception. The rename below has no such overload in use and throws.
  if (!fs::is_directory(db, ec)) return;
  // The new name is "db" with a fresh identifier appended, so it stays in the same directory and
  // does not collide with a folder left by an earlier start.
  const std::string moved = db.string() + NewGuid();
  fs::rename(db, moved);  // a failure is an extraction error
  FileUtils::Instance().ClearFolder(moved);
  LogUtil::Log("tempDir " + moved);
}

}  // namespace

// ---- Switches and outcome ---------------------------------------------------------

bool DownloadView::EnableGM() { return UpdateSwitches::EnableGM(); }
void DownloadView::SetEnableGM(bool enable) { UpdateSwitches::SetEnableGM(enable); }
bool DownloadView::EnableUpdate() { return UpdateSwitches::EnableUpdate(); }
void DownloadView::SetEnableUpdate(bool enable) { UpdateSwitches::SetEnableUpdate(enable); }
const DownloadView::LaunchOutcome& DownloadView::StartupLaunch() { return *g_launch; }

// ---- Life cycle ------------------------------------------------------------------

DownloadView::DownloadView() = default;
DownloadView::~DownloadView() = default;

void DownloadView::OnCreate() {
  down = std::make_shared<ResDownloader>();
  engine::Ref<DownloadView> self(this);
  // The downloader keeps this handler and a check can complete late, so the handler holds a
  // reference it can test instead of the bare pointer.
  down->SetCheckHandler([self](ResDownloader::UpdateMode mode, const std::string& error) {
    if (self) self->OnCheckEvent(mode, error);
  });
  updateLoadingManager = std::make_unique<UpdateLoadingManager>();
}

void DownloadView::OnUpdate() {
  // True only from the moment OnCheckEvent starts a download until its end is seen here; in the
  // other stages a frame has nothing to poll.
  if (!IsVersionUpdate) return;
  if (down->IsDownloadComplete()) {
    // Cleared before DownloadEnd, so the end is handled once per download. A retry sets it again
    // through a new check.
    IsVersionUpdate = false;
    DownloadEnd();
  } else {
    // The speed is the average since the download began: steady enough to
    // read, and known once a little time has passed.
    const auto now = std::chrono::steady_clock::now();
    // Set on the first frame that sees the download, after OnCheckEvent has reset it, so a retry
    // does not count the time of the attempt before.
    if (!downloadStart_) downloadStart_ = now;
    const double seconds = std::chrono::duration<double>(now - *downloadStart_).count();
    const int64_t received = down->GetReceivedBytes();
    // 3,000,000 bytes after 1.5 seconds give 2,000,000 bytes a second. Below a quarter of a second
    // -1 is passed, since a tiny divisor would give a wild figure, and on the first frame the
    // divisor is 0.
    updateLoadingManager->UpdateDownloadProgress(down->GetProgress(), received, down->GetTotalUpdateSize(),
                                                 seconds >= 0.25 ? static_cast<double>(received) / seconds : -1);
  }
}

void DownloadView::OnDestroy() {
  // Late completions find no handler; the workers stop without waiting.
  down->SetCheckHandler({});
  down->Dispose();
  updateLoadingManager->ReleaseScreens();
}

void DownloadView::SetStage(Stage stage) {
  // Clears the waiting text too, so a stage that waits for the player must set its text after this
  // call, as ShowMessage and the forced-update case do.
  stage_ = stage;
  waitingText_.clear();
}

void DownloadView::Progress(int percent, const char* key) {
  updateLoadingManager->UpdateLoadingProgress(percent, Tip(key));
}

void DownloadView::ShowMessage(Stage stage, const std::string& text, const std::string& button,
                               std::function<void()> action, const std::string& details) {
  SetStage(stage);
  waitingText_ = text;
  updateLoadingManager->ShowTipWnd(text, button, std::move(action), details);
}

// ---- Entries ---------------------------------------------------------------------

void DownloadView::StartGame() {
  _downloadType = DownloadType::GameUpdate;
  // Comes before the screens are opened and before anything is checked, so the whole start works
  // on the install that the rollback leaves.
  RollBackIfStoppedTwice();
  InitDownloadView();
  // With the exchange on, extraction and the update check wait for its success, because the update
  // version of a release build comes from its answer. A failure stays on a message whose button
  // asks again.
  if (EnableGM()) HttpServerAddress();
  else StartCheckExtract();
}

void DownloadView::DownloadByStep() {
  // A step download starts in a running game: it skips the configuration exchange and the
  // extraction and goes straight to the check. The type set next makes FinishRoutine end in a
  // message instead of a launch.
  ResourceLoad::UnloadAllResource();
  _downloadType = DownloadType::GameDownloadByStep;
  InitDownloadView();
  StartCheckUpdate();
}

void DownloadView::InitDownloadView() {
  updateLoadingManager->OnInit();
  updateLoadingManager->StartUpdateLoading();
}

// ---- Configuration ---------------------------------------------------------------

void DownloadView::HttpServerAddress() {
  SetStage(Stage::Configuration);
  engine::Ref<DownloadView> self(this);
  InstanceManager::Url()->RequestServerData([self](const ServerDataResult& result) {
    if (!self) return;  // the launcher went while the request ran
    std::string message;
    switch (result.kind) {
      case ServerDataResult::Kind::Success:
        self->StartCheckExtract();
        return;
      case ServerDataResult::Kind::EmptyBody:
        message = "null";
        break;
      case ServerDataResult::Kind::CodeNotOne:
        message = Tip("server_error", result.text);
        break;
      case ServerDataResult::Kind::RequestFailed:
      case ServerDataResult::Kind::BadAnswer:
        message = Tip("connect_update_server_fail", result.text);
        break;
    }
    DownloadView* view = self.get();
    view->ShowMessage(Stage::Message, message, Tip("retry"), [view] { view->HttpServerAddress(); });
  });
  Progress(0, "request_account_server");
}

// ---- Extraction ------------------------------------------------------------------

void DownloadView::StartCheckExtract() {
  SetStage(Stage::ExtractionCheck);
  Progress(0, "extract_res");
  // Also the way back from ExtractRoutine: after a complete extraction the flag reads true and the
  // start moves on to the update check.
  if (ResourceLoad::GetLocalAppInfo()->isReleaseOk) StartCheckUpdate();
  else StartRoutine(ExtractRoutine());
}

engine::Routine DownloadView::ExtractRoutine() {
  SetStage(Stage::Extraction);
  // Carries the first failure of any phase to the single exit below. Once it is set, the copying
  // loop and the saving of the record are both skipped.
  std::string error;
  try {
    MoveDatabaseFolderAside();
  } catch (const std::exception& e) {
    error = e.what();
  }
  // A copy of the list, held by the routine itself, because the loop is suspended between files
  // and other code runs in the meantime.
  const std::vector<AssetInfo> entries = AssetBundleManager::GetLocalAssetInfo().needReleaseAsset;
  const size_t n = entries.size();
  for (size_t i = 0; i < n && error.empty(); ++i) {
    // With 8 files, the fourth (i = 3) shows 300 / 8 = 37 percent. An empty list never enters the
    // loop, so there is no division by zero.
    Progress(static_cast<int>(i * 100 / n), "extract_res");
    error = ExtractOne(entries[i]);
    // One file per frame lets the screen draw its progress between copies.
    if (error.empty()) co_await engine::EndOfFrame{};
  }
  if (error.empty()) {
    std::shared_ptr<AppInfo> info = ResourceLoad::GetLocalAppInfo();
    // Set only after every file was copied. A start stopped earlier finds it unset and extracts
    // the whole list again from the first file; the same happens on a retry after a copy failed.
    info->isReleaseOk = true;
    // A record that cannot be saved reads false again: without this the
    // extraction would repeat for ever without a word.
    if (!ResourceLoad::SaveLocalAppInfo(*info))
      error = "the version record could not be saved in " + ResourceLoad::GetUpdateResPath();
  }
  if (!error.empty()) {
    ShowMessage(Stage::Message, Tip("extract_error", error), Tip("retry"), [this] { StartCheckExtract(); });
    co_return;
  }
  co_await engine::EndOfFrame{};
  StartCheckExtract();
}

// ---- Update check and download -----------------------------------------------------

void DownloadView::StartCheckUpdate() {
  // The entry for the first check and for the retry after a failed check or download. Clear drops
  // what the earlier attempt left in the downloader before the new check begins.
  SetStage(Stage::UpdateCheck);
  IsVersionUpdate = false;
  Progress(0, "check_update");
  down->Clear();
  down->CheckUpdateMode();
}

void DownloadView::OnCheckEvent(ResDownloader::UpdateMode updateMode, const std::string& errorMsg) {
  // An error is handled before the mode is looked at, so a failed check can never pass for
  // "nothing to update" and start the game.
  if (!errorMsg.empty()) {
    CommitUpdateEvent("AnalysisTypeGameResCompareError", {{"AnalysisParamResCompareError", errorMsg}});
    ShowMessage(Stage::Message, Tip("connect_update_server_fail", errorMsg), Tip("retry"), [this] { StartCheckUpdate(); });
    return;
  }
  switch (updateMode) {
    case ResDownloader::UpdateMode::None:
      CommitUpdateEvent("AnalysisTypeGameResCompareSuccess");
      StartFinishing();
      break;
    // This branch has no way onward: the button only opens the address, and the launcher stays in
    // this stage.
    case ResDownloader::UpdateMode::UpdateApp:
      SetStage(Stage::ForcedUpdate);
      waitingText_ = Tip("download_app_tips");
      updateLoadingManager->ShowUpdateTipView(waitingText_, [this] { OnDownloadAppEvent(); });
      break;
    case ResDownloader::UpdateMode::UpdateRes:
      updateLoadingManager->HideUpdateTipView();
      SetStage(Stage::Downloading);
      // From here OnUpdate polls the downloader each frame and calls DownloadEnd when it reports
      // completion, whether or not files failed.
      IsVersionUpdate = true;
      downloadStart_.reset();
      down->StartUpdateRes();
      break;
  }
}

void DownloadView::OnDownloadAppEvent() {
  const std::string url = InstanceManager::Url()->GetForceUpdateUrl();
  // The address came from a server: only a web address goes to the system's
  // opener, never a file or another application's scheme.
  if (!(url.starts_with("https://") || url.starts_with("http://"))) {
    // An address that was never stored comes back as "" and ends here as well: it is logged, and
    // the player stays on the forced-update view.
    LogUtil::LogError("the forced-update address \"" + url + "\" is not a web address; it is not opened");
    return;
  }
  engine::Application::OpenURL(url);
}

void DownloadView::DownloadEnd() {
  // Runs before the error test, so it is called after a download with failures too. The error
  // message below is then shown on screens and with texts loaded anew.
  down->WriteToLocal();
  // The screens and their texts may have come with the update.
  updateLoadingManager->ReleaseScreens();
  ResourceLoad::UnloadAllResource();
  TipCenter::Instance().InitTips();
  InitDownloadView();
  if (down->IsDownloadError()) {
    CommitUpdateEvent("AnalysisTypeGameResDownloadError", {{"AnalysisParamResDownloadError", "download_file_error"}});
    // One line for each failure, those of the download first and those of saving after them. The
    // player sees a single general text, with these lines as its details.
    std::string details;
    for (const std::string& failure : down->GetDownloadError()) details += failure + "\n";
    for (const std::string& failure : down->GetSaveError()) details += failure + "\n";
    ShowMessage(Stage::Message, Tip("download_file_error"), Tip("retry"), [this] { StartCheckUpdate(); }, details);
    return;
  }
  Progress(100, "enter_game");
  CommitUpdateEvent("AnalysisTypeGameResDownloadSuccess");
  LogUtil::Log("download success ");
  StartFinishing();
}

// ---- Finishing and launch --------------------------------------------------------

void DownloadView::StartFinishing() { StartRoutine(FinishRoutine()); }

// Both kinds of download meet here. Waiting for the end of the frame lets the new progress text be
// drawn before the launch begins its work.
engine::Routine DownloadView::FinishRoutine() {
  SetStage(Stage::Finishing);
  Progress(0, "enter_game");
  co_await engine::EndOfFrame{};
  if (_downloadType == DownloadType::GameUpdate) {
    StartRoutine(LaunchRoutine());
    co_return;
  }
  // The button's action captures nothing, so it does not depend on the launcher. A missing Lua
  // function is raised as an error here, since otherwise the game that asked for the download
  // would never learn that it ended.
  ShowMessage(Stage::StepDownloadDone, Tip("download_success_tips"), Tip("sure"), [] {
    // The scripts that started a step download must define it.
    if (!InstanceManager::Lua()->CallFunction(LuaEntry::EndDownloadByStep))
      throw std::runtime_error(std::string("the Lua function \"") + LuaEntry::EndDownloadByStep + "\" is missing");
  });
}

// Runs the Lua start-up in a fixed order: InitStart, the number of steps, the steps, the index of
// the first scene, then its load. Each call into Lua goes through LaunchStep, and each empty
// result ends the routine, because by then a relaunch is under way and this routine's Lua objects
// belong to the state it replaced.
engine::Routine DownloadView::LaunchRoutine() {
  SetStage(Stage::Launching);
  g_launch->state = LaunchOutcome::State::Launching;
  // Counted before any script runs, so that a crash or a kill during InitStart, which no handler
  // here would see, still shows at the next start.
  MarkLaunchPending();
  LuaManager* lua = InstanceManager::Lua();
  if (!LaunchStep(this, [lua] { return lua->InitStart(), true; })) co_return;
  co_await engine::EndOfFrame{};

  const std::optional<int> count = LaunchStep(this, [lua] {
    return IntegerResult(lua, LuaEntry::GetLaunchStepCount, LuaEntry::DefaultLaunchStepCount);
  });
  if (!count) co_return;
  // The step function is optional; without it the launch goes straight to the first scene.
  if (std::shared_ptr<LuaFunction> doStep = lua->GetLuaFunction(LuaEntry::DoLaunchStep)) {
    // The loop header does not advance the step. A step that returns false is called again with
    // the same number on the next frame, which lets long work spread over many frames. A count of
    // 0 or less runs nothing, so the division below never meets 0.
    for (int step = 1; step <= *count;) {
      const std::optional<bool> done = LaunchStep(this, [&] {
        VariantList results = doStep->Call({Variant(static_cast<int32_t>(step))});
        if (results.empty() || results[0].kind() != Variant::Kind::Bool)
          throw std::runtime_error(fmt::format("the Lua function \"{}\" must return true or false (step {})",
                                               LuaEntry::DoLaunchStep, step));
        return results[0].AsBool();
      });
      if (!done) co_return;
      if (*done) ++step;
      // With 4 steps, finishing the second gives 2 * 99 / 4 = 49, and the last gives 99. The full
      // 100 is left for after the loop.
      Progress((step - 1) * 99 / *count, "enter_game");
      co_await engine::EndOfFrame{};
    }
    doStep->Dispose();
  }
  Progress(100, "enter_game");

  const std::optional<int> sceneIndex = LaunchStep(this, [lua] {
    // The index is checked here, before the load, so that a bad one fails inside LaunchStep and
    // can still be rolled back.
    const int index = IntegerResult(lua, LuaEntry::GetInitSceneIndex, LuaEntry::DefaultInitSceneIndex);
    if (engine::Scenes::NameAt(index).empty())
      throw std::runtime_error(fmt::format("the first scene, {}, is not in the application's scene list ({} scenes)",
                                           index, engine::Scenes::Count()));
    return index;
  });
  if (!sceneIndex) co_return;
  // The load replaces this scene, and may take the launcher with it: the
  // completion needs nothing of it.
  InstanceManager::Level()->LoadLevel(*sceneIndex, {}, [] {
    // Passes no view because the launcher may be gone by now; a rollback from here creates a new
    // one. The launch counts as proved only when LaunchOk has returned without an error, or is not
    // defined.
    if (!LaunchStep(nullptr, [] { return InstanceManager::Lua()->CallIfPresent(LuaEntry::LaunchOk), true; })) return;
    g_launch->state = LaunchOutcome::State::Launched;
    LaunchProved();
  });
  SetStage(Stage::Launched);
}

// ---- Rollback --------------------------------------------------------------------

void DownloadView::RollBackIfStoppedTwice() {
  const std::string dir = ResourceLoad::GetUpdateResPath();
  try {
    // Goes first, so that the pending count and the kept install are read after any earlier
    // rollback has been dealt with. Its result is kept by the |= below, and either one is reported
    // in a single event.
    bool rolledBack = ResumeRollBack(dir);
    // After an update the first launch raises the count from 0 to 1 and the second from 1 to 2. If
    // neither reached LaunchOk, the third start reads 2 and rolls back before launching.
    if (LaunchRecord::Load(dir).pending >= 2 && KeptInstall::Exists(dir))
      rolledBack |= RollBack(dir, "the game stopped twice before \"LaunchOk\" ran").has_value();
    if (rolledBack) CommitRollbackEvent();
  } catch (const std::exception& error) {
    // Not passed on: the start continues with the install as it stands.
    LogUtil::LogError(std::string("the kept install could not be restored: ") + error.what());
  }
}

void DownloadView::MarkLaunchPending() {
  const std::string dir = ResourceLoad::GetUpdateResPath();
  try {
    if (!KeptInstall::Exists(dir)) return;  // nothing to return to, nothing to count
    LaunchRecord record = LaunchRecord::Load(dir);
    ++record.pending;
    record.Save(dir);
  } catch (const std::exception& error) {
    LogUtil::LogWarning(std::string("the launch could not be marked pending: ") + error.what());
  }
}

void DownloadView::LaunchProved() {
  const std::string dir = ResourceLoad::GetUpdateResPath();
  LaunchedLevel() = ResourceLoad::GetLocalAppInfo()->curLevel;
  try {
    // After this there is nothing to roll back to, so it must not run before LaunchOk has
    // returned. The record is written only when the count is not already 0, which spares an
    // ordinary start the write.
    KeptInstall::Drop(dir);
    LaunchRecord record = LaunchRecord::Load(dir);
    if (record.pending != 0) {
      record.pending = 0;
      record.Save(dir);
    }
  } catch (const std::exception& error) {
    LogUtil::LogWarning(std::string("the kept install could not be dropped: ") + error.what());
  }
}

bool DownloadView::RollBackAndRelaunch(const std::string& reason, DownloadView* view) {
  const std::string dir = ResourceLoad::GetUpdateResPath();
  try {
    // False tells LaunchStep that no install could be restored and the launch has to fail with its
    // own error. True means that a relaunch is already running by the time this returns.
    if (!RollBack(dir, reason)) return false;
  } catch (const std::exception& error) {
    LogUtil::LogError(std::string("the kept install could not be restored: ") + error.what());
    return false;
  }
  CommitRollbackEvent();
  // The watchers see a launch in progress again, without the text of a failure that has been
  // recovered from.
  g_launch->state = LaunchOutcome::State::Launching;
  g_launch->failure.clear();
  if (!view) {
    // The failure came after the first scene replaced the launcher's.
    view = engine::SceneObject::Create("Launcher")->AddComponent<DownloadView>();
  }
  // A newly created launcher has not been through StartGame, and one that exists may carry another
  // type. FinishRoutine launches the game only for this one.
  view->_downloadType = DownloadType::GameUpdate;
  view->Relaunch();
  return true;
}

void DownloadView::Relaunch() {
  // Nothing of the failed release may stay loaded: its screens, its
  // resources, its texts and its Lua state.
  updateLoadingManager->ReleaseScreens();
  ResourceLoad::UnloadAllResource();
  TipCenter::Instance().InitTips();
  // Reopened after the old resources are gone and before the launch, so InitStart runs in a fresh
  // state and not on what the failed scripts left behind.
  InstanceManager::Lua()->Reopen();
  InitDownloadView();
  // Goes straight to the launch of the restored install, without an exchange, an extraction or an
  // update check in between.
  StartFinishing();
}

}  // namespace TarnCore
