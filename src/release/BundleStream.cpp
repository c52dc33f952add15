// The one-pass zip writer of BundleStream.h: a member is read in chunks,
// its CRC and hash updated, deflated (or not) into the output buffer, and
// the output buffer hashed and written whenever it fills.
#include "release/BundleStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include "resources/ContentHash.h"
#include "resources/WriteAll.h"

namespace fs = std::filesystem;

namespace TarnRelease {

namespace {

constexpr std::size_t kChunk = 1 << 20;
constexpr std::uint16_t kDosTime = 0;
constexpr std::uint16_t kDosDate = ((2000 - 1980) << 9) | (1 << 5) | 1;
constexpr std::uint32_t kUnixFileMode = 0100644u << 16;
constexpr std::uint16_t kFlags = 0x0008 | 0x0800;  // sizes in a data descriptor; UTF-8 names
constexpr std::uint16_t kVersionNeeded = 20, kVersionMadeBy = (3 << 8) | 20;  // Unix, 2.0
constexpr std::uint64_t kZip32Limit = 0xffffffffu;

void Put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

struct Central {
  std::string name;
  std::uint16_t method;
  std::uint32_t crc, compressed, size, offset;
};

// The archive file: bytes are buffered, hashed and written in order.
class Output {
 public:
  explicit Output(const fs::path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
    buffer_.reserve(kChunk);
  }
  ~Output() {
    if (fd_ >= 0) ::close(fd_);
  }
  void Append(const char* data, std::size_t size) {
    while (size > 0) {
      const std::size_t n = std::min(size, kChunk - buffer_.size());
      buffer_.append(data, n);
      data += n;
      size -= n;
      if (buffer_.size() == kChunk) Flush();
    }
  }
  void Append(const std::string& s) { Append(s.data(), s.size()); }
  std::uint64_t written() const { return written_ + buffer_.size(); }
  std::string Finish() {
    Flush();
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) throw std::runtime_error("cannot write " + path_.string() + ": " + std::strerror(errno));
    return hash_.HexDigest();
  }

 private:
  void Flush() {
    if (buffer_.empty()) return;
    hash_.Update(buffer_.data(), buffer_.size());
    if (const int error = TarnCore::WriteAll(fd_, buffer_.data(), buffer_.size()))
      throw std::runtime_error("cannot write " + path_.string() + ": " + std::strerror(error));
    written_ += buffer_.size();
    buffer_.clear();
  }

  fs::path path_;
  int fd_ = -1;
  std::string buffer_;
  std::uint64_t written_ = 0;
  TarnCore::ContentHash hash_;
};

// Writes target through write(out) into "<target>.partial", renamed over
// target once whole and accepted by check(hash) (which throws to refuse
// it), so target is whole or as it was; the bytes' SHA-256.
template <typename Write, typename Check>
std::string WriteThroughPartial(const fs::path& target, Write&& write, Check&& check) {
  fs::path temp = target;
  temp += ".partial";
  try {
    Output out(temp);
    write(out);
    std::string hash = out.Finish();
    check(hash);
    fs::rename(temp, target);
    return hash;
  } catch (...) {
    std::error_code ec;
    fs::remove(temp, ec);
    throw;
  }
}

// A member's bytes, a chunk at a time: from its file, or from memory.
class MemberReader {
 public:
  explicit MemberReader(const BundleMember& m) : m_(m) {
    if (m.file.empty()) return;
    fd_ = ::open(m.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw BundleStreamError(m.tag, "cannot be read");
  }
  ~MemberReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The next chunk into buffer; 0 at the end.
  std::size_t Next(char* buffer) {
    if (fd_ < 0) {
      const std::size_t n = std::min(kChunk, m_.bytes.size() - done_);
      std::memcpy(buffer, m_.bytes.data() + done_, n);
      done_ += n;
      return n;
    }
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, kChunk);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw BundleStreamError(m_.tag, "cannot be read");
    }
  }

 private:
  const BundleMember& m_;
  int fd_ = -1;
  std::size_t done_ = 0;
};

