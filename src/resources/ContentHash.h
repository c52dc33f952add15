// ContentHash: the SHA-256 of a file's bytes, in the form the packing tool
// writes into a manifest entry's `hash` (64 lowercase hex digits). Entries
// whose hash has that form are checked against the bytes the downloader
// received, and against the stored file when the manifest journal is
// replayed; any other form of hash is only ever compared for equality.
//
// The build setting TARN_CHECK_CONTENT_HASH (on by default) switches the
// check off, for releases packed by a tool whose 64-hex hashes are not
// SHA-256. One object hashes one stream of bytes; it is not shared between
// threads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace TarnCore {

class ContentHash {
 public:
  // 64 characters, each 0-9 or a-f.
  static bool IsSha256Hex(std::string_view hash);
  // Whether bytes claimed to have this hash are checked: the hash is a
  // SHA-256 and the build checks content.
  static bool Checks(std::string_view hash);
  static std::string Sha256Hex(std::string_view data);

  ContentHash();
  ~ContentHash();
  ContentHash(const ContentHash&) = delete;
  ContentHash& operator=(const ContentHash&) = delete;

  void Update(const void* data, std::size_t size);
  // The digest of everything given since construction or the last Reset.
  std::string HexDigest();
  void Reset();

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
};

}  // namespace TarnCore
