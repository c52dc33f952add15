// docs/ui-packages.md's complete example, built from the page as a reader
// builds it: a project from tarn new, the page's package.json and
// Main.lua written where it says, then run. Its window is drawn as the
// page shows it, and the typed title clicks its button. The package viewer
// shows the same window and ends when its input does.
#include <gtest/gtest.h>

#include <httplib.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <regex>
#include <string>
#include <thread>

#include "ServeOnLoopback.h"

#include "TextFiles.h"

namespace {

namespace fs = std::filesystem;
using tarn_test::ReadFile;

// The page's fenced blocks whose info string names a file ("```json
// ui/Hello/package.json"): file -> text.
std::map<std::string, std::string> NamedBlocks(const std::string& markdown) {
  std::map<std::string, std::string> blocks;
  std::istringstream lines(markdown);
  std::string name, text;
  bool in = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("```", 0) == 0) {
      if (in && !name.empty()) blocks[name] = text;
      in = !in;
      name.clear();
      text.clear();
      if (in) {
        const std::size_t space = line.find(' ');
        if (space != std::string::npos) name = line.substr(space + 1);
      }
      continue;
    }
    if (in) text += line + "\n";
  }
  return blocks;
}

int Shell(const std::string& command) {
  const int status = std::system(("timeout 60 " + command).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(UiPackagesGuide, TheCompleteExampleShowsItsWindowAndItsButtonCounts) {
  const auto blocks = NamedBlocks(ReadFile(fs::path(TARN_SOURCE_DIR) / "docs" / "ui-packages.md"));
  ASSERT_EQ(blocks.count("ui/Hello/package.json"), 1u);
  ASSERT_EQ(blocks.count("Lua/Main.lua"), 1u);

  std::string pattern = (fs::temp_directory_path() / "tarn-ui-guide-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  const fs::path project = dir / "hello";
  ASSERT_EQ(Shell(std::string(TARN_PROGRAM) + " new " + project.string() + " >/dev/null"), 0);
  // The run has a configuration answer but no releases to offer: a key that
  // asks for no update check keeps it to the game.
  tarn_test::WriteFile(project / "tarn.json",
                       std::regex_replace(ReadFile(project / "tarn.json"), std::regex(R"("gameKey": "[^"]*")"),
                                          R"("gameKey": "hello")"));
  for (const auto& [file, text] : blocks) {
    fs::create_directories((project / file).parent_path());
    std::ofstream(project / file, std::ios::trunc) << text;
  }
  std::ofstream(dir / "typed") << "OK\n";

  httplib::Server config;
  config.Post("/game/config", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"code":1,"data":{}})", "application/json");
  });
  config.set_keep_alive_timeout(0);
  std::thread thread;
  const int port = tarn_test::ServeOnLoopback(config, thread);
  const int code = Shell(std::string(TARN_PROGRAM) + " run --project " + project.string() +
                         " --server http://127.0.0.1:" + std::to_string(port) + " --play 1 <" + (dir / "typed").string() +
                         " >" + (dir / "out").string() + " 2>" + (dir / "err").string());
  config.stop();
  thread.join();
  const std::string out = ReadFile(dir / "out");
  EXPECT_EQ(code, 0) << out << ReadFile(dir / "err");
  EXPECT_NE(out.find("== HelloWindow ==\n  Txt_Title: Hello\n  Pro_Mood: [######--------------] 3/10\n  Box:\n"
                     "    Txt_Count: Clicks: 0\n  [OK] (Btn_Ok)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("HelloWindow | Txt_Count: Clicks: 1"), std::string::npos) << out;

  // The viewer, with no input to come: the window, then its end.
  const int viewed = Shell(std::string(TARN_PROGRAM) + " run --ui-package " + (project / "ui/Hello").string() +
                           " --ui-window HelloWindow </dev/null >" + (dir / "viewer").string() + " 2>/dev/null");
  EXPECT_EQ(viewed, 0);
  EXPECT_NE(ReadFile(dir / "viewer").find("[OK] (Btn_Ok)"), std::string::npos) << ReadFile(dir / "viewer");
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
