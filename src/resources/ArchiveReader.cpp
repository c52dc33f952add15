// ArchiveReader: the name index over one zip archive and the reads and copies
// built on it.
#include "resources/ArchiveReader.h"

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>

#include "core/LogUtil.h"
#include "engine/Application.h"
#include "resources/PendingFile.h"
#include "resources/PathUtil.h"

namespace TarnCore {

namespace fs = std::filesystem;

namespace {

// The most ReadAll reads of one entry. Its declared size is only what the
// archive claims (a damaged or hostile one may announce 4 GiB for a few
// bytes), so the buffer grows in pieces as the bytes really arrive, and an
// entry that really is larger, or inflates to more, stops at this limit.
constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{256} << 20;
// One step of ReadAll's growing buffer. Sixteen of them, 1 MiB, are the most it reserves ahead on
// the strength of a declared size.
constexpr std::size_t kReadPiece = 64 * 1024;

std::string ZipErrorText(zip_t* archive) {
  zip_error_t* error = zip_get_error(archive);
  return error ? zip_error_strerror(error) : "unknown archive error";
}

}  // namespace

// ---- InputStream ----------------------------------------------------------

ArchiveReader::InputStream::~InputStream() { zip_fclose(file_); }

// Returns 0 only at the end of the entry or for a size of 0; errors throw instead. The loops in
// ReadAll and CopyEntryTo rely on this to tell the end from a failure.
std::size_t ArchiveReader::InputStream::Read(void* buffer, std::size_t size) {
  zip_int64_t got = zip_fread(file_, buffer, size);
  if (got < 0) {
    zip_error_t* error = zip_file_get_error(file_);
    throw std::runtime_error("cannot read archive entry " + name_ + ": " +
                             (error ? zip_error_strerror(error) : "unknown error"));
  }
  return static_cast<std::size_t>(got);
}

// ---- Construction ---------------------------------------------------------

ArchiveReader::ArchiveReader(const std::string& archivePath, std::string assetsPath, std::string indexOnly,
                             const std::string& logTag)
    : m_assetsPath(std::move(assetsPath)), m_archivePath(archivePath) {
  auto start = std::chrono::steady_clock::now();
  int code = 0;
  m_zipFile = zip_open(archivePath.c_str(), ZIP_RDONLY, &code);
  // A failed open is logged, not thrown. The name index then stays empty, so every lookup finds
  // nothing and no method gets as far as using the null m_zipFile.
  if (m_zipFile == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    LogUtil::LogError(fmt::format("{}: cannot open archive {}: {}; it reads as empty", logTag, archivePath,
                                  zip_error_strerror(&error)));
    zip_error_fini(&error);
  } else {
    zip_int64_t count = zip_get_num_entries(m_zipFile, 0);
    m_nameIndex.reserve(static_cast<std::size_t>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* name = zip_get_name(m_zipFile, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
      if (name == nullptr) continue;
      std::string_view view(name);
      // An empty indexOnly keeps all names. Entries left out here cannot be found by name later,
      // though CopyDirectory still meets them when it walks the archive by index.
      if (!indexOnly.empty() && view.find(indexOnly) == std::string_view::npos) continue;
      m_nameIndex.emplace(view, i);  // a repeated name keeps its first entry
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  LogUtil::Log(fmt::format("{} {}", logTag, seconds));
}

ArchiveReader::~ArchiveReader() {
  // Discard rather than close: nothing was changed, so there is nothing to write back.
  if (m_zipFile) zip_discard(m_zipFile);
}

// ---- Lookups --------------------------------------------------------------

const std::string& ArchiveReader::PathTransform(const std::string& pathOrName) {
  // Even a lookup may write to this cache, which is why the lookups are not const. Empty results
  // are kept as well. EntryNameFor must give the same answer for the same text each time, since it
  // is asked once per spelling.
  auto it = m_pathCache.find(pathOrName);
  if (it == m_pathCache.end()) it = m_pathCache.emplace(pathOrName, EntryNameFor(pathOrName)).first;
  return it->second;
}

std::optional<std::int64_t> ArchiveReader::IndexOf(const std::string& pathOrName) {
  const std::string& name = PathTransform(pathOrName);
  // An empty name is how EntryNameFor says that a path does not belong to this archive, as
  // ObbReader does for one outside its expansion file.
  if (name.empty()) return std::nullopt;
  auto it = m_nameIndex.find(name);
  if (it == m_nameIndex.end()) return std::nullopt;
  return it->second;
}

// index must come from this archive's own numbering. A size libzip does not know is reported as 0,
// and a directory is recognised by the "/" ending its name.
ArchiveReader::Entry ArchiveReader::EntryAt(std::int64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(m_zipFile, static_cast<zip_uint64_t>(index), 0, &st) != 0)
    throw std::runtime_error(fmt::format("cannot read entry {} of {}: {}", index, m_archivePath,
                                         ZipErrorText(m_zipFile)));
  Entry entry;
  entry.name = st.name ? st.name : "";
  entry.index = index;
  entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  entry.isDirectory = !entry.name.empty() && entry.name.back() == '/';
  return entry;
}

bool ArchiveReader::Contains(const std::string& pathOrName) { return IndexOf(pathOrName).has_value(); }

std::optional<ArchiveReader::Entry> ArchiveReader::GetEntry(const std::string& pathOrName) {
  auto index = IndexOf(pathOrName);
  if (!index) return std::nullopt;
  return EntryAt(*index);
}

std::unique_ptr<ArchiveReader::InputStream> ArchiveReader::OpenIndex(std::int64_t index, const std::string& name) {
  zip_file_t* file = zip_fopen_index(m_zipFile, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr)
    throw std::runtime_error(fmt::format("cannot open archive entry {} of {}: {}", name, m_archivePath,
                                         ZipErrorText(m_zipFile)));
  return std::unique_ptr<InputStream>(new InputStream(file, name));
}

// Null means the archive has no such entry; one that exists but cannot be opened throws. The
// caller owns the stream, whose destructor closes the entry.
std::unique_ptr<ArchiveReader::InputStream> ArchiveReader::GetInputStream(const std::string& pathOrName) {
  auto index = IndexOf(pathOrName);
  if (!index) return nullptr;
  return OpenIndex(*index, PathTransform(pathOrName));
}

// Nothing for a missing entry, an empty buffer for an empty one, and an exception when the data is
// damaged or over the limit.
std::optional<Bytes> ArchiveReader::ReadAll(const std::string& pathOrName) {
  auto index = IndexOf(pathOrName);
  if (!index) return std::nullopt;
  Entry entry = EntryAt(*index);
  if (entry.size > kMaxEntryBytes)
    throw std::runtime_error(fmt::format("archive entry {} of {} is too large to read whole ({} bytes, the limit is {})",
                                         entry.name, m_archivePath, entry.size, kMaxEntryBytes));
  auto stream = OpenIndex(*index, entry.name);
  Bytes buffer;
  buffer.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entry.size, kReadPiece * 16)));
  for (;;) {
    const std::size_t done = buffer.size();
    // Grow by one piece, read into it, then cut back to what arrived. For an entry of 100 bytes
    // the size goes 65536, 100, then 65636 and back to 100 when the second read gives 0.
    buffer.resize(done + kReadPiece);
    const std::size_t got = stream->Read(buffer.data() + done, kReadPiece);
    buffer.resize(done + got);
    // Checked after each piece, so an entry that inflates past its declared size is stopped at
    // most one piece beyond it.
    if (buffer.size() > entry.size)
      throw std::runtime_error(fmt::format("archive entry {} of {} holds more than its declared {} bytes", entry.name,
                                           m_archivePath, entry.size));
    if (got == 0) break;
  }
  if (buffer.size() != entry.size)
    throw std::runtime_error(fmt::format("archive entry {} of {} ended after {} of {} bytes", entry.name,
                                         m_archivePath, buffer.size(), entry.size));
  return buffer;
}

