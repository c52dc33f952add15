// The tarn program itself, run as a user runs it: the simulator boots a
// device through the launcher to the game's scripts against a server on
// loopback, says every failure on stderr with its exit code, answers dialogs
// that are typed ahead, stops on Ctrl-C, refuses what it cannot use, and
// the release tools' update reaches a device. A boot that breaks fails here
// even when every library test passes.
#include <gtest/gtest.h>

#include <httplib.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "TextFiles.h"
#include "ServeOnLoopback.h"
#include "TestArchives.h"

// Runs the built tarn program as a child process and judges it by its exit status, its stdout and
// stderr, and the files it leaves. Most tests lay out a device or project in a temporary folder,
// put a loopback configuration server beside it, run the program to its end and search the
// captured text. Output passes through two fixed files in that folder, so a test runs one captured
// program at a time and collects its result before starting the next. The terminal test uses a
// pseudo-terminal instead, and the release tests chain several runs over one device, so their
// order matters.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using tarn_test::ReadFile;

// The defaults stand for a program that could not be started. A real exit status lies in 0 to 255,
// so -1 cannot be mistaken for one.
struct Outcome {
  bool exited = false;  // false: killed by a signal (or the time limit)
  int code = -1;        // the exit status when it exited
  std::string out, err;
};

// The configuration service of the device's game: it answers the bodies
// given, in turn, the last one from then on; and serves a folder, when
// given one, as a release server does.
class ConfigServer {
 public:
  // Needs at least one answer, because the last one is found as size() - 1. The handler and the
  // folder are registered before ServeOnLoopback starts serving, so the first request already
  // finds both.
  explicit ConfigServer(std::vector<std::string> answers, const fs::path& folder = {}) : answers_(std::move(answers)) {
    server_.Post("/game/config", [this](const httplib::Request&, httplib::Response& res) {
      // The index is the count before this request, capped at the last answer. With two answers,
      // requests 0 and 1 get answers 0 and 1, and request 2 gets min(2, 1) = 1 again.
      const int n = requests_++;
      res.set_content(answers_[std::min<size_t>(static_cast<size_t>(n), answers_.size() - 1)], "application/json");
    });
    if (!folder.empty()) server_.set_mount_point("/", folder.string());
    // A connection is not held open for a possible next request, so an idle client does not delay
    // the stop in the destructor.
    server_.set_keep_alive_timeout(0);
    port_ = tarn_test::ServeOnLoopback(server_, thread_);
  }
  // Stopping comes first: it ends the serving loop the thread is in, and the join would otherwise
  // wait forever. The join is needed because destroying a std::thread that is still joinable
  // terminates the process.
  ~ConfigServer() {
    server_.stop();
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int requests() const { return requests_; }

 private:
  std::vector<std::string> answers_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  // Atomic because the server's threads count here while the test's thread reads the total.
  std::atomic<int> requests_{0};
};

// Code 1 lets the launch go on. Tests that want the failure dialog answer with code 2 instead.
constexpr const char* kAnswered = R"({"code":1,"data":{}})";

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    // A run that aborts leaves no core file behind: the limit passes to the child.
    rlimit noCore{0, 0};
    // Sets the soft and the hard limit together. An unprivileged process cannot raise a lowered
    // hard limit, so this holds for the later tests of this process too.
    setrlimit(RLIMIT_CORE, &noCore);
    // mkdtemp writes the chosen name over the X's, so it needs a writable string of its own and
    // not a temporary.
    std::string pattern = (fs::temp_directory_path() / "tarn-program-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  ~ProgramTest() override {
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Starts the program with args, its output going to files of dir_ and
  // its standard input read from stdinFd (or the file input).
  pid_t Start(const std::vector<std::string>& args, const fs::path& input = "/dev/null", int stdinFd = -1) {
    // These actions take effect in the child alone, before the program begins; the test's own
    // standard streams stay as they are. A stdinFd of 0 or more wins over input, which is then not
    // opened.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    // Each start truncates both files, so a second run in the same test does not see the first
    // one's text. It also means the earlier output is gone unless Finish has read it.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all{TARN_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers refer to the strings held in all, so all must not change or go away before
    // posix_spawn returns. The closing null marks the end of the list.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, with 0 for success, and the pid counts only in
    // that case.
    const int spawned = posix_spawn(&pid, TARN_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      // A non-fatal failure, since gtest's fatal ones cannot be used in a function that returns a
      // value. The -1 then makes Finish return the default Outcome without waiting.
      ADD_FAILURE() << "cannot start " << TARN_PROGRAM;
      return -1;
    }
    return pid;
  }

  // Waits for it, at most a minute.
  Outcome Finish(pid_t pid) {
    Outcome outcome;
    if (pid < 0) return outcome;
    // A run over the limit is recorded as a failure here, yet its output is still collected below,
    // so the caller's messages can show how far it got.
    const tarn_test::ChildExit exit = tarn_test::WaitOrKill(pid, std::chrono::minutes(1));
    if (exit.timedOut) ADD_FAILURE() << "tarn did not finish within a minute";
    const int status = exit.status;
    outcome.exited = WIFEXITED(status);
    // The status bits hold an exit code only after a normal exit; after a signal the code stays
    // -1.
    outcome.code = outcome.exited ? WEXITSTATUS(status) : -1;
    // Read once the process has ended, when nothing more of its output can be missing from the
    // files.
    outcome.out = ReadFile(dir_ / "stdout");
    outcome.err = ReadFile(dir_ / "stderr");
    return outcome;
  }

  // With the default /dev/null the program meets the end of its input at once, so a dialog has no
  // answer to expect unless an option supplies one.
  Outcome Run(const std::vector<std::string>& args, const fs::path& input = "/dev/null") {
    return Finish(Start(args, input));
  }

  // A device whose package holds a game with these files (named relative to
  // the package's pkg folder), English texts, a game key that asks no
  // hot-update server, and this configuration service.
  fs::path GameDevice(const tarn_test::ZipEntries& files, const std::string& configService) {
    const fs::path device = dir_ / "device";
    // Clears what an earlier run left, so a test that loops over several games gives each one a
    // fresh device. A device that must keep its state between runs cannot be made again through
    // this.
    fs::remove_all(device);
    tarn_test::ZipEntries entries = {
        {"assets/gameconfig.json", R"({"sdkUrl":")" + configService + R"(","gameKey":"game"})"},
        {"assets/pkg/appinfo.json", R"({"appVersion":"1.0","curLanguage":2})"}};
    // "Lua/Main.lua" becomes "assets/pkg/Lua/Main.lua" in the archive.
    for (const auto& [name, bytes] : files) entries.push_back({"assets/pkg/" + name, bytes});
    tarn_test::WriteZip((device / "base.apk").string(), entries);
    return device;
  }

  fs::path dir_;
};

// Checks both fields, so that a run ended by a signal does not pass for one that exited.
bool Exited(const Outcome& run, int code) { return run.exited && run.code == code; }

TEST_F(ProgramTest, AFreshDeviceBootsPrintsTheStartUpLineFirstAndEndsAtTheFailureNothingCanAnswer) {
  const fs::path device = dir_ / "device";
  // A fresh device has no game and no server: the configuration exchange
  // fails, and with no input to come nothing can retry it.
  Outcome run = Run({"run", "--fast", "--device", device.string()});
  EXPECT_TRUE(Exited(run, 1)) << run.code << "\n" << run.err;
  // The text up to the first newline must be exactly this line, so anything printed before it
  // fails the test.
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "Framework version is 190921") << run.out;
  EXPECT_NE(run.out.find("== WndUpdateTip =="), std::string::npos) << "the dialog was drawn:\n" << run.out;
  EXPECT_NE(run.err.find("tarn run: nothing can answer the dialog"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_directory(device / "files")) << "the device folder is laid out";
  // Without --device (nor --server, --project, --ui-package) it is the demo:
  // tests/release/demo_test.cpp.
}

TEST_F(ProgramTest, TheGamesLaunchEndsTheRunAndAFailedOneIsSaidWithItsTraceback) {
  ConfigServer config({kAnswered});
  struct Case {
    tarn_test::ZipEntries files;
    int code;
    std::vector<std::string> err;  // found on stderr
  };
  // The cases follow the launch's stages: a script that runs, one that does not compile, one whose
  // Main raises, one that defines no Main, and no script at all. Each failure must exit with 1 and
  // say its own reason.
  const Case cases[] = {
      {{{"Lua/Main.lua", "function Main() end function LaunchOk() TarnCore.LogUtil.Log('launched!') end"}}, 0, {}},
      {{{"Lua/Main.lua", "function Main("}}, 1, {"Main.lua", "the game's launch failed"}},
      {{{"Lua/Main.lua", "function Main() error('no luck here') end"}}, 1, {"no luck here", "stack traceback"}},
      {{{"Lua/Main.lua", "x = 1"}}, 1, {"no global function Main"}},
      {{}, 1, {"cannot open Lua/Main.lua"}},
  };
  for (const Case& c : cases) {
    // A failed check names the case by its script source. The case without files has no first
    // entry to show, hence the separate text.
    SCOPED_TRACE(c.files.empty() ? "no Main.lua" : c.files[0].second);
    const fs::path device = GameDevice(c.files, config.Url());
    Outcome run = Run({"run", "--fast", "--device", device.string()});
    EXPECT_TRUE(Exited(run, c.code)) << run.code << "\n" << run.err;
    for (const auto& text : c.err) EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
    if (c.code == 0) {
      EXPECT_NE(run.out.find("(the game launched)"), std::string::npos) << run.out;
    }
  }
}

TEST_F(ProgramTest, ErrorsAndWarningsGoToStderrAndTheRestToStdout) {
  ConfigServer config({kAnswered});
  // The handler raises an error in the frames it runs in, while Main itself succeeds. The run is
  // therefore expected to exit with 0 even though the error is reported.
  const fs::path device = GameDevice({{"Lua/Main.lua", R"(
function Main()
  TarnCore.LogUtil.Log("a plain line")
  TarnCore.LogUtil.LogWarning("a careful line")
  FrameEvents.AddUpdate(function() error("trouble in a frame") end)
end)"}}, config.Url());
  // The shipped log stays off: only what reaches the frame loop is said.
  // (The first scene takes frames to load: the handler fails in several.)
  Outcome quiet = Run({"run", "--fast", "--device", device.string()});
  EXPECT_TRUE(Exited(quiet, 0)) << quiet.err;
  EXPECT_NE(quiet.err.find("trouble in a frame"), std::string::npos) << quiet.err;
  EXPECT_NE(quiet.err.find("stack traceback"), std::string::npos) << quiet.err;
  EXPECT_EQ(quiet.out.find("a plain line"), std::string::npos);
  EXPECT_EQ(quiet.err.find("a careful line"), std::string::npos);
  // With the log on, each line goes where its kind belongs.
  Outcome logged = Run({"run", "--fast", "--engine-log", "--device", device.string()});
  EXPECT_TRUE(Exited(logged, 0)) << logged.err;
  EXPECT_NE(logged.out.find("a plain line"), std::string::npos) << logged.out;
  EXPECT_NE(logged.err.find("a careful line"), std::string::npos) << logged.err;
  // The absence checks matter as much as the finds: a line written to both streams would pass the
  // two checks above.
  EXPECT_EQ(logged.out.find("a careful line"), std::string::npos);
  EXPECT_EQ(logged.out.find("trouble in a frame"), std::string::npos);
}

TEST_F(ProgramTest, AnAnswerTypedBeforeTheDialogShowsIsKeptForIt) {
  // The first answer fails: the dialog's retry, typed ahead, asks again.
  ConfigServer config({R"({"code":2,"data":{}})", kAnswered});
  const fs::path device = GameDevice({{"Lua/Main.lua", "function Main() end"}}, config.Url());
  const fs::path typed = dir_ / "typed";
  // The temporary stream is closed at the end of this statement, so the line is in the file before
  // the program opens it.
  std::ofstream(typed) << "Retry\n";
  Outcome run = Run({"run", "--fast", "--device", device.string()}, typed);
  EXPECT_TRUE(Exited(run, 0)) << run.err << run.out;
  EXPECT_NE(run.out.find("The server answered with error 2"), std::string::npos) << run.out;
  // One request failed with code 2, and the typed Retry made the second, which got the good
  // answer. A lost answer would leave the count at 1.
  EXPECT_EQ(config.requests(), 2);
}

TEST_F(ProgramTest, AutoConfirmRetriesAFailureThatKeepsComingBackThreeTimesThenGivesUp) {
  ConfigServer config({R"({"code":2,"data":{}})"});
  const fs::path device = GameDevice({{"Lua/Main.lua", "function Main() end"}}, config.Url());
  Outcome run = Run({"run", "--fast", "--auto-confirm", "--answer-delay", "0", "--device", device.string()});
  EXPECT_TRUE(Exited(run, 1)) << run.err;
  EXPECT_NE(run.err.find("nothing can answer the dialog \"The server answered with error 2\""), std::string::npos)
      << run.err;
  // The first request plus three retries. The single answer repeats, so each of the four fails the
  // same way.
  EXPECT_EQ(config.requests(), 4);
}

TEST_F(ProgramTest, CtrlCEndsARunThatWaitsWith130) {
  int input[2];
  ASSERT_EQ(pipe(input), 0);  // kept open: a person may still type
  // The test holds the pipe's write end and writes nothing, so the program's read waits instead of
  // meeting the end of input. At the end of input it would give up with 1, as a fresh device does,
  // before the signal came.
  pid_t pid = Start({"run", "--device", (dir_ / "device").string()}, "", input[0]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits until the dialog has been drawn, so that the signal meets a run that is waiting for an
  // answer. After 30 seconds it is sent regardless, so a run that shows no dialog is still brought
  // to an end.
  while (ReadFile(dir_ / "stdout").find("WndUpdateTip") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(pid, SIGINT);
  Outcome run = Finish(pid);
  // Both ends stay open until the program has finished; closing them earlier could end its input.
  close(input[0]);
  close(input[1]);
  EXPECT_TRUE(Exited(run, 130)) << run.code << "\n" << run.err;
}

TEST_F(ProgramTest, OnATerminalTheScreenIsRedrawnInPlaceAndTheLastOneStaysAtExit) {
  const std::string device = (dir_ / "device").string();
  int terminal = -1;
  // The child gets the pseudo-terminal as its stdin, stdout and stderr, so the program sees a
  // terminal and both output streams arrive mixed in screen.
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A person at a terminal: the failure's dialog waits for them.
    execl(TARN_PROGRAM, TARN_PROGRAM, "run", "--frames", "90", "--device", device.c_str(), nullptr);
    // Reached when execl fails. _exit leaves without running the exit handlers and buffers copied
    // from the test process.
    _exit(127);
  }
  std::string screen;
  char buffer[4096];
  // Reads while the program runs, because a terminal buffers little and a full one would block the
  // writer. On Linux the read fails once the child's side is closed, so an error ends the loop
  // just as zero does.
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) screen.append(buffer, static_cast<size_t>(n));
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
  // The picture is redrawn in place (the cursor goes up, the rest is
  // cleared), and what was drawn last is what the terminal keeps.
  const size_t erased = screen.rfind("\x1b[J");
  ASSERT_NE(erased, std::string::npos) << screen;
  const std::string last = screen.substr(erased);
  EXPECT_NE(last.find("== WndUpdateTip =="), std::string::npos) << last;
  EXPECT_NE(last.find("(Btn_Sure)"), std::string::npos) << last;
}

TEST_F(ProgramTest, HelpListsTheCommandsAndWhatCannotBeUsedIsRefused) {
  Outcome help = Run({"--help"});
  EXPECT_TRUE(Exited(help, 0)) << help.err;
  for (const char* command : {"run", "lua-api", "pack", "serve"})
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
  Outcome runHelp = Run({"run", "--help"});
  EXPECT_TRUE(Exited(runHelp, 0)) << runHelp.err;
  for (const char* option : {"--frames", "--server", "--auto-confirm"})
    EXPECT_NE(runHelp.out.find(option), std::string::npos) << option;
  Outcome packHelp = Run({"pack", "--help"});
  EXPECT_TRUE(Exited(packHelp, 0)) << packHelp.err;
  for (const char* option : {"--sign", "--patch-from", "--replace"})
    EXPECT_NE(packHelp.out.find(option), std::string::npos) << option;

  struct Case {
    std::vector<std::string> args;
    const char* said;  // on stderr
  };
  // A refused command line exits with 2, apart from the 1 of a run that began and failed. The
  // values include ones a plain number parser may let through: 99999999999 is beyond a 32-bit int,
  // and "inf" and "nan" are valid floating-point texts.
  const Case refused[] = {
      {{}, "A subcommand is required"},
      {{"fly"}, "unknown command \"fly\""},
      {{"run", "--no-such-option"}, "--no-such-option"},
      {{"run", "--frames", "many"}, "--frames"},
      {{"run", "--frames", "0"}, "--frames"},
      {{"run", "--frames", "-3"}, "--frames"},
      {{"run", "--frames", "99999999999"}, "--frames"},
      {{"run", "--answer-delay", "-1"}, "--answer-delay"},
      {{"run", "--answer-delay", "inf"}, "--answer-delay"},
      {{"run", "--answer-delay", "nan"}, "--answer-delay"},
      {{"run", "--ui-window", "SampleWindow"}, "--ui-package"},
      {{"run", "--server", "ftp://127.0.0.1"}, "--server"},
      {{"pack", "game", "--out", "out", "--patch-from", "-1"}, "--patch-from"},
      {{"pack", "game", "--out", "out", "--patch-from", "some"}, "--patch-from"},
  };
  for (const Case& c : refused) {
    std::string shown;
    for (auto& a : c.args) shown += a + " ";
    Outcome r = Run(c.args);
    EXPECT_TRUE(Exited(r, 2)) << "tarn " << shown << ": " << r.code;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << "tarn " << shown << ":\n" << r.err;
  }
}

TEST_F(ProgramTest, ADeviceFolderThatCannotBeUsedIsSaidAndExitsTwo) {
  const fs::path file = dir_ / "not-a-folder";
  std::ofstream(file) << "x";
  // Each pair is the device folder asked for and the path stderr must contain. In the last two the
  // second is a leading part of the first, so a message with the full device path passes as well.
  const std::pair<fs::path, fs::path> cases[] = {
      {file, file},                                   // a file
      {file / "device", file},                        // under a file
      {dir_ / "missing" / "device", dir_ / "missing"},  // under a missing folder
  };
  for (const auto& [device, named] : cases) {
    Outcome run = Run({"run", "--frames", "1", "--fast", "--device", device.string()});
    EXPECT_TRUE(Exited(run, 2)) << device << ": " << run.code << "\n" << run.err;
    EXPECT_NE(run.err.find(named.string()), std::string::npos) << "stderr names the folder:\n" << run.err;
  }
}

TEST_F(ProgramTest, AUiPackageOrWindowThatIsNotThereFailsTheRun) {
  const fs::path sample = fs::path(TARN_SOURCE_DIR) / "src/platform/uitk/sample/Sample";
  // The sample package loads with these same options, which shows that the two failures below come
  // from the missing name and not from the way of running.
  Outcome shown = Run({"run", "--fast", "--frames", "3", "--ui-package", sample.string()});
  EXPECT_TRUE(Exited(shown, 0)) << shown.err;
  EXPECT_NE(shown.out.find("== SampleWindow =="), std::string::npos) << shown.out;
  Outcome missing = Run({"run", "--fast", "--frames", "3", "--ui-package", (dir_ / "NoSuchPackage").string()});
  EXPECT_TRUE(Exited(missing, 1)) << missing.err;
  EXPECT_NE(missing.err.find("could not be loaded"), std::string::npos) << missing.err;
  Outcome window = Run({"run", "--fast", "--frames", "3", "--ui-package", sample.string(), "--ui-window", "Nope"});
  EXPECT_TRUE(Exited(window, 1)) << window.err;
  EXPECT_NE(window.err.find("has no window \"Nope\""), std::string::npos) << window.err;
}

TEST_F(ProgramTest, APackedGameUpdatesFromItsServedReleaseAndLaunches) {
  const fs::path project = dir_ / "game", out = dir_ / "out", device = dir_ / "device";
  ASSERT_TRUE(Exited(Run({"new", project.string()}), 0));  // its game key asks for updates
  ASSERT_TRUE(Exited(Run({"pack", project.string(), "--out", out.string()}), 0));
  fs::create_directories(device);
  // The device receives the application of the first pack alone. The changed text can reach it
  // through the update and no other way.
  fs::copy_file(out / "base.apk", device / "base.apk");
  std::ofstream(project / "res/Text/Welcome.txt") << "Welcome to the second release.\n";
  ASSERT_TRUE(Exited(Run({"pack", project.string(), "--out", out.string(), "--version", "2"}), 0));

  // The answer's text is read here, once, so the server has to be made after the pack whose
  // release it should announce.
  ConfigServer server({ReadFile(out / "config-answer.json")}, out);
  Outcome run = Run({"run", "--fast", "--auto-confirm", "--engine-log", "--server", server.Url(), "--device",
                     device.string()});
  EXPECT_TRUE(Exited(run, 0)) << run.err;
  EXPECT_NE(run.out.find("game: Welcome to the second release."), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("game: LaunchOk"), std::string::npos) << run.out;
  // The device holds the release's version and the file that changed.
  auto totalHash = [](const std::string& record) {
    // The searched text, "assetTotalHash":" with its quotes, is 18 characters long, and the 64
    // after it are the hash. A record without it gives an empty string.
    const size_t at = record.find("\"assetTotalHash\":\"");
    return at == std::string::npos ? std::string() : record.substr(at, 18 + 64);
  };
  const fs::path release = out / "hot_update/110_110_1_1_2";
  // Without this check, two records that both lack the hash would compare equal below.
  EXPECT_NE(totalHash(ReadFile(release / "appinfo.json")), "");
  EXPECT_EQ(totalHash(ReadFile(device / "files/QZ/update/appinfo.json")), totalHash(ReadFile(release / "appinfo.json")));
  // The text files of res/Text are packed into res/text.abx, so equal bytes show that the changed
  // archive itself arrived.
  EXPECT_EQ(ReadFile(device / "files/QZ/update/res/text.abx"), ReadFile(release / "res/text.abx"));
}

// tarn pack writes patches from the earlier release in its output folder,
// and none with --patch-from 0.
TEST_F(ProgramTest, PackWritesPatchesFromEarlierReleasesUnlessToldNone) {
  const fs::path project = dir_ / "game", out = dir_ / "out";
  ASSERT_TRUE(Exited(Run({"new", project.string()}), 0));
  std::string story;
  // The two releases differ by one line at the end of 500, so most of the story is common to both.
  for (int i = 0; i < 500; ++i) story += "Line " + std::to_string(i) + " of the story.\n";
  std::ofstream(project / "res/Text/Story.txt") << story;
  ASSERT_TRUE(Exited(Run({"pack", project.string(), "--out", out.string()}), 0));
  std::ofstream(project / "res/Text/Story.txt") << story << "The end.\n";
  const fs::path list = out / "hot_update/110_110_1_1_2/patchinfo.bin";
  // "0" goes first, so the absence of patches is checked before a pack has written some. The list
  // left by the pass with "3" is what the check after the loop reads.
  for (const char* patchFrom : {"0", "3"}) {
    SCOPED_TRACE(patchFrom);
    Outcome packed = Run({"pack", project.string(), "--out", out.string(), "--version", "2", "--patch-from", patchFrom});
    ASSERT_TRUE(Exited(packed, 0)) << packed.err;
    EXPECT_EQ(fs::exists(list), std::string(patchFrom) != "0");
    EXPECT_EQ(fs::exists(out / "hot_update/110_110_1_1_2/patches"), std::string(patchFrom) != "0");
  }
  EXPECT_NE(ReadFile(list).find("res/text.abx"), std::string::npos);
}

TEST_F(ProgramTest, AReleaseThatCannotLaunchIsRolledBackAndTheRunEndsWithThree) {
  const fs::path project = dir_ / "game", out = dir_ / "out", device = dir_ / "device";
  ASSERT_TRUE(Exited(Run({"new", project.string()}), 0));  // a key that checks for updates
  ASSERT_TRUE(Exited(Run({"pack", project.string(), "--out", out.string()}), 0));
  fs::create_directories(device);
  fs::copy_file(out / "base.apk", device / "base.apk");
  // The script as it was made. Each publish writes it anew with its own addition, so the fault of
  // one version does not carry over into the next.
  const std::string main = ReadFile(project / "Lua/Main.lua");
  auto publish = [&](const std::string& version, const std::string& welcome, const std::string& extra) {
    std::ofstream(project / "res/Text/Welcome.txt") << welcome << "\n";
    // In Lua a later definition of a global function replaces the earlier one, so an appended
    // LaunchOk or Main takes the place of the project's own.
    std::ofstream(project / "Lua/Main.lua") << main << extra;
    EXPECT_TRUE(Exited(Run({"pack", project.string(), "--out", out.string(), "--version", version}), 0));
    auto record = ReadFile(out / ("hot_update/110_110_1_1_" + version) / "appinfo.json");
    const size_t at = record.find("\"assetTotalHash\":\"");
    // Skips the 18 characters of the key and takes the first 12 of the hash, the short form in
    // which the program's messages name a release.
    return at == std::string::npos ? std::string() : record.substr(at + 18, 12);
  };
  auto run = [&](const std::vector<std::string>& more = {}) {
    // A new server for each run picks up the answer of the latest pack. It lives until Run has
    // returned, so it serves for the whole run.
    ConfigServer server({ReadFile(out / "config-answer.json")}, out);
    std::vector<std::string> args = {"run", "--fast", "--auto-confirm", "--engine-log", "--server", server.Url(),
                                     "--device", device.string()};
    args.insert(args.end(), more.begin(), more.end());
    return Run(args);
  };
  const std::string two = publish("2", "The second release.", "");
  Outcome good = run();
  // Version 2 has to launch properly once, since it is the release the later rollbacks return to.
  // Going on without it would make the checks below meaningless.
  ASSERT_TRUE(Exited(good, 0)) << good.err;

  // Version 3 takes the process down in LaunchOk: two starts die, the
  // third goes back to version 2.
  const std::string three = publish("3", "The third release.", "\nfunction LaunchOk() os.exit(9) end\n");
  for (int start = 0; start < 2; ++start) {
    Outcome died = run();
    // os.exit ends the process normally with a status, so exited is true. The code must differ
    // from 0, a good launch, and from 3, a rollback, which is due at the third start and not
    // before.
    EXPECT_TRUE(died.exited && died.code != 0 && died.code != 3) << died.code << died.err;
    EXPECT_NE(died.out.find("game: The third release."), std::string::npos) << died.out;
  }
  Outcome back = run({"--project", project.string()});  // the device keeps its application; a summary
  EXPECT_TRUE(Exited(back, 3)) << back.code << back.err;
  EXPECT_NE(back.err.find("tarn run: rolled back from " + three + " to " + two +
                          ": the game stopped twice before \"LaunchOk\" ran"),
            std::string::npos)
      << back.err;
  EXPECT_NE(back.out.find("game: The second release."), std::string::npos) << back.out;
  EXPECT_EQ(back.out.find("game: The third release."), std::string::npos) << back.out;
  EXPECT_NE(back.out.find("  rollback: from " + three + " to " + two), std::string::npos) << back.out;

  // The server still offers it: a warning, and version 2 launches with 0.
  Outcome skipped = run();
  EXPECT_TRUE(Exited(skipped, 0)) << skipped.code << skipped.err;
  EXPECT_NE(skipped.err.find("tarn run: warning: the server offers " + three), std::string::npos) << skipped.err;
  EXPECT_NE(skipped.out.find("game: The second release."), std::string::npos) << skipped.out;

  // Version 4 raises in Main: rolled back in the same run.
  const std::string four = publish("4", "The fourth release.", "\nfunction Main() error('four is broken') end\n");
  // An error in Main leaves the process alive, so unlike version 3 it takes a single run: the
  // fourth release fails, and the second one launches after it.
  Outcome raised = run();
  EXPECT_TRUE(Exited(raised, 3)) << raised.code << raised.err;
  EXPECT_NE(raised.err.find("tarn run: rolled back from " + four + " to " + two + ": "), std::string::npos) << raised.err;
  EXPECT_NE(raised.err.find("four is broken"), std::string::npos) << raised.err;
  EXPECT_NE(raised.out.find("game: The second release."), std::string::npos) << raised.out;

  // A fixed release is taken.
  publish("5", "The fifth release.", "");
  Outcome fixed = run();
  EXPECT_TRUE(Exited(fixed, 0)) << fixed.code << fixed.err;
  EXPECT_NE(fixed.out.find("game: The fifth release."), std::string::npos) << fixed.out;
  // A device that has rolled back twice must still accept a newer release, with no word of a
  // rollback.
  EXPECT_EQ(fixed.err.find("rolled back"), std::string::npos) << fixed.err;
}

TEST_F(ProgramTest, AGameKeyThatAsksForNoUpdateIsSaidAndTheSummaryDoesNotClaimTheCurrentRelease) {
  const fs::path project = dir_ / "game", out = dir_ / "out";
  ASSERT_TRUE(Exited(Run({"new", project.string()}), 0));
  std::string tarnJson = ReadFile(project / "tarn.json");
  const std::size_t key = tarnJson.find("\"110_110_1_1\"");
  ASSERT_NE(key, std::string::npos) << tarnJson;
  // The quoted key is 13 characters long, 11 for the key and 2 for its quotes, and all of them are
  // replaced. The quotes in the search keep it from matching a longer key that contains this one.
  tarnJson.replace(key, 13, "\"game\"");  // a key that asks for no update
  std::ofstream(project / "tarn.json") << tarnJson;
  ASSERT_TRUE(Exited(Run({"pack", project.string(), "--out", out.string(), "--version", "2"}), 0));
  ConfigServer server({ReadFile(out / "config-answer.json")}, out);
  Outcome run = Run({"run", "--fast", "--auto-confirm", "--project", project.string(), "--server", server.Url(),
                     "--device", (dir_ / "device").string()});
  EXPECT_TRUE(Exited(run, 0)) << run.err;
  EXPECT_NE(run.err.find("the game key \"game\" asks for no update check"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("update: not checked"), std::string::npos) << run.out;
  // Nothing was compared with the server, although version 2 is on offer there, so the summary may
  // not say the phone is up to date.
  EXPECT_EQ(run.out.find("the phone had the current release"), std::string::npos) << run.out;
}

TEST_F(ProgramTest, TheApiReferenceIsWrittenWhereAskedOrTheFailureSaid) {
  const fs::path reference = dir_ / "lua-api.md";
  Outcome written = Run({"lua-api", "--output", reference.string()});
  EXPECT_TRUE(Exited(written, 0)) << written.err;
  // The generated text must equal the file kept in the source tree, so a change to the Lua
  // interface that alters the reference needs docs/lua-api.md written again.
  EXPECT_EQ(ReadFile(reference), ReadFile(fs::path(TARN_SOURCE_DIR) / "docs" / "lua-api.md"));

  // The parent folder does not exist, so the file cannot be created. The check asks for a failing
  // exit and the message, without fixing the code.
  Outcome refused = Run({"lua-api", "--output", (dir_ / "missing" / "lua-api.md").string()});
  EXPECT_TRUE(refused.exited && refused.code != 0);
  EXPECT_NE(refused.err.find("cannot write"), std::string::npos) << refused.err;
}

}  // namespace
