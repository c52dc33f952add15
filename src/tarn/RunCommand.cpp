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

#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "engine/Scenes.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "hotupdate/UrlManager.h"
#include "launcher/DownloadView.h"
#include "launcher/GameMain.h"
#include "resources/ApkReader.h"
#include "resources/PathUtil.h"
#include "resources/ResourceLoad.h"
#include "ui/UiPackageFolder.h"
#include "uitk/Root.h"
#include "uitk/TextScreen.h"

namespace tarn {

namespace {

namespace fs = std::filesystem;
using TarnCore::DownloadView;

constexpr long kMaxFrames = 10'000'000;  // about 46 hours at 60 frames a second
constexpr int kExitFailed = 1, kExitUsage = 2, kExitInterrupted = 130;

std::atomic<bool> g_interrupted{false};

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
};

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
  explicit Simulator(const RunOptions& options)
      : options_(options), console_(stdout, stderr, ::isatty(fileno(stdout)) == 1) {}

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
    std::signal(SIGINT, [](int) { g_interrupted = true; });
    std::signal(SIGTERM, [](int) { g_interrupted = true; });
    engine::Application::SetOpenURLListener([this](const std::string& url) { console_.Log("(opening " + url + ")"); });
    int code = Boot();
    if (code < 0) code = Loop(*engine);
    console_.Finish();
    engine->Quit();
    engine.reset();
    engine::EngineLog::RemoveUncaughtExceptionListener(exceptionListener_);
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
        default:
          console_.Error(std::string("[") + engine::EngineLog::TypeLabel(type) + "] " + message);
      }
    });
    exceptionListener_ = engine::EngineLog::AddUncaughtExceptionListener(
        [this](std::exception_ptr error) { console_.Error("[exception] " + engine::EngineLog::Describe(error)); });
    engine::EngineLog::KeepEnabled(options_.engineLog);
    for (const auto& button : options_.answers) console_.AnswerAfter(button, options_.answerDelay);
    if (options_.autoConfirm) console_.AnswerAfter("Btn_Sure", options_.answerDelay);
    console_.ReadKeyboard();
  }

  int Fail(int code, const std::string& why) {
    console_.Error("tarn run: " + why);
    return code;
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
    engine::Scenes::Load(0);
    if (!failure.empty()) return Fail(kExitFailed, "start-up failed: " + failure);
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
  int Verdict() {
    if (sample_) return sample_->isShowing() ? -1 : 0;  // the viewer ends when its window closes
    const auto& launch = DownloadView::StartupLaunch();
    if (launch.state == DownloadView::LaunchOutcome::State::Failed)
      return Fail(kExitFailed, "the game's launch failed: " + FirstLine(launch.failure));
    if (launch.state == DownloadView::LaunchOutcome::State::Launched && !launched_) {
      launched_ = true;
      console_.Log("(the game launched)");
      if (options_.frames == 0) return 0;
    }
    DownloadView* launcher = main_ ? main_->launcher() : nullptr;
    if (!launcher) return -1;
    using Stage = DownloadView::Stage;
    const Stage stage = launcher->stage();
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
      if (g_interrupted) return kExitInterrupted;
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
      if (int code = Verdict(); code >= 0) return code;
    }
    return 0;
  }

  const RunOptions& options_;
  uitk::TextConsole console_;
  int exceptionListener_ = 0;
  engine::Ref<TarnGame::GameMain> main_;
  std::unique_ptr<uitk::Window> sample_;
  bool launched_ = false;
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
  cmd->footer(
      "Exit codes: 0 the game launched (with --frames: the frames ran); 1 start-up or the launch failed, a dialog "
      "was left that nothing can answer, or the release needs a new application; 2 a command line or device "
      "folder that cannot be used; 130 interrupted.");
  cmd->callback([options] {
    if (options->uiWindow.empty()) options->uiWindow = "SampleWindow";
    if (!options->device.empty()) {
      if (std::string problem = DeviceProblem(options->device); !problem.empty()) {
        std::fprintf(stderr, "tarn run: %s\n", problem.c_str());
        std::exit(kExitUsage);
      }
    }
    Simulator simulator(*options);
    std::exit(simulator.Run());
  });
}

}  // namespace tarn
