// BundleStream: an asset bundle (a zip archive) written straight to its file
// as its members are read, and hashed as it is written, so that building a
// bundle of any size takes a few buffers of memory, not the bundle twice
// over (made in memory, then hashed, then written).
//
// The bytes depend on nothing but the members, as ZipWriter's do: members go
// out sorted by entry name, each with the one fixed DOS time stamp
// (2000-01-01 00:00) and Unix mode 0644, no extra fields and no comment.
// Sizes and CRC of a member follow its data in a data descriptor (the
// archive is written in one pass, never sought back), and the central
// directory has them as every reader uses them. Deflate runs at level 1.
//
// Each member's bytes are hashed as they are read and compared with the
// SHA-256 its check gave: a file changed since then fails the bundle. The
// archive appears under its name only once whole (written beside, then
// renamed). Zip64 is not written: a member or archive of 4 GiB or more, or
// more than 65,535 members, is an error.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "release/ZipWriter.h"

namespace TarnRelease {

struct BundleMember {
  std::string entry;             // the name inside the bundle
  ZipMethod method = ZipMethod::Deflate;
  std::filesystem::path file;    // read from here, unless it is empty:
  std::string_view bytes;        //   then these (a framework default)
  std::string sha256;            // what the member's bytes must hash to
  std::size_t tag = 0;           // the caller's, given back on failure
};

struct BundleStreamError : std::runtime_error {
  BundleStreamError(std::size_t memberTag, const std::string& what) : std::runtime_error(what), tag(memberTag) {}
  std::size_t tag;  // the member at fault
};

// Writes the bundle to target and returns its SHA-256 (lowercase hex).
// Throws BundleStreamError naming the member at fault, or
// std::runtime_error for the archive; target is then left as it was.
std::string WriteBundleStream(const std::filesystem::path& target, std::vector<BundleMember> members);

// The SHA-256 of a file read in chunks, and its first headBytes into head.
// Throws std::runtime_error("cannot be read").
std::string HashFileStream(const std::filesystem::path& file, std::string& head, std::size_t headBytes);

// A file of the release that is not a bundle (a script, a database), copied
// to target the same way: in chunks, checked against its hash, whole or not
// at all. Returns its SHA-256.
std::string CopyMemberStream(const std::filesystem::path& target, const BundleMember& member);

}  // namespace TarnRelease
