// Bundle files and images for the toolkit's tests, written as the packer
// would write them: zip archives (libzip) and PNG files (stb).
#include "UiTest.h"


namespace tarn_test {

std::filesystem::path UiTest::WriteBundle(const std::string& relative,
                                          const std::map<std::string, std::string>& entries) {
  auto path = dir() / relative;
  WriteZip(path.string(), ZipEntries(entries.begin(), entries.end()));
  return path;
}

}  // namespace tarn_test
