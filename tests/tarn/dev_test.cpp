// tarn dev at a terminal, as a developer uses it: on a project that tarn
// new made, it launches the game; saves (a script, a resource, one through
// a temporary file and a rename) each reload it once through the update,
// and the new behaviour shows; a save that does not compile is said once
// with its file and line while the game keeps running, and the next good
// save reloads; Ctrl-C ends it with 130, and the phone it leaves starts
// again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "TextFiles.h"

namespace {

namespace fs = std::filesystem;
using tarn_test::ReadFile;
using tarn_test::WriteFile;
using tarn_test::Count;
using namespace std::chrono_literals;

// tarn dev on a pseudo-terminal: what it printed, read as it comes.
class DevSession {
 public:
  DevSession(const fs::path& project, const fs::path& cwd, const char* option = nullptr) {
    pid_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      if (::chdir(cwd.c_str()) != 0) _exit(126);
      execl(TARN_PROGRAM, TARN_PROGRAM, "dev", project.c_str(), option, nullptr);
      _exit(127);
    }
  }
  ~DevSession() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0) ::close(terminal_);
  }
  bool started() const { return pid_ > 0; }

  // Reads until the output holds count copies of what (at most limit).
  bool WaitFor(const std::string& what, std::size_t count = 1, std::chrono::milliseconds limit = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Count(out_, what) < count) {
      if (std::chrono::steady_clock::now() > deadline || !ReadSome(50ms)) return false;
    }
    return true;
  }
  // Reads whatever comes for a while.
  void Drain(std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < deadline && ReadSome(20ms)) {
    }
  }
  // The terminal's Ctrl-C; the exit status.
  int Interrupt() {
    const char ctrlC = 0x03;
    if (::write(terminal_, &ctrlC, 1) != 1) return -1;
    return Wait();
  }
  // Its exit status, once it ended (at most 15 s).
  int Wait() {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      ReadSome(20ms);
    }
    ended_ = true;
    Drain(100ms);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& out() const { return out_; }

 private:
  // False once the terminal has closed.
  bool ReadSome(std::chrono::milliseconds wait) {
    pollfd p{terminal_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
    char buffer[8192];
    const ssize_t n = ::read(terminal_, buffer, sizeof buffer);
    if (n <= 0) return false;
    out_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int terminal_ = -1;
  bool ended_ = false;
  std::string out_;
};

class DevTest : public ::testing::Test {
 protected:
  DevTest() {
    std::string pattern = (fs::temp_directory_path() / "tarn-dev-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    project_ = dir_ / "mygame";
    const std::string command = std::string(TARN_PROGRAM) + " new " + project_.string() + " >/dev/null";
    made_ = std::system(command.c_str()) == 0;
  }
  ~DevTest() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Main.lua with its first log line saying line.
  void SaveMain(const std::string& line) {
    std::string main = ReadFile(project_ / "Lua/Main.lua");
    main = std::regex_replace(main, std::regex(R"(LogUtil\.Log\("mygame: Main[^"]*"\))"),
                              "LogUtil.Log(\"mygame: Main " + line + "\")");
    WriteFile(project_ / "Lua/Main.lua", main);
  }

  fs::path dir_, project_;
  bool made_ = false;
};

TEST_F(DevTest, SavesReloadThroughTheUpdateAndAnErrorIsSaidOnceWhileTheGameRuns) {
  ASSERT_TRUE(made_);
  DevSession dev("mygame", dir_);
  ASSERT_TRUE(dev.started());
  ASSERT_TRUE(dev.WaitFor("tarn dev: the game runs")) << dev.out();
  EXPECT_TRUE(dev.WaitFor("mygame: Welcome to mygame.")) << dev.out();
  ASSERT_TRUE(dev.WaitFor("watching mygame for changes")) << dev.out();

  // A script saved in place.
  SaveMain("two");
  ASSERT_TRUE(dev.WaitFor("tarn dev: reloaded in ")) << dev.out();
  EXPECT_TRUE(dev.WaitFor("mygame: Main two")) << dev.out();
  EXPECT_TRUE(std::regex_search(dev.out(), std::regex(R"(reloaded in \d+\.\d\d s: 1 file, \d+\.\d KB \(version 2\))")))
      << dev.out();

  // A resource saved as many editors do: a temporary file renamed over it.
  const fs::path welcome = project_ / "res/Text/Welcome.txt";
  WriteFile(welcome.string() + ".tmp4913", "Saved through a rename.\n");
  fs::rename(welcome.string() + ".tmp4913", welcome);
  ASSERT_TRUE(dev.WaitFor("mygame: Saved through a rename.")) << dev.out();
  dev.Drain(400ms);
  EXPECT_EQ(Count(dev.out(), "tarn dev: reloaded in "), 2u) << "one save, one reload:\n" << dev.out();

  // What a pack does not read changes nothing: notes beside the content.
  WriteFile(project_ / "NOTES.md", "to do\n");
  dev.Drain(400ms);
  EXPECT_EQ(Count(dev.out(), "tarn dev: reloaded in "), 2u) << dev.out();

  // A syntax error: said once, with its position; the game runs on.
  WriteFile(project_ / "Lua/Main.lua", ReadFile(project_ / "Lua/Main.lua") + "\nfunction Broken(\n");
  ASSERT_TRUE(dev.WaitFor("cannot be packed, the game keeps running")) << dev.out();
  dev.Drain(400ms);
  EXPECT_TRUE(std::regex_search(dev.out(), std::regex(R"(Lua/Main\.lua:\d+: does not compile: )"))) << dev.out();
  EXPECT_EQ(Count(dev.out(), "does not compile"), 1u) << dev.out();
  EXPECT_EQ(Count(dev.out(), "tarn dev: reloaded in "), 2u) << dev.out();
  EXPECT_EQ(dev.out().find("the game ended"), std::string::npos) << dev.out();

  // The next good save reloads.
  std::string fixed = ReadFile(project_ / "Lua/Main.lua");
  fixed = fixed.substr(0, fixed.rfind("\nfunction Broken("));
  WriteFile(project_ / "Lua/Main.lua", fixed);
  SaveMain("three");
  ASSERT_TRUE(dev.WaitFor("tarn dev: reloaded in ", 3)) << dev.out();
  EXPECT_TRUE(dev.WaitFor("mygame: Main three")) << dev.out();

  EXPECT_EQ(dev.Interrupt(), 130) << dev.out();
  EXPECT_NE(dev.out().find("stopped; the phone at "), std::string::npos) << dev.out();

  // The phone it left starts again, from the version it had: nothing to fetch.
  DevSession again("mygame", dir_);
  ASSERT_TRUE(again.WaitFor("tarn dev: the game runs")) << again.out();
  EXPECT_TRUE(again.WaitFor("mygame: Main three")) << again.out();
  EXPECT_NE(again.out().find("running on the phone"), std::string::npos) << again.out();
  EXPECT_EQ(again.out().find("(the update fetched"), std::string::npos) << again.out();

  // One loop per project.
  DevSession second("mygame", dir_);
  ASSERT_TRUE(second.WaitFor("another tarn dev runs on mygame")) << second.out();
  EXPECT_EQ(second.Wait(), 1) << second.out();
  EXPECT_EQ(again.Interrupt(), 130) << again.out();

  // --fresh: a new phone, installed afresh.
  DevSession fresh("mygame", dir_, "--fresh");
  ASSERT_TRUE(fresh.WaitFor("tarn dev: the game runs")) << fresh.out();
  EXPECT_NE(fresh.out().find("installed on the phone"), std::string::npos) << fresh.out();
  EXPECT_TRUE(fresh.WaitFor("mygame: Main three")) << fresh.out();
  EXPECT_EQ(fresh.Interrupt(), 130) << fresh.out();
}

TEST_F(DevTest, AChangedGameKeyGetsTheNewApplicationAndRunsOn) {
  ASSERT_TRUE(made_);
  DevSession dev("mygame", dir_);
  ASSERT_TRUE(dev.WaitFor("tarn dev: the game runs")) << dev.out();
  ASSERT_TRUE(dev.WaitFor("watching mygame for changes")) << dev.out();
  std::string project = ReadFile(project_ / "tarn.json");
  project = std::regex_replace(project, std::regex(R"("gameKey": "[^"]*")"), R"("gameKey": "othergame")");
  WriteFile(project_ / "tarn.json", project);
  ASSERT_TRUE(dev.WaitFor("the phone gets the new application")) << dev.out();
  ASSERT_TRUE(dev.WaitFor("tarn dev: reloaded in ")) << dev.out();
  EXPECT_TRUE(dev.WaitFor("mygame: Welcome to mygame.", 2)) << dev.out();
  EXPECT_EQ(dev.out().find("the game ended"), std::string::npos) << dev.out();
  EXPECT_EQ(dev.Interrupt(), 130) << dev.out();
}

TEST_F(DevTest, AFolderWithoutAProjectIsRefused) {
  DevSession dev("nothing-here", dir_);
  ASSERT_TRUE(dev.started());
  ASSERT_TRUE(dev.WaitFor("no tarn.json in nothing-here")) << dev.out();
  EXPECT_EQ(dev.Wait(), 1) << dev.out();
}

}  // namespace
