// Ctrl-C during a run says what it stopped and what the next start does;
// a program's SIGTERM (tarn dev stopping its client) ends it the same way
// without the explanation.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "TextFiles.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tarn_test::ReadFile;

struct Stopped {
  int code = -1;
  std::string out, err;
};

// A bare device's run, which stops at the configuration failure's dialog
// (no server answers) with its input still open; then the signal.
Stopped StopAtTheDialog(int signal) {
  std::string pattern = (fs::temp_directory_path() / "tarn-interrupt-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  int input[2];
  if (::pipe(input) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> args{TARN_PROGRAM, "run", "--device", (dir / "device").string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, TARN_PROGRAM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Stopped stopped;
  if (spawned == 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadFile(dir / "out").find("WndUpdateTip") == std::string::npos && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(pid, signal);
    const int status = tarn_test::WaitOrKill(pid, std::chrono::seconds(30)).status;
    stopped.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(input[0]);
  ::close(input[1]);
  stopped.out = ReadFile(dir / "out");
  stopped.err = ReadFile(dir / "err");
  std::error_code ec;
  fs::remove_all(dir, ec);
  return stopped;
}

TEST(Interrupt, CtrlCSaysWhatItStoppedAndThatTheNextStartResumes) {
  const Stopped ctrlC = StopAtTheDialog(SIGINT);
  EXPECT_EQ(ctrlC.code, 130) << ctrlC.err;
  EXPECT_NE(ctrlC.err.find("tarn run: interrupted at a dialog; the next start on this device resumes it"),
            std::string::npos)
      << ctrlC.err;

  const Stopped term = StopAtTheDialog(SIGTERM);
  EXPECT_EQ(term.code, 130) << term.err;
  EXPECT_EQ(term.err.find("interrupted"), std::string::npos) << term.err;
}

}  // namespace
