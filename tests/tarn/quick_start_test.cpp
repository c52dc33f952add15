// docs/quick-start.md as a new user follows it: every command of its
// shell blocks, in order, in an empty folder, with the tarn program on the
// PATH. "tarn dev" runs in the background as the guide's second terminal:
// each command while it runs is a save that must reload the game with the
// edit, and the guide's Ctrl-C (the first line outside a shell block that
// says it) ends it with 130. "tarn serve" runs there too, on a free port
// instead of 8080 (which the commands after it are pointed at), and is
// stopped at the end. Every other command must succeed, and the two runs of
// the phone must show what the guide says they show: the first version's
// welcome, then the update arriving with the second.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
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
using tarn_test::Count;

constexpr char kCtrlC[] = "Ctrl-C";

// The lines of the guide's ```sh blocks, comments and blank lines left out,
// and, in its place, kCtrlC for a line of text that tells the reader to
// press it.
std::vector<std::string> GuideCommands(const std::string& markdown) {
  std::vector<std::string> commands;
  std::istringstream lines(markdown);
  bool inBlock = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("```", 0) == 0) {
      inBlock = !inBlock && line == "```sh";
      continue;
    }
    if (inBlock && !line.empty() && line[0] != '#') commands.push_back(line);
    if (!inBlock && line.find("press Ctrl-C") != std::string::npos) commands.push_back(kCtrlC);
  }
  return commands;
}

std::string Quote(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class QuickStartTest : public ::testing::Test {
 protected:
  QuickStartTest() {
    std::string pattern = (fs::temp_directory_path() / "tarn-quick-start-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (fs::path(TARN_PROGRAM).parent_path().string() + ":" + path).c_str(), 1);
  }
  ~QuickStartTest() override {
    if (dev_ > 0) {
      ::kill(dev_, SIGKILL);
      ::waitpid(dev_, nullptr, 0);
    }
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Starts command in the guide's folder with its output in the files out
  // and err below it; the process id, or -1.
  pid_t Spawn(const std::string& command, const fs::path& out, const fs::path& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string line = "cd " + Quote(dir_.string()) + " && exec " + command;
    std::vector<char*> argv{const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), line.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
  }

  struct Result {
    int code = -1;
    std::string out, err;
  };

  // Runs command to its end (at most a minute).
  Result Run(const std::string& command) {
    const fs::path out = dir_ / ".out", err = dir_ / ".err";
    Result r;
    const pid_t pid = Spawn(command, out, err);
    if (pid < 0) return r;
    const int status = tarn_test::WaitOrKill(pid, std::chrono::minutes(1)).status;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
  }

  // Starts the guide's server on a free port; the port, or 0.
  int Serve(const std::string& command) {
    const fs::path out = dir_ / ".serve-out";
    server_ = Spawn(command + " --port 0", out, dir_ / ".serve-err");
    const std::regex serving(R"(on http://127\.0\.0\.1:(\d+))");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server_ > 0 && std::chrono::steady_clock::now() < deadline) {
      std::smatch m;
      const std::string text = ReadFile(out);
      if (std::regex_search(text, m, serving)) return std::stoi(m[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }

  // Waits until the output of tarn dev holds count copies of what.
  bool DevSays(const std::string& what, std::size_t count = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Count(ReadFile(dir_ / ".dev-out"), what) < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  fs::path dir_;
  pid_t server_ = -1, dev_ = -1;
};

TEST_F(QuickStartTest, EveryCommandOfTheGuideWorksInOrderAndThePhoneUpdates) {
  const auto commands = GuideCommands(ReadFile(fs::path(TARN_SOURCE_DIR) / "docs" / "quick-start.md"));
  ASSERT_GE(commands.size(), 7u) << "the guide's shell blocks were not found";
  std::vector<Result> runs;  // of "tarn run"
  int port = 0;
  std::size_t reloads = 0, devRuns = 0;
  for (std::string command : commands) {
    if (command.rfind("tarn dev ", 0) == 0) {
      ASSERT_EQ(dev_, -1) << "one tarn dev at a time";
      dev_ = Spawn(command, dir_ / ".dev-out", dir_ / ".dev-err");
      ASSERT_TRUE(DevSays("tarn dev: the game runs")) << ReadFile(dir_ / ".dev-out") << ReadFile(dir_ / ".dev-err");
      EXPECT_TRUE(DevSays("mygame: Welcome to mygame.")) << ReadFile(dir_ / ".dev-out");
      ++devRuns;
      continue;
    }
    if (command == kCtrlC) {
      ASSERT_GT(dev_, 0) << "the guide's Ctrl-C ends tarn dev, which runs";
      ::kill(dev_, SIGINT);
      const int status = tarn_test::WaitOrKill(dev_, std::chrono::seconds(20)).status;
      dev_ = -1;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << ReadFile(dir_ / ".dev-out");
      continue;
    }
    if (command.rfind("tarn serve ", 0) == 0) {
      ASSERT_EQ(port, 0) << "one server is enough";
      port = Serve(command);
      ASSERT_NE(port, 0) << ReadFile(dir_ / ".serve-err");
      continue;
    }
    for (std::size_t at; port && (at = command.find("127.0.0.1:8080")) != std::string::npos;)
      command.replace(at, 14, "127.0.0.1:" + std::to_string(port));
    SCOPED_TRACE(command);
    Result r = Run(command);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    if (dev_ > 0) {  // a save while tarn dev runs: it reloads
      ASSERT_TRUE(DevSays("tarn dev: reloaded in ", ++reloads)) << ReadFile(dir_ / ".dev-out") << ReadFile(dir_ / ".dev-err");
    }
    if (command.rfind("tarn run ", 0) == 0) runs.push_back(r);
  }
  EXPECT_EQ(dev_, -1) << "the guide ends tarn dev";
  ASSERT_EQ(devRuns, 1u);
  ASSERT_EQ(reloads, 1u);
  EXPECT_NE(ReadFile(dir_ / ".dev-out").find("mygame: Hello again from mygame."), std::string::npos)
      << ReadFile(dir_ / ".dev-out");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_NE(runs[0].out.find("mygame: Hello again from mygame."), std::string::npos) << runs[0].out;
  EXPECT_NE(runs[1].out.find("mygame: Version 2 of mygame has arrived."), std::string::npos) << runs[1].out;
  EXPECT_NE(runs[1].out.find("1 file"), std::string::npos) << "only the changed bundle comes down:\n" << runs[1].out;
}

}  // namespace
