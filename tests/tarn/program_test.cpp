// The tarn program itself, run as a user runs it: it boots on a fresh device
// and prints the start-up line, answers --help, refuses what it does not
// know, and does not report success on a device folder it cannot use. A boot
// that breaks fails here even when every library test passes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  bool exited = false;  // false: killed by a signal (or the time limit)
  int code = -1;        // the exit status when it exited
  std::string out, err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    // A run that aborts (a device folder it cannot make, today) leaves no
    // core file behind: the limit passes to the child.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    std::string pattern = (fs::temp_directory_path() / "tarn-program-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  ~ProgramTest() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Runs the program with args, its output captured, for at most a minute.
  Outcome Run(const std::vector<std::string>& args) {
    const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all{TARN_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Outcome outcome;
    const int spawned = posix_spawn(&pid, TARN_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << TARN_PROGRAM;
      return outcome;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "tarn did not finish within a minute";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    outcome.exited = WIFEXITED(status);
    outcome.code = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.out = ReadFile(out);
    outcome.err = ReadFile(err);
    return outcome;
  }

  fs::path dir_;
};

TEST_F(ProgramTest, ABootOnAFreshDeviceRunsItsFramesAndPrintsTheStartUpLineFirst) {
  const fs::path device = dir_ / "device";
  Outcome run = Run({"run", "--frames", "3", "--fast", "--device", device.string()});
  EXPECT_TRUE(run.exited && run.code == 0) << run.code << "\n" << run.err;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "Framework version is 190921") << run.out;
  EXPECT_TRUE(fs::is_directory(device / "files")) << "the device folder is laid out";
  // Without --device: a fresh temporary device, as `make demo` boots.
  Outcome temporary = Run({"run", "--frames", "3", "--fast"});
  EXPECT_TRUE(temporary.exited && temporary.code == 0) << temporary.code << "\n" << temporary.err;
  EXPECT_EQ(temporary.out.rfind("Framework version is 190921\n", 0), 0u) << temporary.out;
}

TEST_F(ProgramTest, HelpListsTheCommandsAndWhatIsNotKnownIsRefused) {
  Outcome help = Run({"--help"});
  EXPECT_TRUE(help.exited && help.code == 0) << help.err;
  for (const char* command : {"run", "lua-api"}) EXPECT_NE(help.out.find(command), std::string::npos) << command;
  Outcome runHelp = Run({"run", "--help"});
  EXPECT_TRUE(runHelp.exited && runHelp.code == 0) << runHelp.err;
  EXPECT_NE(runHelp.out.find("--frames"), std::string::npos) << runHelp.out;

  const std::vector<std::vector<std::string>> refused = {
      {},                                  // no command
      {"fly"},                             // no such command
      {"run", "--no-such-option"},         // no such option
      {"run", "--frames", "many"},         // not a number
  };
  for (const auto& args : refused) {
    Outcome r = Run(args);
    std::string shown;
    for (auto& a : args) shown += a + " ";
    EXPECT_TRUE(r.exited && r.code != 0) << "tarn " << shown;
    EXPECT_FALSE(r.err.empty()) << "tarn " << shown << ": says nothing on stderr";
  }
}

TEST_F(ProgramTest, ADeviceFolderThatCannotBeMadeIsNotASuccess) {
  const fs::path file = dir_ / "not-a-folder";
  std::ofstream(file) << "x";
  Outcome run = Run({"run", "--frames", "1", "--fast", "--device", (file / "device").string()});
  EXPECT_FALSE(run.exited && run.code == 0) << run.out;
  EXPECT_NE(run.err.find(file.string()), std::string::npos) << "stderr names the folder:\n" << run.err;
}

TEST_F(ProgramTest, TheApiReferenceIsWrittenWhereAskedOrTheFailureSaid) {
  const fs::path reference = dir_ / "lua-api.md";
  Outcome written = Run({"lua-api", "--output", reference.string()});
  EXPECT_TRUE(written.exited && written.code == 0) << written.err;
  EXPECT_EQ(ReadFile(reference), ReadFile(fs::path(TARN_SOURCE_DIR) / "docs" / "lua-api.md"));

  Outcome refused = Run({"lua-api", "--output", (dir_ / "missing" / "lua-api.md").string()});
  EXPECT_TRUE(refused.exited && refused.code != 0);
  EXPECT_NE(refused.err.find("cannot write"), std::string::npos) << refused.err;
}

}  // namespace
