// A device folder without an application package, run against a server, is
// refused with what to do instead, exit 2, and a folder that is not there
// is not made.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(RunDevice, AFolderWithoutAnApplicationIsRefusedAndNotMade) {
  std::string pattern = (fs::temp_directory_path() / "tarn-run-device-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  fs::create_directories(dir / "empty");
  for (const fs::path& device : {dir / "empty", dir / "missing"}) {
    SCOPED_TRACE(device.string());
    const std::string run = std::string("timeout 60 ") + TARN_PROGRAM + " run --fast --frames 1 --server http://127.0.0.1:9 --device " +
                            device.string() + " </dev/null >/dev/null 2>" + (dir / "err").string();
    const int status = std::system(run.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    std::ifstream in(dir / "err");
    std::stringstream err;
    err << in.rdbuf();
    EXPECT_NE(err.str().find("no base.apk in " + device.string() + ": use --project or --demo"), std::string::npos)
        << err.str();
    EXPECT_EQ(err.str().find("game key"), std::string::npos) << err.str();
  }
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_TRUE(fs::is_empty(dir / "empty"));
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

namespace {

// A bare device's screens speak the device's language: English unless its
// device.json says Chinese, whatever the version record's own default.
TEST(RunDevice, ABareDevicesScreensFollowTheDevicesLanguage) {
  std::string pattern = (fs::temp_directory_path() / "tarn-run-language-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  const struct {
    const char* deviceJson;  // nullptr: none
    const char* title;       // of the configuration failure's dialog
    const char* progress;
  } cases[] = {
      {nullptr, "Txt_Title: Notice", "Connecting to the server"},
      {R"({"systemLanguage":"English"})", "Txt_Title: Notice", "Connecting to the server"},
      {R"({"systemLanguage":"ChineseSimplified"})", "Txt_Title: 提示", "正在连接服务器"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deviceJson ? c.deviceJson : "no device.json");
    const fs::path device = dir / ("device" + std::to_string(n++));
    fs::create_directories(device);
    if (c.deviceJson) std::ofstream(device / "device.json") << c.deviceJson;
    const std::string run = std::string("timeout 60 ") + TARN_PROGRAM + " run --fast --device " + device.string() +
                            " </dev/null >" + (dir / "out").string() + " 2>/dev/null";
    const int status = std::system(run.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::ifstream in(dir / "out");
    std::stringstream out;
    out << in.rdbuf();
    EXPECT_NE(out.str().find(c.title), std::string::npos) << out.str();
    EXPECT_NE(out.str().find(c.progress), std::string::npos) << out.str();
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
