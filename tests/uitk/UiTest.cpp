// Bundle files and images for the toolkit's tests, written as the packer
// would write them: zip archives (libzip) and PNG files (stb).
#include "UiTest.h"

#include <vector>

#include <zip.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace tarn_test {

std::filesystem::path UiTest::WriteBundle(const std::string& relative,
                                          const std::map<std::string, std::string>& entries) {
  auto path = dir() / relative;
  std::filesystem::create_directories(path.parent_path());
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(z, nullptr) << path;
  if (!z) return path;
  for (auto& [name, bytes] : entries) {
    // libzip reads the buffer at close: it must outlive this loop.
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    EXPECT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0) << name;
  }
  EXPECT_EQ(zip_close(z), 0) << path;
  return path;
}

std::string Png(int width, int height) {
  std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4, 200);
  std::string out;
  stbi_write_png_to_func([](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<char*>(data), size);
  }, &out, width, height, 4, rgba.data(), width * 4);
  return out;
}

}  // namespace tarn_test