// ---- Copies ---------------------------------------------------------------

bool IsContainedEntryName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\\') != std::string_view::npos) return false;
  std::size_t start = 0;
  // Whole segments are compared, so "a/../b" is refused while "a..b" passes. The empty segment
  // after a final "/" is accepted, because folder entries such as "pkg/" end that way.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// Gives the normalized absolute path, or an empty string for a refused destination, which callers
// must check. A dest that already contains the persistent path is taken as it is, any other is put
// below it. With "/data/app", "pkg/x" becomes "/data/app/pkg/x", while "pkg/../../x" becomes
// "/data/x" and is refused.
std::string ResolvePersistentDestination(const std::string& dest, const char* operation) {
  const std::string persistent = engine::Application::PersistentDataPath();
  std::string full = dest.find(persistent) == std::string::npos ? persistent + "/" + dest : dest;
  // Lexically, so that a destination not yet created is judged the same way.
  std::string normal = fs::path(full).lexically_normal().string();
  std::string root = fs::path(persistent).lexically_normal().string();
  // The closing "/" makes the prefix test stop at a folder boundary; without it "/data/app2/x"
  // would pass as lying below "/data/app".
  if (!root.empty() && root.back() != '/') root += '/';
  if (full.find('\\') != std::string::npos || normal.compare(0, root.size(), root) != 0) {
    LogUtil::Log(fmt::format("{}: refused destination {}: it leaves the persistent data path", operation, dest));
    return "";
  }
  return normal;
}

