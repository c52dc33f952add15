// Test support for the launcher: a small game project packed by the real
// packer into the application package and a server release, the package
// installed on a device folder of the test's own (so that a second start
// finds what the first left), and the release served on loopback by an
// HTTP server whose configuration answer the test can change. Boot() runs
// the start-up as the engine would: the scene list "Main" (the start-up
// object) and "Game", scene 0 loaded.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "CenterFixture.h"
#include "launcher/DownloadView.h"
#include "launcher/GameMain.h"

namespace launcher_test {

namespace fs = std::filesystem;

// The project's files by name, beside its tarn.json.
using ProjectFiles = std::map<std::string, std::string>;

class LauncherTest : public sdk_test::SdkTest {
 protected:
  LauncherTest();
  ~LauncherTest() override;

  // Writes the project (its tarn.json with these members changed or added,
  // each a JSON text, and the files) over the last one and packs it as that
  // version; the configuration answer then names it. The project's game
  // key turns the update on, its language is "en".
  void Pack(const ProjectFiles& files, const std::string& version = "1",
            const std::map<std::string, std::string>& members = {});
  // The PEM private key the next packs sign with (tarn pack --sign); empty:
  // unsigned.
  fs::path signingKey_;
  // How many earlier packs the next packs patch from (tarn pack --patch-from).
  unsigned patchFrom_ = 3;
  // The package of the last pack, on the device.
  void Install();
  // Takes an entry out of the installed package ("assets/pkg/Release/a.txt"),
  // or puts these bytes there instead.
  void RemoveFromPackage(const std::string& entry);
  void ReplaceInPackage(const std::string& entry, const std::string& bytes);
  std::string ReadFromPackage(const std::string& entry);

  // The configuration service's answer from now on (the body of a 200), or
  // the release's own again; and how many requests it had.
  void AnswerConfig(std::optional<std::string> body);
  int ConfigRequests() const { return configRequests_; }
  // Answers that target with a delay before the file (or the configuration).
  void DelayAnswer(const std::string& target, std::chrono::milliseconds delay);
  // GET targets answered so far.
  std::vector<std::string> Gets();
  std::string ServerUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The folder of a served release version.
  fs::path ReleaseDir(const std::string& version = "1") const;

  // A fresh engine on the same device: the next start of the application.
  void Restart();
  // The start-up; with deferStart the launcher waits until StartLauncher()
  // (the splash's end), so a test can change what start-up set.
  TarnGame::GameMain* Boot(bool deferStart = false);
  void StartLauncher();
  TarnCore::DownloadView* Launcher() const { return main_ ? main_->launcher() : nullptr; }

  // Frames of no length until done() or a bound of real time.
  bool PumpUntil(const std::function<bool()>& done, int seconds = 20);
  bool Launched() const;
  // What is shown, as text; a click on a shown button by name or title.
  static std::string Screen();
  static bool Click(const std::string& button);
  // The start-up launcher's progress bar and line; -1 and "" without one.
  double Bar() const;
  std::string Line() const;
  bool InStage(TarnCore::DownloadView::Stage stage) const { return Launcher() && Launcher()->stage() == stage; }
  // The analytics commit types sent so far, in order.
  std::vector<std::string> AnalyticsTypes();
  // The last of them; "(none sent)" when there is none.
  std::string LastAnalyticsType();
  // The text of a script global.
  std::string Global(const char* name);

  static std::string ReadFile(const fs::path& path);
  static void WriteFile(const fs::path& path, const std::string& text);

  fs::path device_, project_, out_;
  fs::path update_;  // the device's update directory

 private:
  fs::path root_;
  httplib::Server server_;
  std::thread serverThread_;
  int port_ = 0;
  std::atomic<int> configRequests_{0};
  mutable std::mutex lock_;
  std::optional<std::string> configAnswer_;
  std::map<std::string, std::chrono::milliseconds> delays_;
  std::vector<std::string> gets_;
  engine::Ref<TarnGame::GameMain> main_;
  std::function<void()> startLauncher_;
};

}  // namespace launcher_test
