// tarn run: the options, the device folder, the boot and the frame loop with
// its exit rules.
#include "tarn/RunCommand.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "core/InstanceManager.h"
#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "engine/Scenes.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "hotupdate/UrlManager.h"
#include "hotupdate/LaunchRecord.h"
#include "launcher/DownloadView.h"
#include "launcher/GameMain.h"
#include "release/DevServer.h"
#include "resources/ApkReader.h"
#include "resources/PathUtil.h"
#include "resources/ResourceLoad.h"
#include "sdk/DeviceUtil.h"
#include "ui/UiPackageFolder.h"
#include "uitk/Root.h"
#include "uitk/TextScreen.h"
#include "tarn/Interruption.h"
#include "tarn/ProjectRun.h"
#include "tarn/ScriptErrors.h"
#include "core/ReadableSize.h"

namespace tarn {

namespace {

namespace fs = std::filesystem;
using TarnCore::DownloadView;
using TarnCore::ReadableSize;

constexpr long kMaxFrames = 10'000'000;  // about 46 hours at 60 frames a second
constexpr int kExitFailed = 1, kExitUsage = 2, kExitRolledBack = 3, kExitInterrupted = 130;

std::atomic<bool> g_interrupted{false};
std::atomic<bool> g_byKeyboard{false};  // a Ctrl-C, which a person wants explained; SIGTERM is a program's

struct RunOptions {
  std::string device;
  long frames = 0;  // 0: until the game launched
  bool fast = false;
  bool engineLog = false;
  std::vector<std::string> answers;  // buttons clicked once showing for answerDelay
  double answerDelay = 1.0;
  bool autoConfirm = false;
  std::string server;               // configuration service and hot-update origin
  std::string uiPackage, uiWindow;  // a package window to show, without a game
  std::string project;              // a game project packed onto the device first
  bool demo = false;                // the demo game, served here
  double play = -1;                 // seconds the game runs after its launch; -1: the mode's default
  bool checkUpdates = false;        // check the server whatever the game key (tarn dev's client)
};

// What a run of a project or of the demo adds around the simulator: the
// folder its packs and temporary phone live in (removed afterwards), the
// demo's server, and what the summary names.
struct Prepared {
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  fs::path work;
  std::unique_ptr<TarnRelease::DevServer> server;
  bool summary = false;
  // The phone was installed with a release behind its server's: a run that
  // launches without fetching has not shown what it is for.
  bool mustFetch = false;
};

// A fresh folder for the run's packs (and its phone, unless one was given).
fs::path WorkFolder() {
  std::string pattern = (fs::temp_directory_path() / "tarn-run-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw fs::filesystem_error("cannot make a folder", pattern, std::error_code(errno, std::generic_category()));
  return pattern;
}

int PrepareFailed(int code, const std::string& why) {
  std::fprintf(stderr, "tarn run: %s\n", why.c_str());
  return code;
}

// The answer to dialogs when nobody is there to give one.
void AnswerWhenUnattended(RunOptions& options) {
  if (::isatty(fileno(stdout)) != 1) options.autoConfirm = true;
}

// --project: the project packed, its application installed on the device.
int PrepareProject(RunOptions& options, Prepared& prepared) {
  try {
    prepared.work = WorkFolder();
    std::string problems;
    if (!PackProject(options.project, prepared.work / "package", "", problems))
      return PrepareFailed(kExitFailed, "the project " + options.project + " cannot be packed:\n" + problems);
    if (options.device.empty()) options.device = (prepared.work / "phone").string();
    if (InstallPackage(prepared.work / "package", options.device))
      std::printf("tarn run: %s packed and installed on the phone at %s\n", options.project.c_str(),
                  options.device.c_str());
    else
      std::printf("tarn run: the phone at %s keeps the application it has installed\n", options.device.c_str());
  } catch (const std::exception& e) {
    return PrepareFailed(kExitUsage, std::string("the device cannot be set up: ") + e.what());
  }
  AnswerWhenUnattended(options);
  prepared.summary = true;
  return -1;
}

// --demo: both versions of the demo packed, version 1 installed, version 2
// served on a free loopback port for this run.
int PrepareDemo(RunOptions& options, Prepared& prepared) {
  try {
    prepared.work = WorkFolder();
    const DemoProjects demo = WriteDemoProjects(prepared.work);
    std::string problems;
    if (!PackProject(demo.one, prepared.work / "package", "", problems) ||
        !PackProject(demo.two, prepared.work / "server", "", problems))
      return PrepareFailed(kExitFailed, "the demo game cannot be packed:\n" + problems);
    if (options.device.empty()) options.device = (prepared.work / "phone").string();
    const bool installed = InstallPackage(prepared.work / "package", options.device);
    prepared.server = std::make_unique<TarnRelease::DevServer>(
        TarnRelease::ServeOptions{.root = prepared.work / "server", .port = 0, .keepAliveSeconds = 1});
    options.server = "http://127.0.0.1:" + std::to_string(prepared.server->port());
    std::printf("Dice Duel, the demo: version 1 %s on a simulated phone, version 2 on the update server at %s.\n"
                "The phone checks for updates, downloads what changed, and starts the game (type Roll to throw).\n",
                installed ? "is installed" : "was installed before", options.server.c_str());
    prepared.mustFetch = installed;
  } catch (const std::exception& e) {
    return PrepareFailed(kExitFailed, std::string("the demo cannot be set up: ") + e.what());
  }
  AnswerWhenUnattended(options);
  prepared.summary = true;
  return -1;
}

// Why dir cannot be the device folder; empty when it can (it exists and is
// a writable folder, or can be made in a writable folder).
std::string DeviceProblem(const fs::path& dir) {
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  auto writable = [](const fs::path& p) { return ::access(p.c_str(), W_OK | X_OK) == 0; };
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) return dir.string() + " is not a folder";
    if (!writable(dir)) return dir.string() + " is not writable";
    return {};
  }
  fs::path parent = fs::absolute(dir, ec).parent_path();
  const fs::file_status parentStatus = fs::status(parent, ec);
  if (!fs::exists(parentStatus)) return "the folder " + parent.string() + " that would hold " + dir.string() + " does not exist";
  if (!fs::is_directory(parentStatus)) return parent.string() + " is not a folder, so " + dir.string() + " cannot be made";
  if (!writable(parent)) return parent.string() + " is not writable, so " + dir.string() + " cannot be made";
  return {};
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The package's scene description, when it carries one.
std::optional<std::string> PackagedScenes() {
  std::error_code ec;
  if (!fs::is_regular_file(engine::Application::DataPath(), ec)) return std::nullopt;
  auto bytes = TarnCore::ApkReader::Instance().ReadAll(TarnCore::PathUtil::AppContentPath() + "scenes.json");
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

class Simulator {
 public:
  Simulator(const RunOptions& options, const Prepared& prepared)
      : options_(options),
        summary_(prepared.summary),
        mustFetch_(prepared.mustFetch),
        start_(prepared.started),
        console_(stdout, stderr, ::isatty(fileno(stdout)) == 1) {}

  int Run() {
    SetUpOutput();
    std::unique_ptr<engine::Engine> engine;
    try {
      engine = std::make_unique<engine::Engine>(engine::EngineOptions{options_.device});
    } catch (const std::exception& error) {
      return Fail(kExitUsage, std::string("the device folder cannot be used: ") + error.what());
    }
    // The simulated phone (native library, system facts) answers for this device.
    ::setenv("TARN_DEVICE_DIR", engine->deviceDir().c_str(), 1);
    std::signal(SIGINT, [](int) {
      g_byKeyboard = true;
      g_interrupted = true;
    });
    std::signal(SIGTERM, [](int) { g_interrupted = true; });
    engine::Application::SetOpenURLListener([this](const std::string& url) { console_.Log("(opening " + url + ")"); });
    int code = Boot();
    if (code < 0) code = Loop(*engine);
    RepeatsNow();
    console_.Finish();
    engine->Quit();
    engine.reset();
    engine::EngineLog::RemoveUncaughtExceptionListener(exceptionListener_);
    // A smoke test of a release must not pass by rolling it back.
    if (code == 0 && launchedAt_ && rollback_) code = kExitRolledBack;
    const bool launched = code == 0 || code == kExitRolledBack;
    if (launched && summary_) PrintSummary();
    if (launched && errors_.AnyAfterLaunch()) {
      if (!summary_) PrintErrors();
      code = kExitFailed;
    }
    if (code == 0 && mustFetch_ && fetchedFiles_ == 0) {
      std::fprintf(stderr, "tarn run: the demo launched without fetching version 2 from its server\n");
      code = kExitFailed;
    }
    return code;
  }

 private:
  void SetUpOutput() {
    engine::EngineLog::SetSink([this](engine::LogType type, const std::string& message) {
      switch (type) {
        case engine::LogType::Log:
          console_.Log(message);
          break;
        case engine::LogType::Exception:
          break;  // the exception listener writes it, log on or off
        case engine::LogType::Warning:
          console_.Error(std::string("[") + engine::EngineLog::TypeLabel(type) + "] " + message);
          break;
        default:
          ReportError(std::string("[") + engine::EngineLog::TypeLabel(type) + "] ", message, false);
      }
    });
    exceptionListener_ = engine::EngineLog::AddUncaughtExceptionListener(
        [this](std::exception_ptr error) { ReportError("[exception] ", engine::EngineLog::Describe(error), true); });
    engine::EngineLog::KeepEnabled(options_.engineLog);
    for (const auto& button : options_.answers) console_.AnswerAfter(button, options_.answerDelay);
    if (options_.autoConfirm) console_.AnswerAfter("Btn_Sure", options_.answerDelay);
    // The demo's lobby: one duel thrown for the watcher.
    if (options_.demo) console_.AnswerAfter("Btn_Roll", 1.5);
    console_.ReadKeyboard();
  }

  // An error, printed the first time it comes; the repeats are counted and
  // said now and then (RepeatsNow). Only raised errors (a script's, or one
  // that reached the frame loop) count against the run.
  // A script error starts with its "file:line:", which editors jump to; the
  // label goes in front of the others.
  void ReportError(const std::string& label, const std::string& text, bool raised) {
    std::string positioned = WithoutTypeName(text);
    if (positioned == text) positioned = label + text;
    const std::string shown = errors_.Take(positioned, raised && launchedAt_.has_value());
    if (!shown.empty()) console_.Error(shown);
  }

  void RepeatsNow() {
    for (const auto& line : errors_.TakeRepeats()) console_.Error(line);
    lastRepeats_ = Clock::now();
  }

  void SayInterrupted() {
    if (sample_) return;
    DownloadView* launcher = main_ ? main_->launcher() : nullptr;
    using Stage = DownloadView::Stage;
    Stage stage = launcher ? launcher->stage() : Stage::Idle;
    if (launchedAt_) stage = Stage::Launched;
    const int percent = launcher && launcher->downloader() ? launcher->downloader()->GetProgress() : 0;
    console_.Error("tarn run: " + InterruptionText(stage, percent));
  }

  int Fail(int code, const std::string& why) {
    console_.Error("tarn run: " + why);
    return code;
  }

  // A phone without an application has no record of the player's language
  // (the record's own default is Chinese): its screens speak the device's
  // language, English unless device.json's "systemLanguage" says Chinese.
  // Set before start-up, which reads it back from the record it is saved
  // in, so the first screen speaks it too.
  static void FollowDeviceLanguage() {
    std::error_code ec;
    if (fs::is_regular_file(engine::Application::DataPath(), ec)) return;
    const std::string system = DeviceUtil::GetSystemLanguage();
    TarnCore::ResourceLoad::SetCurLang(system.starts_with("Chinese") ? TarnCore::LanguageType::Zh_cn
                                                                     : TarnCore::LanguageType::En);
  }

  // The start-up, or the package viewer; an exit code when it failed, -1
  // when the frames are to run.
  int Boot() {
    if (!options_.server.empty()) {
      std::string error;
      if (!TarnCore::UrlManager::SetConfigurationService(options_.server, &error) ||
          !TarnCore::UrlManager::SetHotUpdateOrigin(options_.server, &error))
        return Fail(kExitUsage, "--server " + error);
    }
    if (!options_.uiPackage.empty()) return ShowPackage();

    std::string failure;
    engine::Scenes::Add("Main", [this, &failure] {
      try {
        main_ = engine::SceneObject::Create("Main")->AddComponent<TarnGame::GameMain>();
      } catch (...) {
        failure = engine::EngineLog::Describe(std::current_exception());
      }
    });
    FollowDeviceLanguage();
    engine::Scenes::Load(0);
    if (!failure.empty()) return Fail(kExitFailed, "start-up failed: " + failure);
    // A game key outside the updated ones switches the check off without a
    // word on the phone; a developer pointing the run at a server wants to
    // know why nothing arrives.
    if (options_.checkUpdates) DownloadView::SetEnableUpdate(true);
    updateChecked_ = DownloadView::EnableUpdate();
    if (!updateChecked_ && !options_.server.empty())
      console_.Error("tarn run: warning: the game key \"" + InstanceManager::Url()->GetGameKey() +
                     "\" asks for no update check, so the server's releases are not fetched (docs/game-project.md "
                     "lists the game keys that ask for updates)");
    // The game's scenes join the list after start-up, which reads the
    // package first (and has switched the log off), and long before the
    // launch loads one of them.
    if (auto scenes = PackagedScenes()) {
      if (!engine::Scenes::AddFromJson(*scenes))
        return Fail(kExitFailed, "the package's scene list (assets/scenes.json) is unusable");
    } else {
      engine::Scenes::Add("Game", [] {});
    }
    return -1;
  }

  // --ui-package: the package's window on a device set up for bundles, no game.
  int ShowPackage() {
    TarnCore::ResourceLoad::SetEnableAssetBundle(true);
    TarnCore::ResourceLoad::InitResourceLoad();
    uitk::Root::Instance().SetContentScaleFactor(TarnGame::GameMain::DesignWidth, TarnGame::GameMain::DesignHeight);
    auto package = TarnCore::LoadUiPackageFolder(options_.uiPackage);
    if (!package) return Fail(kExitFailed, "the UI package " + options_.uiPackage + " could not be loaded");
    sample_ = uitk::ShowItemWindow(*package, options_.uiWindow);
    if (!sample_) return Fail(kExitFailed, "the UI package " + *package + " has no window \"" + options_.uiWindow + "\"");
    return -1;
  }

  // What ends the run after this frame; -1 for nothing.
  // The rollback of this run and a bad release its check refused, each
  // said once on stderr.
  void ReportRollback() {
    const auto& rollback = TarnCore::RunRollback();
    if (!rollback.reason.empty() && !rollback_) {
      rollback_ = rollback;  // the engine's state goes before the summary
      console_.Error("tarn run: rolled back from " + TarnCore::ShortTotal(rollback.from) + " to " +
                     TarnCore::ShortTotal(rollback.to) + ": " + FirstLine(rollback.reason));
    }
    const std::string& skipped = TarnCore::SkippedBadTotal();
    if (!skipped.empty() && !skipReported_ && !(rollback_ && rollback_->from == skipped)) {
      skipReported_ = true;
      console_.Error("tarn run: warning: the server offers " + TarnCore::ShortTotal(skipped) +
                     ", a release that failed its launch on this device and was rolled back; the installed "
                     "release is launched instead");
    }
  }

  int Verdict() {
    // The viewer ends when its window closes, or once nothing can click it
    // any more (its input ended): a viewer fed from a file or a pipe
    // shows the window and returns.
    if (sample_) return sample_->isShowing() && console_.CanAnswer() ? -1 : 0;
    ReportRollback();
    const auto& launch = DownloadView::StartupLaunch();
    if (launch.state == DownloadView::LaunchOutcome::State::Failed)
      return Fail(kExitFailed, "the game's launch failed: " + FirstLine(launch.failure));
    if (launch.state == DownloadView::LaunchOutcome::State::Launched) {
      if (!launchedAt_) {
        launchedAt_ = Clock::now();
        if (fetchedFiles_ > 0)
          console_.Log("(the update fetched " + std::to_string(fetchedFiles_) + (fetchedFiles_ == 1 ? " file, " : " files, ") +
                       ReadableSize(fetchedBytes_) + ")");
        console_.Log("(the game launched)");
      }
      if (options_.frames == 0 && Clock::now() - *launchedAt_ >= std::chrono::duration<double>(options_.play)) return 0;
    }
    DownloadView* launcher = main_ ? main_->launcher() : nullptr;
    if (!launcher) return -1;
    using Stage = DownloadView::Stage;
    const Stage stage = launcher->stage();
    // Counted as a download starts (the launcher goes with the start-up
    // scene): its list stays as it is until the next check, and summing it
    // at every frame would cost a frame time that grows with the list.
    if (stage == Stage::Downloading && countedStage_ != Stage::Downloading) {
      const auto& updates = launcher->downloader()->updates();
      fetchedFiles_ = updates.size();
      fetchedBytes_ = 0;
      for (const auto& entry : updates) fetchedBytes_ += entry.fileSize;
    }
    countedStage_ = stage;
    if (stage == Stage::ForcedUpdate && !engine::Application::OpenedURLs().empty())
      return Fail(kExitFailed, "this release needs a new application; its address was opened: " +
                                   engine::Application::OpenedURLs().back());
    const bool waiting = stage == Stage::Message || stage == Stage::ForcedUpdate || stage == Stage::StepDownloadDone;
    if (waiting && !console_.CanAnswer())
      return Fail(kExitFailed, "nothing can answer the dialog \"" + launcher->waitingText() +
                                   "\" (answer it with --answer, by typing, or with --auto-confirm)");
    return -1;
  }

  int Loop(engine::Engine& engine) {
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    for (long frame = 0; options_.frames == 0 || frame < options_.frames; ++frame) {
      if (g_interrupted) {
        if (g_byKeyboard) SayInterrupted();
        return kExitInterrupted;
      }
      if (engine::Application::QuitRequested()) return 0;
      int fps = engine::Application::TargetFrameRate();
      if (fps <= 0) fps = 30;
      // Frames follow the clock either way, so that time limits (an HTTP
      // request's, an answer's delay) mean what they say with --fast too.
      if (!options_.fast)
        std::this_thread::sleep_until(
            last + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps)));
      auto now = Clock::now();
      const float dt = std::chrono::duration<float>(now - last).count();
      last = now;
      engine.Step(dt);
      console_.Frame();
      if (now - lastRepeats_ >= std::chrono::seconds(5)) RepeatsNow();
      if (int code = Verdict(); code >= 0) return code;
    }
    return 0;
  }

