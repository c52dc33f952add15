// tarn: the framework's command-line program.
//
//   tarn run    boot the framework on a simulated Android device and run frames,
//               printing what the engine log writes.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include <CLI/CLI.hpp>

#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "engine/SceneObject.h"
#include "shell/GameMain.h"

namespace {

std::atomic<bool> g_interrupted{false};

struct RunOptions {
  std::string device;
  long frames = 0;
  bool fast = false;
  bool engineLog = false;
};

int Run(const RunOptions& options) {
  engine::EngineLog::SetSink([](engine::LogType type, const std::string& message) {
    if (type == engine::LogType::Log) std::printf("%s\n", message.c_str());
    else std::printf("[%s] %s\n", engine::EngineLog::TypeLabel(type), message.c_str());
    std::fflush(stdout);
  });
  engine::EngineLog::KeepEnabled(options.engineLog);

  engine::Engine engine(engine::EngineOptions{options.device});
  std::signal(SIGINT, [](int) { g_interrupted = true; });
  std::signal(SIGTERM, [](int) { g_interrupted = true; });

  // The first scene: its start-up object carries the start-up component.
  engine::SceneObject::Create("Main")->AddComponent<TarnGame::GameMain>();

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
  runCmd->callback([&] { std::exit(Run(run)); });

  CLI11_PARSE(app, argc, argv);
  return 0;
}
