// StoredEntry: the zip records read straight from the file, every field
// bounded by the archive's real size before it is used.
#include "resources/StoredEntry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

namespace TarnCore::StoredEntry {

namespace {

// Signatures are compared as little-endian numbers, so 0x06054b50 matches the file bytes 50 4b 05
// 06.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kDirectorySignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
// Sizes of the fixed parts only: an end record's comment and the names, extra fields and comments
// of headers follow them, with lengths given inside the fixed part.
constexpr std::size_t kEndSize = 22, kZip64EndSize = 56, kLocatorSize = 20;
constexpr std::size_t kDirectoryHeader = 46, kLocalHeader = 30;
// The end record's comment is at most this long, so the record is within
// the archive's last kEndSize + kMaxComment bytes.
constexpr std::size_t kMaxComment = 0xffff;
// A directory larger than this is not read (100,000 entries take about
// 10 MiB): a hostile size must not decide how much is allocated.
constexpr std::uint64_t kMaxDirectory = std::uint64_t{64} << 20;
// Bits of the general purpose flags, which sit at different offsets in a directory record (8) and
// a local header (6).
constexpr std::uint16_t kEncrypted = 0x0001, kStrongEncryption = 0x0040;

std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const unsigned char* p) {
  // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by
  // 24 would reach the sign bit.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t U64(const unsigned char* p) { return U32(p) | (static_cast<std::uint64_t>(U32(p + 4)) << 32); }

// Owns the descriptor for one lookup. Reads carry their own offset, so there is no file position
// to keep between them.
class File {
 public:
  explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st{};
    // When the open or fstat fails, or the path is no regular file, the size stays 0 and
    // FindDirectory gives up at its first check.
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
  }
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  std::uint64_t size() const { return size_; }
  // Exactly length bytes at offset, or false (outside the file, a failed read).
  bool Read(std::uint64_t offset, std::size_t length, unsigned char* into) const {
    // The offset is checked first, so the subtraction cannot wrap, whereas offset + length could
    // for large values taken from the archive.
    if (fd_ < 0 || offset > size_ || length > size_ - offset) return false;
    std::size_t done = 0;
    while (done < length) {
      const ssize_t got = ::pread(fd_, into + done, length - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      // Zero means the file ended early, for instance because it shrank after its size was taken.
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
  std::uint64_t size_ = 0;
};

// The member order matters: FindDirectory fills this by position, from fields the archive keeps in
// the reverse order.
struct Directory {
  std::uint64_t offset = 0, size = 0, entries = 0;
};

std::optional<Directory> FindDirectory(const File& file) {
  const std::uint64_t size = file.size();
  if (size < kEndSize) return std::nullopt;
  const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSize + kMaxComment));
  std::vector<unsigned char> tail(tailSize);
  const std::uint64_t tailAt = size - tailSize;
  if (!file.Read(tailAt, tailSize, tail.data())) return std::nullopt;
  // The last end signature whose comment reaches exactly the archive's end.
  for (std::size_t at = tailSize - kEndSize + 1; at-- > 0;) {
    const unsigned char* e = tail.data() + at;
    // Without a comment the record starts at tailSize - 22 and the sum fits at once; signature
    // bytes that merely occur inside a comment fail the length test and the search goes on
    // backwards.
    if (U32(e) != kEndSignature || at + kEndSize + U16(e + 20) != tailSize) continue;
    Directory d{U32(e + 16), U32(e + 12), U16(e + 10)};
    const std::uint64_t endAt = tailAt + at;
    // One saturated field is enough to take all three values from the zip64 end record, which is
    // found through the locator directly before this record.
    if (d.entries == 0xffff || d.size == 0xffffffff || d.offset == 0xffffffff) {
      unsigned char locator[kLocatorSize], end64[kZip64EndSize];
      if (endAt < kLocatorSize || !file.Read(endAt - kLocatorSize, kLocatorSize, locator) ||
          U32(locator) != kZip64LocatorSignature)
        return std::nullopt;
      const std::uint64_t end64At = U64(locator + 8);
      if (end64At >= endAt || !file.Read(end64At, kZip64EndSize, end64) || U32(end64) != kZip64EndSignature)
        return std::nullopt;
      d = {U64(end64 + 48), U64(end64 + 40), U64(end64 + 32)};
      if (d.offset > end64At || d.size > end64At - d.offset) return std::nullopt;
    } else if (d.offset > endAt || d.size > endAt - d.offset) {
      // A matching end record with impossible bounds ends the search; no earlier signature is
      // tried.
      return std::nullopt;
    }
    return d;
  }
  return std::nullopt;
}

// The zip64 extended field of a directory record replaces, in this order,
// those of size, compressed size and local header offset that are 0xffffffff.
bool ReadZip64(std::string_view extra, std::uint64_t& size, std::uint64_t& compressed, std::uint64_t& local) {
  const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
  std::size_t at = 0;
  // Extra data is a run of fields, each a two-byte id, a two-byte length and that many bytes.
  while (at + 4 <= extra.size()) {
    const std::uint16_t id = U16(p + at), length = U16(p + at + 2);
    if (at + 4 + length > extra.size()) return false;
    if (id == 0x0001) {
      std::size_t field = at + 4;
      const std::size_t end = field + length;
      for (std::uint64_t* value : {&size, &compressed, &local}) {
        // With size and compressed saturated and local 0x1000, the first 8 bytes give size, the
        // next 8 compressed, and local stays as it is.
        if (*value != 0xffffffff) continue;
        if (field + 8 > end) return false;
        *value = U64(p + field);
        field += 8;
      }
      return true;
    }
    at += 4 + length;
  }
  // Without a zip64 field, a saturated value has no real one to stand in for it, so the entry is
  // refused.
  return size != 0xffffffff && compressed != 0xffffffff && local != 0xffffffff;
}

}  // namespace

std::map<std::string, Range> Find(const std::string& archivePath, const std::set<std::string>& names) {
  std::map<std::string, Range> found;
  if (names.empty()) return found;
  const File file(archivePath);
  const auto dir = FindDirectory(file);
  if (!dir || dir->size > kMaxDirectory) return found;
  std::vector<unsigned char> records(static_cast<std::size_t>(dir->size));
  if (!file.Read(dir->offset, records.size(), records.data())) return found;
  // The views point at the strings in names, which outlive this call.
  std::set<std::string_view> seen;
  std::size_t at = 0;
  // The entry count is only an upper limit: the walk also ends at the directory's last byte, at a
  // malformed record, or once every name is found. What was found until then is kept.
  for (std::uint64_t i = 0; i < dir->entries && found.size() < names.size(); ++i) {
    if (at + kDirectoryHeader > records.size()) break;
    const unsigned char* r = records.data() + at;
    if (U32(r) != kDirectorySignature) break;
    const std::size_t nameLength = U16(r + 28), extraLength = U16(r + 30), commentLength = U16(r + 32);
    const std::size_t next = at + kDirectoryHeader + nameLength + extraLength + commentLength;
    if (next > records.size()) break;
    const std::string_view name(reinterpret_cast<const char*>(r + kDirectoryHeader), nameLength);
    // Advanced before any of the checks below, so each continue moves on to the next record.
    at = next;
    auto wanted = names.find(std::string(name));
    // A name counts as seen before its entry is checked, so an unusable first entry is not
    // replaced by a later one of the same name.
    if (wanted == names.end() || !seen.insert(*wanted).second) continue;
    const std::uint16_t flags = U16(r + 8), method = U16(r + 10);
    std::uint64_t compressed = U32(r + 20), size = U32(r + 24), local = U32(r + 42);
    const std::string_view extra(reinterpret_cast<const char*>(r + kDirectoryHeader + nameLength), extraLength);
    // ReadZip64 must run before the sizes are compared, since it may replace both.
    if (method != 0 || (flags & (kEncrypted | kStrongEncryption)) || !ReadZip64(extra, size, compressed, local) ||
        compressed != size)
      continue;
    unsigned char header[kLocalHeader];
    if (local >= dir->offset || !file.Read(local, kLocalHeader, header) || U32(header) != kLocalSignature ||
        U16(header + 8) != 0 || (U16(header + 6) & (kEncrypted | kStrongEncryption)) || U16(header + 26) != nameLength)
      continue;
    // The extra length comes from the local header, as it may differ from the directory's. A
    // header at 0 with an 8-byte name and 4 extra bytes puts the data at 42.
    const std::uint64_t data = local + kLocalHeader + nameLength + U16(header + 28);
    if (data > dir->offset || size > dir->offset - data) continue;
    std::string localName(nameLength, '\0');
    if (!file.Read(local + kLocalHeader, nameLength, reinterpret_cast<unsigned char*>(localName.data())) ||
        localName != name)
      continue;
    found[*wanted] = {data, size};
  }
  return found;
}

}  // namespace TarnCore::StoredEntry
