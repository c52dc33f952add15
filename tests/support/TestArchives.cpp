// Fixture files for the tests: see TestArchives.h.
#include "TestArchives.h"

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace tarn_test {

// Builds the tests' fixture files straight from arguments, so no binary samples are needed.
// WriteZip hands the entries to libzip, which produces the file at zip_close, and WritePackage is
// the same call with prefixed names. ClaimEntrySize edits the bytes of a finished archive, so it
// must run after WriteZip. The two image functions encode one shared gradient through stb, which
// delivers its output to a callback, and WaveFile assembles its header byte by byte. Archive
// failures are thrown as runtime_error.
void WriteZip(const std::string& path, const ZipEntries& entries, bool store) {
  const auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) throw std::runtime_error("cannot create " + path);
  for (const auto& [name, content] : entries) {
    zip_int64_t index;
    if (!name.empty() && name.back() == '/') {
      // zip_dir_add supplies the trailing slash itself: "Lua/" is passed as "Lua" and still stored
      // as "Lua/".
      index = zip_dir_add(archive, name.substr(0, name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // libzip reads the data at zip_close; the entries outlive it.
      zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
      // With ZIP_FL_OVERWRITE a repeated file name replaces the earlier entry instead of failing.
      index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      // The archive takes ownership of the source only when the add succeeds, so a failed add must
      // free it here.
      if (index < 0) zip_source_free(source);
      else if (store) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    if (index < 0) {
      // The message belongs to the archive, so it is copied before zip_discard frees both.
      std::string error = zip_strerror(archive);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + name + " to " + path + ": " + error);
    }
  }
  // A failed zip_close leaves the archive open, so it still has to be discarded.
  if (zip_close(archive) != 0) {
    std::string error = zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error("cannot write " + path + ": " + error);
  }
}

void ClaimEntrySize(const std::string& path, const std::string& name, std::uint32_t size) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Little-endian: the bytes 2C 01 give 44 + 256 = 300. The uint8_t casts keep bytes above 127
  // from turning negative.
  auto u16 = [&](size_t at) { return static_cast<size_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8); };
  auto put32 = [&](size_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(size >> (8 * i));
  };
  int patched = 0;
  // Local headers ("PK\3\4": name length at 26, name at 30, size at 22) and
  // central directory records ("PK\1\2": name length at 28, name at 46, size at 24).
  for (size_t at = 0; at + 46 <= bytes.size(); ++at) {
    // The loop bound leaves 46 bytes from at on, so the fixed fields of both record kinds lie
    // inside the buffer. A name cut off by the end of the buffer compares unequal.
    if (bytes.compare(at, 4, "PK\3\4") == 0 && bytes.compare(at + 30, u16(at + 26), name) == 0 && u16(at + 26) == name.size()) {
      put32(at + 22);
      ++patched;
    } else if (bytes.compare(at, 4, "PK\1\2") == 0 && u16(at + 28) == name.size() && bytes.compare(at + 46, name.size(), name) == 0) {
      put32(at + 24);
      ++patched;
    }
  }
  // One local header and one central record make two. Any other count throws before the file is
  // rewritten, leaving the archive as it was.
  if (patched != 2) throw std::runtime_error("ClaimEntrySize: no single entry " + name + " in " + path);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void WritePackage(const std::string& deviceDir, const ZipEntries& pkgFiles) {
  ZipEntries entries;
  for (const auto& [name, content] : pkgFiles) entries.emplace_back("assets/pkg/" + name, content);
  WriteZip(deviceDir + "/base.apk", entries);
}

namespace {

// stb may call this several times for one image, so each piece is appended to the string passed as
// context.
void AppendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

std::vector<unsigned char> Gradient(int w, int h) {
  std::vector<unsigned char> rgba;
  rgba.reserve(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  // Rows go top to bottom, four bytes a pixel. The casts wrap at 256: x = 26 gives 260, stored as
  // 4.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      rgba.insert(rgba.end(), {static_cast<unsigned char>(x * 10), static_cast<unsigned char>(y * 10), 200, 255});
  return rgba;
}

}  // namespace

std::string PngImage(int w, int h) {
  auto rgba = Gradient(w, h);
  std::string out;
  stbi_write_png_to_func(AppendBytes, &out, w, h, 4, rgba.data(), w * 4);
  return out;
}

std::string JpegImage(int w, int h) {
  auto rgba = Gradient(w, h);
  std::string out;
  stbi_write_jpg_to_func(AppendBytes, &out, w, h, 4, rgba.data(), 90);
  return out;
}

std::string WaveFile(int channels, int rate, int frames) {
  std::string s;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    s.push_back(static_cast<char>(v));
    s.push_back(static_cast<char>(v >> 8));
  };
  // A block is one 16-bit sample for each channel: 2 channels and 100 frames give block 4 and data
  // 400.
  const uint32_t block = static_cast<uint32_t>(channels) * 2, data = block * static_cast<uint32_t>(frames);
  s += "RIFF";
  // The RIFF size leaves out its own first 8 bytes: with 400 data bytes it is 436, and the whole
  // file has 444.
  u32(36 + data);
  s += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(static_cast<uint16_t>(channels));
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate) * block);
  u16(static_cast<uint16_t>(block));
  u16(16);
  s += "data";
  u32(data);
  s.append(data, '\0');
  return s;
}

}  // namespace tarn_test
