// zstd's patch mode, with both files mapped rather than read.
#include "resources/BinaryPatch.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_d_stableOutBuffer: decode straight into the mapped output
#include <zstd.h>

#include "resources/ContentHash.h"

namespace TarnCore::BinaryPatch {

namespace {

// The largest window a patch may ask for: 2 GiB of reference and output.
constexpr int kMaxWindowLog = 31;
// How much output is made between two releases of its pages (below).
constexpr std::size_t kReleaseEvery = std::size_t{16} << 20;
// About this much output per decoder call. A block of a patch (128 KiB of
// output at most) may take only a few bytes, so the patch goes in by
// slices sized from the output it has made per byte so far.
constexpr std::size_t kOutputPerCall = std::size_t{2} << 20;
constexpr std::size_t kFirstSlice = 1024, kSmallestSlice = 256, kLargestSlice = std::size_t{1} << 20;

int WindowLogFor(std::size_t size) {
  int log = 10;
  while (log < kMaxWindowLog && (std::size_t{1} << log) < size) ++log;
  return log;
}

[[noreturn]] void Throw(const std::string& what, const std::string& path, int error) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

// A read-only or shared writable mapping of a whole file; empty files map
// to nothing.
struct Mapping {
  void* at = nullptr;      // what mmap gave: a page boundary
  std::size_t length = 0;  // of the mapping
  char* data = nullptr;    // the range's first byte, inside the mapping
  std::size_t size = 0;    // of the range
  ~Mapping() { Unmap(); }
  // bytes of fd from offset; an offset that is not on a page boundary maps
  // from the page that holds it.
  void Map(int fd, std::uint64_t offset, std::size_t bytes, bool writable, const std::string& path) {
    size = bytes;
    if (bytes == 0) return;
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t start = offset - offset % page;
    length = bytes + static_cast<std::size_t>(offset - start);
    // The reference is read all along, mostly in order: its pages are
    // mapped in one go rather than faulted in one by one.
    void* m = ::mmap(nullptr, length, writable ? PROT_READ | PROT_WRITE : PROT_READ,
                     writable ? MAP_SHARED : MAP_SHARED | MAP_POPULATE, fd, static_cast<off_t>(start));
    if (m == MAP_FAILED) Throw("cannot map", path, errno);
    at = m;
    data = static_cast<char*>(m) + (offset - start);
    ::madvise(at, length, MADV_SEQUENTIAL);
  }
  void Unmap() {
    if (at) ::munmap(at, length);
    at = nullptr;
    data = nullptr;
  }
};

}  // namespace

std::string Create(std::string_view reference, std::string_view target, int level) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  if (!c) throw std::runtime_error("zstd: out of memory");
  std::string out(ZSTD_compressBound(target.size()), '\0');
  const std::size_t largest = std::max(reference.size(), target.size());
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, WindowLogFor(largest) + 1 > kMaxWindowLog ? kMaxWindowLog
                                                                                           : WindowLogFor(largest) + 1);
  ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1);
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 1);
  std::size_t n = ZSTD_CCtx_refPrefix(c, reference.data(), reference.size());
  if (!ZSTD_isError(n)) n = ZSTD_compress2(c, out.data(), out.size(), target.data(), target.size());
  ZSTD_freeCCtx(c);
  if (ZSTD_isError(n)) throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(n));
  out.resize(n);
  return out;
}

struct Applier::State {
  Mapping reference, output;
  ZSTD_DCtx* d = nullptr;
  ZSTD_outBuffer out{nullptr, 0, 0};
  ContentHash hash;
  // The output up to here was last handed back to the page cache.
  std::size_t released = 0;
  // Patch bytes decoded so far.
  std::size_t consumed = 0;
  bool ended = false;
  bool failed = false;
  // Stands in for the output of an empty file, which maps to nothing.
  char none = 0;
  ~State() { ZSTD_freeDCtx(d); }
};

Applier::Applier(const std::string& referencePath, const std::string& outputPath, std::int64_t outputSize)
    : Applier(referencePath, 0, -1, outputPath, outputSize) {}

