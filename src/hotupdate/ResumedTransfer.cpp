// Kept bytes, their validator and the check of a partial answer.
#include "hotupdate/ResumedTransfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <vector>

#include "resources/ContentHash.h"
#include "resources/PendingFile.h"
#include "resources/WriteAll.h"

namespace TarnCore::ResumedTransfer {

namespace {

// A validator is one header value: printable, short.
constexpr std::size_t kMaxValidator = 256;

// Space passes, since a Last-Modified date contains spaces; CR, LF and bytes above 0x7e do not, so
// an accepted value stays within one header line.
bool Printable(std::string_view text) {
  if (text.empty() || text.size() > kMaxValidator) return false;
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) return false;
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Takes the whole text or nothing: from_chars must stop exactly at the end, so "12x", "*" and a
// value too large for 64 bits fail, and a negative one is turned down afterwards.
bool Number(std::string_view text, std::int64_t& value) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

}  // namespace

// Feeds the bytes already on disk into hash, so that hashing can go on with the bytes that arrive
// next, and returns their count, the offset to resume from. If there are more than expected, or
// they cannot be read in full, hash and file are both started over and the result is 0, which
// keeps the two in step.
std::int64_t HashKeptBytes(PendingFile& file, ContentHash& hash, std::int64_t expected) {
  hash.Reset();
  const std::int64_t kept = file.size();
  if (kept == 0) return 0;
  bool good = kept <= expected;
  if (good) {
    const int fd = ::open(file.temporary().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    good = fd >= 0;
    std::vector<char> piece(1 << 17);
    std::int64_t read = 0;
    while (good && read < kept) {
      const ssize_t got = ::read(fd, piece.data(), piece.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      // Bytes beyond the size taken at the start are left out of the hash.
      const std::int64_t use = std::min<std::int64_t>(got, kept - read);
      hash.Update(piece.data(), static_cast<std::size_t>(use));
      read += use;
    }
    if (fd >= 0) ::close(fd);
    good = good && read == kept;
  }
  if (good) return kept;
  hash.Reset();
  file.Restart();
  return 0;
}

std::string ReadValidator(const std::string& companion) {
  const int fd = ::open(companion.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  // One byte over the limit, so that a companion of 257 bytes or more is seen as too long and not
  // mistaken for its first 256.
  char text[kMaxValidator + 1];
  std::size_t have = 0;
  for (;;) {
    const ssize_t got = ::read(fd, text + have, sizeof text - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
    if (have == sizeof text) break;
  }
  ::close(fd);
  const std::string_view value(text, have);
  return have <= kMaxValidator && Printable(value) ? std::string(value) : std::string();
}

void WriteValidator(const std::string& companion, const std::string& validator) {
  if (validator.empty()) {
    ::unlink(companion.c_str());
    return;
  }
  // Written in place: a kill mid-write leaves a validator the server does
  // not know, and its answer is then the whole file.
  const int fd = ::open(companion.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  if (WriteAll(fd, validator.data(), validator.size()) != 0) {
    ::close(fd);
    ::unlink(companion.c_str());
    return;
  }
  ::close(fd);
}

// Prefers the ETag, but only one that starts with a quote: a weak tag such as W/"a" falls through
// to Last-Modified. Empty when neither is usable.
std::string ValidatorOf(std::string_view etag, std::string_view lastModified) {
  etag = Trim(etag);
  lastModified = Trim(lastModified);
  if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"' && Printable(etag)) return std::string(etag);
  if (Printable(lastModified)) return std::string(lastModified);
  return {};
}

bool RangeFits(std::string_view contentRange, std::int64_t offset, std::int64_t expected) {
  contentRange = Trim(contentRange);
  constexpr std::string_view kUnit = "bytes ";
  if (contentRange.substr(0, kUnit.size()) != kUnit) return false;
  contentRange.remove_prefix(kUnit.size());
  const std::size_t dash = contentRange.find('-'), slash = contentRange.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
  std::int64_t first = 0, last = 0, total = 0;
  return Number(contentRange.substr(0, dash), first) && Number(contentRange.substr(dash + 1, slash - dash - 1), last) &&
         Number(contentRange.substr(slash + 1), total) && first == offset && total == expected && last == expected - 1;
}

}  // namespace TarnCore::ResumedTransfer
