// BinaryPatch: a file expressed as the changes from another one, in zstd's
// patch mode (the older file is the reference prefix of one long-window
// compression, as `zstd --patch-from` writes it), so a client that holds
// the older bytes fetches little more than what changed.
//
// Create makes a patch from two files' bytes. Applier turns a patch back
// into the newer file as the patch arrives, piece by piece: the reference
// is mapped read-only and the output is written through a shared mapping
// of the output file (its blocks reserved for the expected length up
// front, so a full disk fails the constructor), so neither file is copied
// onto the heap whatever its size; the decoder's own state is a few
// hundred KiB. The output pages made so far leave the process's resident
// set every 16 MiB (they stay in the page cache), so patching a large file
// holds about the reference's mapped pages and a few tens of MiB more.
// SHA-256 of the output is computed as it is made.
//
// A patch that is corrupt, made from other reference bytes (zstd checks
// the frame's checksum) or that makes more or fewer bytes than expected
// fails with a reason; the output file then holds garbage and must be
// dropped. Any thread; one Applier is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace TarnCore::BinaryPatch {

// The patch turning reference into target. Throws std::runtime_error when
// zstd fails (out of memory).
std::string Create(std::string_view reference, std::string_view target, int level = 19);

class Applier {
 public:
  // Maps referencePath and outputPath (created or truncated to outputSize).
  // Throws std::runtime_error saying why when either cannot be mapped.
  Applier(const std::string& referencePath, const std::string& outputPath, std::int64_t outputSize);
  // The reference is the length bytes of referencePath from offset (the
  // rest of the file for a negative length), such as a stored entry of an
  // archive; a range outside the file throws.
  Applier(const std::string& referencePath, std::int64_t offset, std::int64_t length, const std::string& outputPath,
          std::int64_t outputSize);
  ~Applier();
  Applier(const Applier&) = delete;
  Applier& operator=(const Applier&) = delete;

  // Decodes the next bytes of the patch. False (why in error()) once the
  // patch fails; every later call is false too.
  bool Feed(const void* data, std::size_t size);
  // True when the patch ended exactly at outputSize bytes; the output is
  // flushed to the file (not to the disk) and unmapped.
  bool Finish();
  const std::string& error() const { return error_; }
  // The SHA-256 of the output, once Finish returned true.
  const std::string& sha256() const { return sha256_; }
  std::int64_t produced() const { return produced_; }

 private:
  struct State;
  bool Fail(std::string why);

  std::unique_ptr<State> s_;
  std::string error_;
  std::string sha256_;
  std::int64_t produced_ = 0;
};

}  // namespace TarnCore::BinaryPatch