Applier::Applier(const std::string& referencePath, std::int64_t offset, std::int64_t length,
                 const std::string& outputPath, std::int64_t outputSize)
    : s_(std::make_unique<State>()) {
  if (offset < 0) throw std::runtime_error("a negative offset into " + referencePath);
  if (outputSize < 0) throw std::runtime_error("a negative size for " + outputPath);
  const int in = ::open(referencePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Throw("cannot open", referencePath, errno);
  struct stat st{};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    throw std::runtime_error("cannot map " + referencePath + ": not a regular file");
  }
  // The range is checked against the file as it is now, not as whoever
  // named it saw it.
  const auto fileSize = static_cast<std::uint64_t>(st.st_size);
  const auto from = static_cast<std::uint64_t>(offset);
  if (from > fileSize || (length >= 0 && static_cast<std::uint64_t>(length) > fileSize - from)) {
    ::close(in);
    throw std::runtime_error("cannot map " + referencePath + ": the range " + std::to_string(offset) + "+" +
                             std::to_string(length) + " is outside its " + std::to_string(fileSize) + " bytes");
  }
  const std::uint64_t bytes = length >= 0 ? static_cast<std::uint64_t>(length) : fileSize - from;
  try {
    s_->reference.Map(in, from, static_cast<std::size_t>(bytes), false, referencePath);
  } catch (...) {
    ::close(in);
    throw;
  }
  ::close(in);

  const int fd = ::open(outputPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) Throw("cannot open", outputPath, errno);
  // Its blocks are taken before it is mapped: a write through the mapping
  // to a disk that has no room left would kill the process instead of
  // failing a call.
  int error = ::ftruncate(fd, 0) != 0 ? errno : 0;
  if (!error && outputSize > 0) error = ::posix_fallocate(fd, 0, outputSize);
  if (error) {
    ::close(fd);
    Throw("cannot make room for", outputPath, error);
  }
  try {
    s_->output.Map(fd, 0, static_cast<std::size_t>(outputSize), true, outputPath);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);

  s_->d = ZSTD_createDCtx();
  if (!s_->d) throw std::runtime_error("zstd: out of memory");
  ZSTD_DCtx_setParameter(s_->d, ZSTD_d_windowLogMax, kMaxWindowLog);
  ZSTD_DCtx_setParameter(s_->d, ZSTD_d_stableOutBuffer, 1);
  const std::size_t r = ZSTD_DCtx_refPrefix(s_->d, s_->reference.data, s_->reference.size);
  if (ZSTD_isError(r)) throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(r));
  s_->out = {s_->output.data ? s_->output.data : &s_->none, s_->output.size, 0};
}

Applier::~Applier() = default;

bool Applier::Fail(std::string why) {
  s_->failed = true;
  if (error_.empty()) error_ = std::move(why);
  return false;
}

bool Applier::Feed(const void* data, std::size_t size) {
  if (s_->failed) return false;
  // The patch goes in by slices: a few bytes of patch can make megabytes
  // of output, and the pages made are only released between two calls.
  auto slice = [this] {
    if (s_->consumed == 0 || s_->out.pos == 0) return kFirstSlice;
    const double perByte = static_cast<double>(s_->out.pos) / static_cast<double>(s_->consumed);
    return std::clamp(static_cast<std::size_t>(static_cast<double>(kOutputPerCall) / perByte), kSmallestSlice,
                      kLargestSlice);
  };
  ZSTD_inBuffer in{data, std::min(size, slice()), 0};
  for (;;) {
    if (in.pos == in.size) {
      if (in.size == size) break;
      in.size = std::min(size, in.size + slice());
    }
    if (s_->ended) return Fail("bytes after the end of the patch");
    const std::size_t before = s_->out.pos, consumed = in.pos;
    const std::size_t r = ZSTD_decompressStream(s_->d, &s_->out, &in);
    s_->consumed += in.pos - consumed;
    if (ZSTD_isError(r)) return Fail(std::string("the patch does not decode: ") + ZSTD_getErrorName(r));
    if (s_->out.pos > before) {
      s_->hash.Update(static_cast<const char*>(s_->out.dst) + before, s_->out.pos - before);
      produced_ = static_cast<std::int64_t>(s_->out.pos);
    }
    if (r == 0) s_->ended = true;
    // Every page written through the mapping stays in the process's
    // resident set until it is unmapped: a 200 MiB file would take 200 MiB.
    // Its bytes are the file's (a shared mapping), so the pages made so far
    // are dropped from the mapping now and then; the few that later matches
    // read again come back from the page cache.
    if (s_->out.pos - s_->released >= kReleaseEvery) {
      const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
      const std::size_t upTo = s_->out.pos - s_->out.pos % page;
      ::madvise(s_->output.at, upTo, MADV_DONTNEED);
      s_->released = s_->out.pos;
    }
    // The output is full and the frame wants to go on: it makes too much.
    if (!s_->ended && in.pos == consumed && s_->out.pos == before)
      return Fail("the patch makes more than " + std::to_string(s_->out.size) + " bytes");
  }
  return true;
}

bool Applier::Finish() {
  if (s_->failed) return false;
  if (!s_->ended) return Fail("the patch ends early, after " + std::to_string(produced_) + " bytes");
  if (static_cast<std::size_t>(produced_) != s_->output.size)
    return Fail("the patch makes " + std::to_string(produced_) + " bytes, not " + std::to_string(s_->output.size));
  sha256_ = s_->hash.HexDigest();
  s_->output.Unmap();
  s_->reference.Unmap();
  return true;
}

}  // namespace TarnCore::BinaryPatch