  // What the run did, in a few lines: what the update fetched, when the
  // game launched, how long it all took.
  void PrintSummary() const {
    const double total = std::chrono::duration<double>(Clock::now() - start_).count();
    std::printf("== Summary ==\n");
    if (!updateChecked_) std::printf("  update: not checked, the game key asks for none\n");
    else if (fetchedFiles_ == 0) std::printf("  update: nothing to fetch, the phone had the current release\n");
    else
      std::printf("  update: %zu file%s, %s fetched from %s\n", fetchedFiles_, fetchedFiles_ == 1 ? "" : "s",
                  ReadableSize(fetchedBytes_).c_str(),
                  options_.server.empty() ? "the build's server" : options_.server.c_str());
    if (launchedAt_)
      std::printf("  launch: \"LaunchOk\" ran %.1f s after the start\n",
                  std::chrono::duration<double>(*launchedAt_ - start_).count());
    if (rollback_)
      std::printf("  rollback: from %s to %s: %s\n", TarnCore::ShortTotal(rollback_->from).c_str(),
                  TarnCore::ShortTotal(rollback_->to).c_str(), FirstLine(rollback_->reason).c_str());
    std::printf("  time:   %.1f s in all\n", total);
    std::fflush(stdout);
    PrintErrors();
  }

  // The errors that came after the launch, which fail the run.
  void PrintErrors() const {
    const auto lines = errors_.AfterLaunch();
    if (lines.empty()) return;
    std::fprintf(stderr, "tarn run: %zu error%s after the launch:\n", lines.size(), lines.size() == 1 ? "" : "s");
    for (const auto& line : lines) std::fprintf(stderr, "  %s\n", line.c_str());
  }

