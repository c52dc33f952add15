// Where the bridge finds libvantcore.so: the environment variable names the
// file, and a library that cannot be opened fails the call with the name of
// the function it needed. Each case runs in a fresh child process, since a
// process opens the library once.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <gtest/gtest.h>

#include "sdk/SDKHelper.h"

namespace {

using TarnCore::SDKHelper;
using TarnCore::SDKMissingFunction;

// A copy of the built library in a folder of this test run; the parent picks
// it and the children (re-run from the start) find it through the environment.
std::filesystem::path LibraryCopy() {
  if (const char* chosen = std::getenv("TARN_TEST_VANTCORE_COPY")) return chosen;
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tarn-vantcore-copy-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::path copy = dir / "libvantcore-copy.so";
  std::filesystem::copy_file(SDKHelper::LibraryPath(), copy, std::filesystem::copy_options::overwrite_existing);
  ::setenv("TARN_TEST_VANTCORE_COPY", copy.c_str(), 1);
  return copy;
}

TEST(CenterLibraryTest, TheEnvironmentNamesTheLibraryFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::filesystem::path copy = LibraryCopy();
  EXPECT_EXIT(
      {
        ::setenv("TARN_VANTCORE_LIBRARY", copy.c_str(), 1);
        std::cerr << "opened " << SDKHelper::LibraryPath() << " answering " << SDKHelper::Symbol("CAccountLogin")
                  << std::endl;
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "opened .*libvantcore-copy\\.so answering 0x");
  EXPECT_EXIT(
      {
        ::setenv("TARN_VANTCORE_LIBRARY", (copy.parent_path() / "missing" / "libvantcore.so").c_str(), 1);
        try {
          SDKHelper::Symbol("CAccountLogin");
        } catch (const SDKMissingFunction& e) {
          std::cerr << e.what() << std::endl;
          std::_Exit(3);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3), "CAccountLogin.*cannot be opened.*missing/libvantcore\\.so");
  // Only the parent gets here. The variable goes with the copy, so that a
  // repeated run makes a fresh one rather than naming the removed file.
  std::filesystem::remove_all(copy.parent_path());
  ::unsetenv("TARN_TEST_VANTCORE_COPY");
}

}  // namespace
