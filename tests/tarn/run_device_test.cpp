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
