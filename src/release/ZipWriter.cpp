// Reproducible zip archives on libzip.
#include "release/ZipWriter.h"

#include <algorithm>
#include <stdexcept>

#include <zip.h>

#include "release/ContentNames.h"

namespace TarnRelease {

namespace {

// 2000-01-01 00:00:00 in the DOS fields of a zip entry.
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint16_t kDosDate = ((2000 - 1980) << 9) | (1 << 5) | 1;
constexpr zip_uint32_t kUnixFileMode = 0100644u << 16;

}  // namespace

ZipMethod MethodForAsset(const std::string& name) {
  const std::string ext = ExtensionOf(name);
  for (const char* packed : {".png", ".jpg", ".jpeg", ".ogg", ".abx", ".zip"})
    if (ext == packed) return ZipMethod::Store;
  return ZipMethod::Deflate;
}

ZipWriter::ZipWriter(std::filesystem::path target) : target_(std::move(target)) {}

ZipWriter::~ZipWriter() = default;

void ZipWriter::Add(std::string name, std::string bytes, ZipMethod method) {
  entries_.push_back({std::move(name), std::move(bytes), {}, method});
}

void ZipWriter::AddFile(std::string name, std::filesystem::path file, ZipMethod method) {
  entries_.push_back({std::move(name), {}, std::move(file), method});
}

void ZipWriter::Close() {
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (std::size_t i = 1; i < entries_.size(); ++i)
    if (entries_[i].name == entries_[i - 1].name)
      throw std::runtime_error(target_.string() + ": the entry " + entries_[i].name + " is given twice");

  if (entries_.empty()) throw std::runtime_error(target_.string() + ": an archive needs at least one entry");

  int code = 0;
  zip_t* archive = zip_open(target_.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw std::runtime_error("cannot create " + target_.string() + ": " + message);
  }
  auto fail = [&](const std::string& what) {
    std::string message = what + ": " + zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error(target_.string() + ": " + message);
  };
  for (const Entry& e : entries_) {
    zip_source_t* source = e.file.empty() ? zip_source_buffer(archive, e.bytes.data(), e.bytes.size(), 0)
                                          : zip_source_file(archive, e.file.c_str(), 0, -1);
    if (!source) fail("cannot read " + (e.file.empty() ? e.name : e.file.string()));
    zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      fail("cannot add " + e.name);
    }
    auto i = static_cast<zip_uint64_t>(index);
    bool ok = e.method == ZipMethod::Store ? zip_set_file_compression(archive, i, ZIP_CM_STORE, 0) == 0
                                           : zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 1) == 0;
    ok = ok && zip_file_set_dostime(archive, i, kDosTime, kDosDate, 0) == 0;
    ok = ok && zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, kUnixFileMode) == 0;
    if (!ok) fail("cannot set up " + e.name);
  }
  if (zip_close(archive) != 0) fail("cannot write the archive");
  entries_.clear();
}

}  // namespace TarnRelease
