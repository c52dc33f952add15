// A game whose frame handler raises every frame, run by tarn run: the error
// is printed once, whole, starting with its "file:line:", then counted; the
// summary lists it, and the run exits 1 because it came after the launch.
#include <gtest/gtest.h>

#include <httplib.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "ServeOnLoopback.h"

#include "TextFiles.h"

namespace {

namespace fs = std::filesystem;
using tarn_test::ReadFile;
using tarn_test::Count;

class RunErrorsTest : public ::testing::Test {
 protected:
  RunErrorsTest() {
    std::string pattern = (fs::temp_directory_path() / "tarn-run-errors-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    server_.Post("/game/config", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"code":1,"data":{}})", "application/json");
    });
    server_.set_keep_alive_timeout(0);
    port_ = tarn_test::ServeOnLoopback(server_, thread_);
  }
  ~RunErrorsTest() override {
    server_.stop();
    thread_.join();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  struct Result {
    int code = -1;
    std::string out, err;
  };

  // A new project whose Main.lua ends with script, run for a while.
  Result RunGameEndingWith(const std::string& script) {
    const fs::path project = dir_ / "game";
    fs::remove_all(project);
    const std::string make = std::string(TARN_PROGRAM) + " new " + project.string() + " >/dev/null";
    if (std::system(make.c_str()) != 0) return {};
    // The run has a configuration answer but no releases to offer: a key that
    // asks for no update check keeps it to the game.
    tarn_test::WriteFile(project / "tarn.json",
                         std::regex_replace(ReadFile(project / "tarn.json"), std::regex(R"("gameKey": "[^"]*")"),
                                            R"("gameKey": "hello")"));
    std::ofstream(project / "Lua/Main.lua", std::ios::app) << script;
    const std::string run = std::string("timeout 60 ") + TARN_PROGRAM + " run --project " + project.string() +
                            " --server http://127.0.0.1:" + std::to_string(port_) + " --play 0.5 </dev/null >" +
                            (dir_ / "out").string() + " 2>" + (dir_ / "err").string();
    const int status = std::system(run.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(dir_ / "out"), ReadFile(dir_ / "err")};
  }

  fs::path dir_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(RunErrorsTest, AnErrorEveryFrameIsPrintedOnceWithItsCountAndFailsTheRun) {
  const Result r = RunGameEndingWith(R"(
local frames = 0
function LaunchOk()
  FrameEvents.AddUpdate(function()
    frames = frames + 1
    error("the dragon is missing")
  end)
end
)");
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_EQ(Count(r.err, "stack traceback:"), 1u) << r.err;
  // Its first line is where it was raised, as editors read it.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, std::regex(R"((^|\n)Lua/Main\.lua:(\d+): the dragon is missing\n)"))) << r.err;
  std::smatch repeated;
  ASSERT_TRUE(std::regex_search(
      r.err, repeated, std::regex(R"(Lua/Main\.lua:\d+: the dragon is missing \(the same error (\d+) more times\))")))
      << r.err;
  const int more = std::stoi(repeated[1]);
  EXPECT_GE(more, 2) << r.err;
  std::smatch summary;
  ASSERT_TRUE(std::regex_search(r.err, summary, std::regex(R"(1 error after the launch:\n  Lua/Main\.lua:\d+: the dragon is missing \((\d+) times\))")))
      << r.err;
  EXPECT_EQ(std::stoi(summary[1]), more + 1) << r.err;
}

TEST_F(RunErrorsTest, ARunWithoutErrorsExitsZero) {
  const Result r = RunGameEndingWith("\nfunction LaunchOk() end\n");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("after the launch"), std::string::npos) << r.err;
}

}  // namespace
