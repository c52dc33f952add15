// PendingFile: a file being written under a temporary name beside its
// target, and moved over the target in one rename only once it is whole.
// The target holds its old content or its new content, never a part: a
// crash, a kill or a failed write leaves at most the temporary name behind.
//
// The temporary name is the target's full path followed directly by a new
// GUID (core/Guid.h), so it lies in the target's folder (the rename never
// crosses a file system) and no two writers share one. An object that is
// destroyed without Commit deletes its temporary file; after a kill,
// RemoveLeftovers deletes such names from a folder tree.
//
// This is how the downloader streams a file to disk as it arrives (one
// write per received piece, nothing held whole in memory), how the copies
// out of the package and the expansion file are written, and how
// ResourceLoad::SafeReplaceFile writes its whole buffers. One object is used
// by one thread at a time; different objects are independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace TarnCore {

class PendingFile {
 public:
  // Creates the target's parent folders and the temporary file (a new,
  // empty file). Throws std::runtime_error (or a filesystem_error) saying
  // why when it cannot.
  explicit PendingFile(std::string target);
  // Deletes the temporary file unless it was committed.
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Appends bytes; throws std::runtime_error when they cannot all be written.
  void Write(const void* data, std::size_t size);
  void Write(std::string_view data) { Write(data.data(), data.size()); }
  std::int64_t size() const { return size_; }

  // Closes the file and renames it over the target. With durable, the
  // bytes and then the rename are flushed to disk first and after; without,
  // the rename still replaces the target whole for every reader, but a power
  // cut may lose the new content. False (target untouched) when the
  // temporary file vanished; a failure throws and leaves the target as it
  // was. Once only.
  bool Commit(bool durable);

  const std::string& target() const { return target_; }
  const std::string& temporary() const { return temp_; }

  // Whether a file name is a target's name followed by a GUID in its text form.
  static bool IsTemporaryName(std::string_view fileName);
  // Deletes every regular file below dir (recursively) whose name is a
  // temporary name: what writers killed before their Commit left. The
  // number deleted; a folder that cannot be read is skipped.
  static std::size_t RemoveLeftovers(const std::string& dir);

 private:
  void Close();

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  std::int64_t size_ = 0;
  bool committed_ = false;
};

}  // namespace TarnCore
