// tarn: the framework's command-line program.
//
//   tarn run    boot the framework on a simulated Android device and run frames,
//               printing what the engine log writes.
//   tarn new, tarn pack, tarn serve
//               make a game project, pack it into a release, serve a release
//               (ReleaseCommands.h).
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <thread>

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "engine/SceneObject.h"
#include "launcher/GameMain.h"
#include "tarn/LuaCommands.h"
#include "tarn/ReleaseCommands.h"
#include "ui/UiPackageFolder.h"
#include "uitk/Root.h"
#include "uitk/TextScreen.h"

namespace {

std::atomic<bool> g_interrupted{false};

struct RunOptions {
  std::string device;
  long frames = 0;
  bool fast = false;
  bool engineLog = false;
  std::vector<std::string> answers;  // buttons clicked once showing for answerDelay
  double answerDelay = 1.0;
  std::string uiPackage, uiWindow;  // a package window to show, without a game
  bool lua = false;                 // start the Lua host right after start-up
};

int Run(const RunOptions& options) {
  // The shown screens are drawn as text below the log; the log sink goes
  // through the console so that a redraw in place never overwrites a line.
  static uitk::TextConsole console(stdout, isatty(fileno(stdout)) == 1);
  engine::EngineLog::SetSink([](engine::LogType type, const std::string& message) {
    if (type == engine::LogType::Log) console.Log(message);
    else console.Log(std::string("[") + engine::EngineLog::TypeLabel(type) + "] " + message);
  });
  for (auto& button : options.answers) console.AnswerAfter(button, options.answerDelay);
  console.ReadKeyboard();
  engine::EngineLog::KeepEnabled(options.engineLog);

  engine::Engine engine(engine::EngineOptions{options.device});
  // The simulated phone (native library, system facts) answers for this device.
  ::setenv("TARN_DEVICE_DIR", engine.deviceDir().c_str(), 1);
  std::signal(SIGINT, [](int) { g_interrupted = true; });
  std::signal(SIGTERM, [](int) { g_interrupted = true; });

  // The first scene: its start-up object carries the start-up component.
  engine::SceneObject::Create("Main")->AddComponent<TarnGame::GameMain>();
  if (options.lua) tarn::StartLuaHost();
  std::unique_ptr<uitk::Window> sample;
  if (!options.uiPackage.empty())
    if (auto package = TarnCore::LoadUiPackageFolder(options.uiPackage))
      sample = uitk::ShowItemWindow(*package, options.uiWindow);

  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  for (long frame = 0; options.frames <= 0 || frame < options.frames; ++frame) {
    if (g_interrupted || engine::Application::QuitRequested()) break;
    int fps = engine::Application::TargetFrameRate();
    if (fps <= 0) fps = 30;
    auto budget = std::chrono::duration<double>(1.0 / fps);
    float dt = static_cast<float>(budget.count());
    if (!options.fast) {
      auto next = last + std::chrono::duration_cast<Clock::duration>(budget);
      std::this_thread::sleep_until(next);
      auto now = Clock::now();
      dt = std::chrono::duration<float>(now - last).count();
      last = now;
    }
    engine.Step(dt);
    console.Frame();
  }
  engine.Quit();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"tarn: a client framework for Lua-scripted mobile games, on a simulated Android device"};
  app.require_subcommand(1);

  RunOptions run;
  auto* runCmd = app.add_subcommand("run", "Boot the framework on a simulated device and run frames");
  runCmd->add_option("--device", run.device,
                     "Device folder (base.apk, main.obb, files/, device.json, prefs.json); "
                     "default: a fresh temporary folder, removed afterwards");
  runCmd->add_option("--frames", run.frames, "Stop after this many frames (default: run until interrupted)");
  runCmd->add_flag("--fast", run.fast, "Run frames as fast as possible instead of at the target frame rate");
  runCmd->add_flag("--engine-log", run.engineLog,
                   "Keep the engine log on after start-up switches it off (for developers)");
  runCmd->add_option("--answer", run.answers,
                     "Click this button (by name or title) of a shown screen once it has shown for "
                     "--answer-delay seconds; repeatable. Typing a button's name or title does the same");
  runCmd->add_option("--answer-delay", run.answerDelay, "Seconds a button shows before --answer clicks it (default 1)");
  runCmd->add_option("--ui-package", run.uiPackage, "Show a window of this UI package folder (package.json and its files), "
                 "packed with the folders of its dependencies beside it into bundles on the device "
                 "and loaded from there");
  runCmd->add_option("--ui-window", run.uiWindow, "The package item --ui-package shows")->default_val("SampleWindow");
  runCmd->add_flag("--lua", run.lua, "Start the Lua host (Lua/Main.lua and its Main) right after start-up");
  runCmd->callback([&] { std::exit(Run(run)); });
  tarn::AddLuaApiCommand(app);
  tarn::AddNewCommand(app);
  tarn::AddPackCommand(app);
  tarn::AddServeCommand(app);

  CLI11_PARSE(app, argc, argv);
  return 0;
}
