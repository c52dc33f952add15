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
// A kept pending file (OpenKept) has a name the caller derives from what
// the file will hold (ResumableName: a GUID form made of a SHA-256), so a
// later run finds it again; Keep leaves it on disk when the object goes, so
// that a cut transfer can go on from where it stopped.
//
// This is how the downloader streams a file to disk as it arrives (one
// write per received piece, nothing held whole in memory), how the copies
// out of the package and the expansion file are written, and how
// ResourceLoad::SafeReplaceFile writes its whole buffers. One object is used
// by one thread at a time; different objects are independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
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
  // Opens the kept temporary file for appending, creating it empty when it
  // does not exist; size() is what it already holds. One writer at a time:
  // throws (as above) while another object holds it open.
  static std::unique_ptr<PendingFile> OpenKept(std::string target, std::string temporary);
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Appends bytes; throws std::runtime_error when they cannot all be written.
  void Write(const void* data, std::size_t size);
  void Write(std::string_view data) { Write(data.data(), data.size()); }
  std::int64_t size() const { return size_; }
  // Empties the file, to be written again from its start.
  void Restart();
  // The temporary file stays on disk (uncommitted) when this object goes.
  void Keep() { kept_ = true; }

  // Starts writing the bytes so far to the disk and returns at once: a
  // sync of the whole file system that comes later (as after a download
  // of many files) then waits for less, since they are on their way.
  void StartWriteback();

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
  // The same, sparing the full paths in keep; those of them that are on
  // disk go into found (when given), as keep gives them.
  static std::size_t RemoveLeftovers(const std::string& dir, const std::set<std::string>& keep,
                                     std::set<std::string>* found = nullptr);

  // The kept temporary name of target for bytes whose SHA-256 is sha256Hex
  // (see ContentHash::IsSha256Hex), and the name of a small file beside it
  // (its companion: what the writer needs to go on).
  static std::string ResumableName(const std::string& target, std::string_view sha256Hex);
  static std::string CompanionName(const std::string& target, std::string_view sha256Hex);

 private:
  struct Reopen {};
  PendingFile(std::string target, std::string temporary, Reopen);
  void Close();

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  std::int64_t size_ = 0;
  bool committed_ = false;
  bool kept_ = false;
};

}  // namespace TarnCore