  using Clock = std::chrono::steady_clock;
  const RunOptions& options_;
  const bool summary_;
  const bool mustFetch_;
  const Clock::time_point start_;
  std::optional<Clock::time_point> launchedAt_;
  bool updateChecked_ = false;
  std::optional<TarnCore::LaunchRecord::Rollback> rollback_;  // this run's, once reported
  bool skipReported_ = false;
  std::size_t fetchedFiles_ = 0;
  std::int64_t fetchedBytes_ = 0;
  TarnCore::DownloadView::Stage countedStage_ = TarnCore::DownloadView::Stage::Idle;
  uitk::TextConsole console_;
  ScriptErrors errors_;
  Clock::time_point lastRepeats_ = Clock::now();
  int exceptionListener_ = 0;
  engine::Ref<TarnGame::GameMain> main_;
  std::unique_ptr<uitk::Window> sample_;
};

}  // namespace

void AddRunCommand(CLI::App& app) {
  auto options = std::make_shared<RunOptions>();
  auto* cmd = app.add_subcommand("run", "Boot the framework on a simulated device: the hot update, then the game");
  cmd->add_option("--device", options->device,
                  "Device folder (base.apk, main.obb, files/, device.json, prefs.json); "
                  "default: a fresh temporary folder, removed afterwards");
  cmd->add_option("--server", options->server,
                  "The configuration service and hot-update origin for this run, e.g. http://127.0.0.1:8080 "
                  "(https://, or http:// for a loopback host); default: the build's");
  cmd->add_option("--frames", options->frames,
                  "Run this many frames (1 to " + std::to_string(kMaxFrames) + "); default: until the game launched")
      ->check(CLI::Range(1L, kMaxFrames));
  cmd->add_flag("--fast", options->fast, "Run frames as fast as possible instead of at the target frame rate (time still passes as the clock does)");
  cmd->add_flag("--engine-log", options->engineLog,
                "Keep the engine log on after start-up switches it off (for developers)");
  cmd->add_option("--answer", options->answers,
                  "Click this button (by name or title) of a shown screen once it has shown for "
                  "--answer-delay seconds; repeatable. Typing a button's name or title does the same");
  cmd->add_flag("--auto-confirm", options->autoConfirm,
                "Click \"Btn_Sure\" of each dialog as it appears (a screen that comes back unchanged, "
                "such as a retry that keeps failing, at most three times)");
  cmd->add_option("--answer-delay", options->answerDelay,
                  "Seconds a button shows before --answer or --auto-confirm clicks it (default 1)")
      ->check([](const std::string& text) -> std::string {
        double v = 0;
        try {
          v = std::stod(text);
        } catch (...) {
          return "not a number: " + text;
        }
        return std::isfinite(v) && v >= 0 ? "" : "must be a finite number of seconds, at least 0";
      });
  auto* package = cmd->add_option("--ui-package", options->uiPackage,
                                  "Show a window of this UI package folder (package.json and its files), packed "
                                  "with the folders of its dependencies beside it into bundles on the device and "
                                  "loaded from there, instead of running a game");
  cmd->add_option("--ui-window", options->uiWindow, "The package item --ui-package shows (default SampleWindow)")
      ->needs(package);
  auto* server = cmd->get_option("--server");
  auto* project = cmd->add_option("--project", options->project,
                                  "Pack this game project and install it on the device (unless the device has an "
                                  "application already, which it keeps, as a phone does), then run it against "
                                  "--server")
                      ->needs(server)
                      ->excludes(package);
  cmd->add_flag("--demo", options->demo,
                "Run the demo game: version 1 installed on the device, version 2 served on this machine, the "
                "update, then the game (what tarn run without --device, --server, --project or --ui-package does)")
      ->excludes(project)
      ->excludes(server)
      ->excludes(package);
  cmd->add_option("--play", options->play,
                  "Seconds the game runs after it launched, showing its screen (default: 5 for the demo, else 0)")
      ->check(CLI::Range(0.0, 3600.0));
  cmd->add_flag("--check-updates", options->checkUpdates,
                "Check the server for updates whatever the game key (a development client; what tarn dev runs)");
  cmd->footer(
      "Exit codes: 0 the game launched (with --frames: the frames ran); 1 start-up or the launch failed, a Lua "
      "error was raised after the launch, a dialog "
      "was left that nothing can answer, or the release needs a new application; 2 a command line or device "
      "folder that cannot be used; 3 the updated release failed its launch and was rolled back to the one "
      "installed before, which launched; 130 interrupted.");
  cmd->callback([options] {
    if (options->uiWindow.empty()) options->uiWindow = "SampleWindow";
    if (!options->device.empty()) {
      if (std::string problem = DeviceProblem(options->device); !problem.empty()) {
        std::fprintf(stderr, "tarn run: %s\n", problem.c_str());
        std::exit(kExitUsage);
      }
      // A phone without an application, pointed at a server, has no game to
      // fetch for: said plainly rather than as a warning about its game
      // key, and the folder, when it is not there, is left unmade. (A bare
      // device without a server still boots: the launcher's own screens.)
      if (!options->server.empty() && options->project.empty() && options->uiPackage.empty() && !options->demo &&
          !fs::exists(fs::path(options->device) / "base.apk")) {
        std::fprintf(stderr, "tarn run: no base.apk in %s: use --project or --demo\n", options->device.c_str());
        std::exit(kExitUsage);
      }
    }
    if (options->device.empty() && options->server.empty() && options->uiPackage.empty() && options->project.empty())
      options->demo = true;
    Prepared prepared;
    int code = -1;
    if (options->demo) code = PrepareDemo(*options, prepared);
    else if (!options->project.empty()) code = PrepareProject(*options, prepared);
    if (code < 0) {
      if (options->play < 0) options->play = options->demo ? 5 : 0;
      Simulator simulator(*options, prepared);
      code = simulator.Run();
    }
    if (!prepared.work.empty()) {
      std::error_code ignored;
      fs::remove_all(prepared.work, ignored);
    }
    // The process ends here: the demo's server stops taking requests, and
    // is not waited for, which would only wait out the idle connection the
    // game's HTTP client keeps.
    if (prepared.server) prepared.server->Stop();
    (void)prepared.server.release();
    std::exit(code);
  });
}

}  // namespace tarn
