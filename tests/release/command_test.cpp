// The tarn program's release commands, run as a user runs them: a new
// project packs and boots on a simulated device, problems come out on
// stderr with an exit code, and the server starts, serves and stops.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <chrono>
#include <regex>
#include <thread>

#include <httplib.h>

#include "ReleaseTestSupport.h"
#include "release/DevServer.h"

// The serve test hands this to posix_spawn so that the child runs with the test's own environment.
// POSIX leaves the declaration to the program that uses it.
extern char** environ;

namespace {

using namespace tarn_test;

// The steps build on each other in one temporary folder: new makes the project, pack fills out,
// and run starts from a copy of the package while a DevServer in this process serves the same out.
// The repeated pack and new at the end rely on what the first ones left behind.
TEST(TarnCommand, ANewProjectPacksAndItsScriptRunsOnADevice) {
  TempDir dir;
  const fs::path project = dir / "hello", out = dir / "out", device = dir / "device";
  auto made = RunTarn({"new", project.string()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // Its next steps include the run, and its game key checks for updates.
  EXPECT_NE(made.out.find("tarn run --project " + project.string() + " --server http://127.0.0.1:8080"),
            std::string::npos)
      << made.out;
  // The key decides two later checks: pack must not warn about it, and it is the first part of the
  // release folder's name.
  EXPECT_NE(ReadFile(project / "tarn.json").find("\"gameKey\": \"110_110_1_1\""), std::string::npos);
  auto packed = RunTarn({"pack", project.string(), "--out", out.string()});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  EXPECT_EQ(packed.err.find("asks for no update check"), std::string::npos) << packed.err;
  // The two files of the project and the framework's update screens and texts.
  EXPECT_NE(packed.out.find("packed 4 files"), std::string::npos) << packed.out;
  // The folder is the game key, an underscore and the version, so key 110_110_1_1 at version 1
  // gives 110_110_1_1_1.
  EXPECT_TRUE(fs::exists(out / "hot_update/110_110_1_1_1/appinfo.json"));

  // Installed from the package, the game starts through the launcher
  // against the served release.
  fs::create_directories(device);
  // The run below is given no --project, so the package has to be in the device folder before it
  // starts.
  fs::copy_file(out / "base.apk", device / "base.apk");
  TarnRelease::ServeOptions serve;
  serve.root = out;
  // Port 0 lets the system pick a free port, so a port already in use cannot fail the test. The
  // real number comes from server.port() once the server exists.
  serve.port = 0;
  TarnRelease::DevServer server(serve);
  auto run = RunTarn({"run", "--device", device.string(), "--server", "http://127.0.0.1:" + std::to_string(server.port()),
                      "--fast", "--engine-log"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("hello: Main"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("hello: Welcome to hello."), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("hello: LaunchOk"), std::string::npos) << run.out;
  server.Stop();

  // A second pack finds everything current.
  auto again = RunTarn({"pack", project.string(), "--out", out.string()});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("already current, nothing written"), std::string::npos) << again.out;

  // The folder now holds a project, so a second new has to refuse it with exit code 1.
  auto twice = RunTarn({"new", project.string()});
  EXPECT_EQ(twice.exitCode, 1);
  EXPECT_NE(twice.err.find("exists and is not an empty folder"), std::string::npos) << twice.err;
}

// A key the start-up checks no updates for is said once, and the pack goes on.
TEST(TarnCommand, AGameKeyThatAsksForNoUpdateCheckIsWarnedOnce) {
  TempDir dir;
  const fs::path project = dir / "game";
  ASSERT_EQ(RunTarn({"new", project.string()}).exitCode, 0);
  std::string json = ReadFile(project / "tarn.json");
  // 11 is the length of 110_110_1_1, so exactly the key is swapped and the quotes around it stay.
  // If the key were not in the file, find would give npos and replace would throw, which fails the
  // test.
  json.replace(json.find("110_110_1_1"), 11, "mygame");
  WriteFile(project / "tarn.json", json);
  for (int pack = 0; pack < 2; ++pack) {  // the second finds everything current, and says it again
    auto packed = RunTarn({"pack", project.string(), "--out", (dir / "out").string()});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    const std::string warning = "warning: tarn.json's \"gameKey\" \"mygame\" asks for no update check";
    // The second search starts one character past the first hit, so it finds only a repeat. If the
    // first search fails, at + 1 wraps round to 0 and the second finds nothing either, leaving one
    // clear failure.
    const std::size_t at = packed.err.find(warning);
    EXPECT_NE(at, std::string::npos) << packed.err;
    EXPECT_EQ(packed.err.find(warning, at + 1), std::string::npos) << packed.err;
  }
}

// Scripts can tell the failures apart by exit code: 1 when the project is at fault, 2 when the
// output cannot be written. For a missing option the test asks only for a code other than 0 and a
// message naming it.
TEST(TarnCommand, AProjectWithErrorsExitsOneAndAnOutputThatCannotBeWrittenTwo) {
  TempDir dir;
  const fs::path project = dir / "game";
  ASSERT_EQ(RunTarn({"new", project.string()}).exitCode, 0);
  // Two unrelated faults go in together, so the pack must carry on past the first to reach its
  // count of 2 errors. The JSON file is a single brace, so its error stands at column 2, just
  // after it.
  WriteFile(project / "Lua/Main.lua", "function Main(");
  WriteFile(project / "res/Text/Bad.json", "{");
  auto bad = RunTarn({"pack", project.string(), "--out", (dir / "out").string()});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("error: Lua/Main.lua:1: does not compile: "), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("error: res/Text/Bad.json:1:2: is not valid JSON: "), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("2 errors"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(dir / "out"));

  // Both faults are repaired first, so that the output path is the only thing left that can fail.
  WriteFile(project / "Lua/Main.lua", "function Main() end");
  fs::remove(project / "res/Text/Bad.json");
  WriteFile(dir / "file", "a file where the output folder should go");
  auto blocked = RunTarn({"pack", project.string(), "--out", (dir / "file").string()});
  EXPECT_EQ(blocked.exitCode, 2) << blocked.err;
  EXPECT_NE(blocked.err.find("could not be written"), std::string::npos) << blocked.err;

  auto usage = RunTarn({"pack", project.string()});
  EXPECT_NE(usage.exitCode, 0);
  EXPECT_NE(usage.err.find("--out"), std::string::npos) << usage.err;
}

TEST(TarnCommand, OtherContentUnderAPublishedVersionExitsOneUnlessReplaced) {
  TempDir dir;
  const fs::path project = dir / "game", out = dir / "out";
  ASSERT_EQ(RunTarn({"new", project.string()}).exitCode, 0);
  ASSERT_EQ(RunTarn({"pack", project.string(), "--out", out.string()}).exitCode, 0);
  // Read before the script changes, so the comparison after the refused pack proves that the
  // published file was left alone.
  const std::string published = ReadFile(out / "hot_update/110_110_1_1_1/Lua/Main.lua");
  WriteFile(project / "Lua/Main.lua", "function Main() print('changed') end\n");
  auto refused = RunTarn({"pack", project.string(), "--out", out.string()});
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_NE(refused.err.find("error: hot_update/110_110_1_1_1: version \"1\" exists with other content"), std::string::npos)
      << refused.err;
  // The message offers the way out: the published version is 1, so it suggests 2.
  EXPECT_NE(refused.err.find("--version 2"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("nothing was written"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFile(out / "hot_update/110_110_1_1_1/Lua/Main.lua"), published);

  auto replaced = RunTarn({"pack", project.string(), "--out", out.string(), "--replace"});
  EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
  // Scripts are published byte for byte, so the release's copy can be compared directly with the
  // project's.
  EXPECT_EQ(ReadFile(out / "hot_update/110_110_1_1_1/Lua/Main.lua"), ReadFile(project / "Lua/Main.lua"));
}

// The serve command runs until a signal stops it, so it is spawned as a child process here instead
// of through RunTarn, which returns an exit code and so needs a program that ends.
TEST(TarnCommand, ServeServesTheReleaseUntilItIsStopped) {
  TempDir dir;
  const fs::path project = dir / "game", out = dir / "out";
  ASSERT_EQ(RunTarn({"new", project.string()}).exitCode, 0);
  ASSERT_EQ(RunTarn({"pack", project.string(), "--out", out.string()}).exitCode, 0);

  const std::string log = (dir / "serve.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 is the child's standard output. It goes to a file that the test can read while
  // the server is still running.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> args = {TARN_BINARY, "serve", out.string(), "--port", "0"};
  // The pointers lead into the strings of args, so args must stay unchanged until the spawn. The
  // list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, TARN_BINARY, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  int port = 0;
  // The space after the digits matters: the log may be read while a line is half written, and
  // without it a port cut short could be taken for the whole number.
  const std::regex listening(R"(on http://127\.0\.0\.1:(\d+) )");
  // Waits at most about five seconds, 500 tries 10 ms apart, and stops as soon as a port is found.
  for (int i = 0; i < 500 && port == 0; ++i) {
    std::smatch m;
    const std::string text = ReadFile(log);
    if (std::regex_search(text, m, listening)) port = std::stoi(m[1]);
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(port, 0) << ReadFile(log);
  httplib::Client client("127.0.0.1", port);
  auto res = client.Get("/hot_update/110_110_1_1_1/Lua/Main.lua");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, ReadFile(project / "Lua/Main.lua"));
  auto config = client.Post("/game/config", "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(config);
  // Searching backwards from position 0 can match only at the very start, so this checks how the
  // answer begins.
  EXPECT_EQ(config->body.rfind(R"({"code":1,"data":{"hot_version":"1",)", 0), 0u) << config->body;
  EXPECT_NE(config->body.find(R"("game_server":"127.0.0.1:)"), std::string::npos) << config->body;

  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The server has to catch SIGTERM and return normally. A process killed by the signal would make
  // WIFEXITED false, and its exit status would mean nothing.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Read again after waitpid, when the child has ended and can add nothing more to the log.
  EXPECT_NE(ReadFile(log).find("GET /hot_update/110_110_1_1_1/Lua/Main.lua 200 "), std::string::npos) << ReadFile(log);
}

}  // namespace
