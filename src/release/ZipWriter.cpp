// Reproducible zip archives on libzip.
#include "release/ZipWriter.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include <zip.h>

#include "release/ContentNames.h"

namespace TarnRelease {

namespace {

// 2000-01-01 00:00:00 in the DOS fields of a zip entry.
constexpr zip_uint16_t kDosTime = 0;
// Years since 1980 from bit 9 up, the month from bit 5, the day below: 20 << 9 | 1 << 5 | 1 is
// 10240 + 32 + 1 = 10273.
constexpr zip_uint16_t kDosDate = ((2000 - 1980) << 9) | (1 << 5) | 1;
// A regular file with mode 0644, in the upper 16 bits of the external attributes, where the Unix
// mode of a zip entry belongs.
constexpr zip_uint32_t kUnixFileMode = 0100644u << 16;

// libzip (1.7) works out, on its first archive open, two bitmaps it keeps in
// statics, without a lock: a second thread opening at that moment can find
// one set and the other not, and be told its new archive is read-only. The
// first open is therefore made once, here, before any writer's.
void PrimeLibzip() {
  static std::once_flag once;
  std::call_once(once, [] {
    zip_error_t error;
    zip_error_init(&error);
    if (zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error)) {
      if (zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error)) zip_discard(archive);
      else zip_source_free(buffer);
    }
    zip_error_fini(&error);
  });
}

}  // namespace

ZipMethod MethodForAsset(const std::string& name) {
  const std::string ext = ExtensionOf(name);
  for (const char* packed : {".png", ".jpg", ".jpeg", ".ogg", ".abx", ".zip"})
    if (ext == packed) return ZipMethod::Store;
  return ZipMethod::Deflate;
}

ZipWriter::ZipWriter(std::string name) : name_(std::move(name)) {}

ZipWriter::~ZipWriter() = default;

void ZipWriter::Add(std::string name, std::string bytes, ZipMethod method) {
  entries_.push_back({std::move(name), std::move(bytes), {}, method});
}

void ZipWriter::AddFile(std::string name, std::filesystem::path file, ZipMethod method) {
  entries_.push_back({std::move(name), {}, std::move(file), method});
}

// Both ways of writing start here. Sorting by byte order puts equal names side by side, so
// comparing neighbours finds every duplicate. The empty case also catches a second write, since
// Fill clears the entries once the archive is written.
void ZipWriter::Sort() {
  PrimeLibzip();
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (std::size_t i = 1; i < entries_.size(); ++i)
    if (entries_[i].name == entries_[i - 1].name)
      throw std::runtime_error(name_ + ": the entry " + entries_[i].name + " is given twice");
  if (entries_.empty()) throw std::runtime_error(name_ + ": an archive needs at least one entry");
}

// Adds every entry to archive and writes it; the archive is gone afterwards.
void ZipWriter::Fill(zip_t* archive) {
  // The message is built before zip_discard, which frees the archive and its error text with it.
  // Callers of Fill must not touch the archive after a throw either.
  auto fail = [&](const std::string& what) {
    std::string message = what + ": " + zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error(name_ + ": " + message);
  };
  for (const Entry& e : entries_) {
    // The buffer source refers to e.bytes without copying or owning it, and libzip reads sources
    // only in zip_close. The entries must therefore stay unchanged until that call has returned.
    zip_source_t* source = e.file.empty() ? zip_source_buffer(archive, e.bytes.data(), e.bytes.size(), 0)
                                          : zip_source_file(archive, e.file.c_str(), 0, -1);
    if (!source) fail("cannot read " + (e.file.empty() ? e.name : e.file.string()));
    zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // zip_file_add takes the source over only when it succeeds; after a failure it is still ours
      // to free.
      zip_source_free(source);
      fail("cannot add " + e.name);
    }
    auto i = static_cast<zip_uint64_t>(index);
    bool ok = e.method == ZipMethod::Store ? zip_set_file_compression(archive, i, ZIP_CM_STORE, 0) == 0
                                           : zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 1) == 0;
    // Without an explicit time libzip would record the current or the file's own one, and equal
    // entries would give different bytes.
    ok = ok && zip_file_set_dostime(archive, i, kDosTime, kDosDate, 0) == 0;
    ok = ok && zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, kUnixFileMode) == 0;
    if (!ok) fail("cannot set up " + e.name);
  }
  // All reading, compressing and writing happens here, so an unreadable file may show up only now.
  // A failed zip_close leaves the archive open, which is why fail can still discard it.
  if (zip_close(archive) != 0) fail("cannot write the archive");
  entries_.clear();
}

void ZipWriter::WriteTo(const std::filesystem::path& target) {
  Sort();
  int code = 0;
  zip_t* archive = zip_open(target.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) {
    // There is no archive to ask for its error after a failed open, so the text is made from the
    // code alone.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw std::runtime_error("cannot create " + target.string() + ": " + message);
  }
  Fill(archive);
}

std::string ZipWriter::ToBytes() {
  Sort();
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
  if (!archive) {
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    // A failed open does not take the buffer over, so it is freed here; after a successful one the
    // archive owns that reference.
    if (buffer) zip_source_free(buffer);
    throw std::runtime_error(name_ + ": cannot make an archive in memory: " + message);
  }
  zip_source_keep(buffer);  // Fill closes the archive; the buffer then holds it
  try {
    Fill(archive);
  } catch (...) {
    // The discard in Fill dropped the archive's reference; this drops the one kept above.
    zip_source_free(buffer);
    throw;
  }
  std::string bytes;
  zip_stat_t st;
  zip_stat_init(&st);
  bool ok = zip_source_stat(buffer, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && zip_source_open(buffer) == 0;
  if (ok) {
    bytes.resize(st.size);
    // A short read counts as a failure too, so a truncated archive is never returned.
    ok = zip_source_read(buffer, bytes.data(), st.size) == static_cast<zip_int64_t>(st.size);
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  if (!ok) throw std::runtime_error(name_ + ": the archive made in memory cannot be read back");
  return bytes;
}

}  // namespace TarnRelease