struct Deflater {
  z_stream z{};
  bool open = false;
  Deflater() {
    if (deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("cannot start deflate");
    open = true;
  }
  ~Deflater() {
    if (open) deflateEnd(&z);
  }
};

Central WriteMember(Output& out, const BundleMember& m, char* in, char* deflated) {
  Central c{m.entry, static_cast<std::uint16_t>(m.method == ZipMethod::Store ? 0 : 8), 0, 0, 0, 0};
  if (out.written() > kZip32Limit) throw std::runtime_error("the bundle is 4 GiB or more, which it cannot be");
  c.offset = static_cast<std::uint32_t>(out.written());
  std::string header;
  Put32(header, 0x04034b50);
  Put16(header, kVersionNeeded);
  Put16(header, kFlags);
  Put16(header, c.method);
  Put16(header, kDosTime);
  Put16(header, kDosDate);
  Put32(header, 0);  // CRC and sizes: in the data descriptor
  Put32(header, 0);
  Put32(header, 0);
  Put16(header, static_cast<std::uint16_t>(m.entry.size()));
  Put16(header, 0);
  header += m.entry;
  out.Append(header);

  MemberReader reader(m);
  TarnCore::ContentHash hash;
  std::unique_ptr<Deflater> deflater;
  if (c.method == 8) deflater = std::make_unique<Deflater>();
  uLong crc = crc32(0L, Z_NULL, 0);
  std::uint64_t size = 0, compressed = 0;
  auto drain = [&](int flush, std::size_t n) {
    z_stream& z = deflater->z;
    z.next_in = reinterpret_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(n);
    int status;
    do {
      z.next_out = reinterpret_cast<Bytef*>(deflated);
      z.avail_out = static_cast<uInt>(kChunk);
      status = deflate(&z, flush);
      if (status == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
      const std::size_t produced = kChunk - z.avail_out;
      out.Append(deflated, produced);
      compressed += produced;
    } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  };
  for (std::size_t n; (n = reader.Next(in)) > 0;) {
    hash.Update(in, n);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(in), static_cast<uInt>(n));
    size += n;
    if (deflater) {
      drain(Z_NO_FLUSH, n);
    } else {
      out.Append(in, n);
      compressed += n;
    }
  }
  if (deflater) drain(Z_FINISH, 0);
  if (hash.HexDigest() != m.sha256) throw BundleStreamError(m.tag, "changed while it was being packed; pack again");
  if (size > kZip32Limit || compressed > kZip32Limit)
    throw BundleStreamError(m.tag, "is 4 GiB or more, which a bundle member cannot be");
  c.crc = static_cast<std::uint32_t>(crc);
  c.size = static_cast<std::uint32_t>(size);
  c.compressed = static_cast<std::uint32_t>(compressed);
  std::string descriptor;
  Put32(descriptor, 0x08074b50);
  Put32(descriptor, c.crc);
  Put32(descriptor, c.compressed);
  Put32(descriptor, c.size);
  out.Append(descriptor);
  return c;
}

}  // namespace

std::string WriteBundleStream(const fs::path& target, std::vector<BundleMember> members) {
  if (members.size() > 0xffff) throw std::runtime_error("a bundle of more than 65,535 files cannot be written");
  std::stable_sort(members.begin(), members.end(),
                   [](const BundleMember& a, const BundleMember& b) { return a.entry < b.entry; });
  return WriteThroughPartial(target, [&](Output& out) {
    std::vector<Central> central;
    central.reserve(members.size());
    std::unique_ptr<char[]> in(new char[kChunk]), deflated(new char[kChunk]);
    for (const BundleMember& m : members) central.push_back(WriteMember(out, m, in.get(), deflated.get()));
    if (out.written() > kZip32Limit) throw std::runtime_error("the bundle is 4 GiB or more, which it cannot be");
    const auto directoryStart = static_cast<std::uint32_t>(out.written());
    for (const Central& c : central) {
      std::string entry;
      Put32(entry, 0x02014b50);
      Put16(entry, kVersionMadeBy);
      Put16(entry, kVersionNeeded);
      Put16(entry, kFlags);
      Put16(entry, c.method);
      Put16(entry, kDosTime);
      Put16(entry, kDosDate);
      Put32(entry, c.crc);
      Put32(entry, c.compressed);
      Put32(entry, c.size);
      Put16(entry, static_cast<std::uint16_t>(c.name.size()));
      Put16(entry, 0);  // extra
      Put16(entry, 0);  // comment
      Put16(entry, 0);  // disk
      Put16(entry, 0);  // internal attributes
      Put32(entry, kUnixFileMode);
      Put32(entry, c.offset);
      entry += c.name;
      out.Append(entry);
    }
    if (out.written() > kZip32Limit) throw std::runtime_error("the bundle is 4 GiB or more, which it cannot be");
    const auto directorySize = static_cast<std::uint32_t>(out.written() - directoryStart);
    std::string end;
    Put32(end, 0x06054b50);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, static_cast<std::uint16_t>(central.size()));
    Put16(end, static_cast<std::uint16_t>(central.size()));
    Put32(end, directorySize);
    Put32(end, directoryStart);
    Put16(end, 0);
    out.Append(end);
  }, [](const std::string&) {});
}

std::string HashFileStream(const fs::path& file, std::string& head, std::size_t headBytes) {
  BundleMember member;
  member.file = file;
  MemberReader reader(member);
  std::unique_ptr<char[]> in(new char[kChunk]);
  TarnCore::ContentHash hash;
  head.clear();
  try {
    for (std::size_t n; (n = reader.Next(in.get())) > 0;) {
      if (head.size() < headBytes) head.append(in.get(), std::min(n, headBytes - head.size()));
      hash.Update(in.get(), n);
    }
  } catch (const BundleStreamError&) {
    throw std::runtime_error("cannot be read");
  }
  return hash.HexDigest();
}

std::string CopyMemberStream(const fs::path& target, const BundleMember& member) {
  MemberReader reader(member);
  std::unique_ptr<char[]> in(new char[kChunk]);
  return WriteThroughPartial(
      target, [&](Output& out) { for (std::size_t n; (n = reader.Next(in.get())) > 0;) out.Append(in.get(), n); },
      [&](const std::string& hash) {
        if (hash != member.sha256) throw BundleStreamError(member.tag, "changed while it was being packed; pack again");
      });
}

}  // namespace TarnRelease