void ArchiveReader::CopyEntryTo(std::int64_t index, const std::string& name, const std::string& target,
                                std::size_t chunk) {
  // Opened before the pending file is made, so an entry that cannot be opened throws before the
  // target side is touched. chunk must be above 0: an empty buffer would end the loop at once and
  // commit an empty file.
  auto stream = OpenIndex(index, name);
  // Beside the target, then renamed over it: a copy cut short by a kill or
  // a power cut leaves the target as it was, never a truncated file that the
  // next start would take for the packaged one.
  PendingFile file(target);
  std::vector<char> buffer(chunk);
  // Read stands outside the try because its errors already name the entry; write errors get the
  // entry and target added.
  while (std::size_t got = stream->Read(buffer.data(), buffer.size())) {
    try {
      file.Write(buffer.data(), got);
    } catch (const std::exception& e) {
      throw std::runtime_error("copying archive entry " + name + " to " + target + ": " + e.what());
    }
  }
  file.Commit(true);
}

// False for a missing entry, a folder or a refused destination; a failure while reading or writing
// throws.
bool ArchiveReader::CopyFile(const std::string& srcName, const std::string& dest) {
  auto entry = GetEntry(srcName);
  if (!entry || entry->isDirectory) return false;
  std::string target = ResolvePersistentDestination(dest, "CopyFile");
  if (target.empty()) return false;
  CopyEntryTo(entry->index, entry->name, target, 81920);
  return true;
}

// False when nothing could start or when an entry was refused; in the latter case the others are
// still copied. An exception ends the walk and leaves the files copied so far.
bool ArchiveReader::CopyDirectory(std::string subPath, const std::string& dest) {
  if (subPath.empty()) return false;
  // Folder entries carry a final "/" in their names, so "pkg" has to be looked up as "pkg/". The
  // archive must hold such an entry: files below the folder alone are not enough.
  if (subPath.back() != '/') subPath += '/';
  auto folder = GetEntry(subPath);
  if (!folder || !folder->isDirectory) return false;
  std::string root = ResolvePersistentDestination(dest, "CopyDirectory");
  if (root.empty()) return false;
  // The folder's entries are expected right after the folder entry, so the
  // walk ends at the first entry outside it rather than scanning the archive.
  const std::string& prefix = folder->name;
  bool allCopied = true;
  zip_int64_t count = zip_get_num_entries(m_zipFile, 0);
  for (std::int64_t i = folder->index; i < count; ++i) {
    const char* raw = zip_get_name(m_zipFile, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (raw == nullptr) break;
    std::string name(raw);
    // The prefix ends in "/", so "assets/pkg2/x" does not count as part of "assets/pkg/".
    if (name.compare(0, prefix.size(), prefix) != 0) break;
    if (!IsContainedEntryName(name)) {
      LogUtil::Log(fmt::format("CopyDirectory: refused archive entry \"{}\" of {}: its name leaves {}", name,
                               m_archivePath, root));
      allCopied = false;
      continue;
    }
    // name is the full entry name, not the part below the folder, so "assets/pkg/x" keeps its
    // "assets/pkg/" under root.
    std::string target = PathUtil::Combine(root, name);
    if (name.back() == '/') {
      fs::create_directories(target);
    } else {
      // Made for each file, since the archive need not have an entry of its own for every
      // subfolder.
      fs::create_directories(fs::path(target).parent_path());
      CopyEntryTo(i, name, target, 8192);
    }
  }
  return allCopied;
}

}  // namespace TarnCore
