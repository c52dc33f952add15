// PendingFile: write beside, then rename over.
#include "resources/PendingFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>

#include "core/Guid.h"
#include "resources/WriteAll.h"

namespace TarnCore {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void ThrowErrno(const std::string& what, const std::string& path, int error) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

// So that a rename survives a power cut; a directory that cannot be synced
// still holds the renamed file, so this is best effort.
void SyncDirectoryOf(const std::string& path) {
  const std::string dir = fs::path(path).parent_path().string();
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

constexpr std::size_t kGuidLength = 36;

// Opens path, making the folders above it first when they are missing: a
// file of a folder that exists (nearly every one) costs no look at it.
int OpenMakingFolders(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd >= 0 || errno != ENOENT) return fd;
  const fs::path parent = fs::path(path).parent_path();
  if (parent.empty()) return fd;
  fs::create_directories(parent);
  return ::open(path.c_str(), flags, 0644);
}

bool IsGuidText(std::string_view text) {
  if (text.size() != kGuidLength) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // These are the places of the dashes in the 8-4-4-4-12 form. Only lower-case hex digits pass,
    // so a GUID in capitals is not recognised.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

PendingFile::PendingFile(std::string target) : target_(std::move(target)), temp_(target_ + NewGuid()) {
  fd_ = OpenMakingFolders(temp_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
  if (fd_ < 0) ThrowErrno("cannot create", temp_, errno);
}

PendingFile::PendingFile(std::string target, std::string temporary, Reopen)
    : target_(std::move(target)), temp_(std::move(temporary)) {
  fd_ = OpenMakingFolders(temp_, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd_ < 0) ThrowErrno("cannot open", temp_, errno);
  struct stat st{};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    throw std::runtime_error("cannot open " + temp_ + ": not a regular file");
  }
  // A writer that was stopped may still be appending to it for a moment;
  // two writers would interleave their bytes.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    Close();
    ThrowErrno("cannot lock", temp_, error);
  }
  size_ = static_cast<std::int64_t>(st.st_size);
}

std::unique_ptr<PendingFile> PendingFile::OpenKept(std::string target, std::string temporary) {
  return std::unique_ptr<PendingFile>(new PendingFile(std::move(target), std::move(temporary), Reopen{}));
}

PendingFile::~PendingFile() {
  Close();
  if (!committed_ && !kept_) ::unlink(temp_.c_str());
}

void PendingFile::Restart() {
  if (fd_ < 0) throw std::runtime_error("cannot write " + temp_ + ": it is closed");
  if (::ftruncate(fd_, 0) != 0) ThrowErrno("cannot empty", temp_, errno);
  size_ = 0;
}

void PendingFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void PendingFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0) throw std::runtime_error("cannot write " + temp_ + ": it is closed");
  if (const int error = WriteAll(fd_, data, size)) ThrowErrno("cannot write", temp_, error);
  // Counted only after the whole piece is written; a failed write throws and leaves the count as
  // it was.
  size_ += static_cast<std::int64_t>(size);
}

void PendingFile::StartWriteback() {
#ifdef __linux__
  // Best effort: without it the bytes still go to the disk, only later.
  if (fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

bool PendingFile::Commit(bool durable) {
  if (committed_ || fd_ < 0) throw std::logic_error("PendingFile::Commit of " + target_ + " twice");
  if (durable && ::fsync(fd_) != 0) ThrowErrno("cannot flush", temp_, errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) ThrowErrno("cannot close", temp_, errno);
  // One rename over the target rather than "delete the target, then move
  // the new file in": between those two steps a crash would lose the file.
  // A temporary file that is gone is no failure of the move: false.
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    if (errno == ENOENT && ::access(temp_.c_str(), F_OK) != 0 && errno == ENOENT) return false;
    throw std::runtime_error("cannot move " + temp_ + " over " + target_ + ": " + std::strerror(errno));
  }
  committed_ = true;
  if (durable) SyncDirectoryOf(target_);
  return true;
}

bool PendingFile::IsTemporaryName(std::string_view fileName) {
  // The name must be longer than the GUID's 36 characters, so a file named by a bare GUID is not
  // taken for a leftover.
  return fileName.size() > kGuidLength && IsGuidText(fileName.substr(fileName.size() - kGuidLength));
}

std::size_t PendingFile::RemoveLeftovers(const std::string& dir) { return RemoveLeftovers(dir, {}); }

namespace {

// A GUID's text form of the first 128 bits of a SHA-256, marked as a
// made-up one (version 8) with the given variant digit, so that it never
// equals a random one (version 4).
std::string GuidOfHash(std::string_view sha256Hex, char variant) {
  std::string text;
  text.reserve(kGuidLength);
  for (std::size_t i = 0, at = 0; i < kGuidLength; ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      text += '-';
      continue;
    }
    const char c = at < sha256Hex.size() ? sha256Hex[at] : '0';
    ++at;
    text += i == 14 ? '8' : i == 19 ? variant : c;
  }
  return text;
}

}  // namespace

std::string PendingFile::ResumableName(const std::string& target, std::string_view sha256Hex) {
  return target + GuidOfHash(sha256Hex, '8');
}

std::string PendingFile::CompanionName(const std::string& target, std::string_view sha256Hex) {
  return target + GuidOfHash(sha256Hex, '9');
}

std::size_t PendingFile::RemoveLeftovers(const std::string& dir, const std::set<std::string>& keep,
                                         std::set<std::string>* found) {
  // Normal form to the path as keep gives it.
  std::map<std::string, const std::string*> spared;
  for (const std::string& path : keep) spared.emplace(fs::path(path).lexically_normal().string(), &path);
  std::size_t removed = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_regular_file(kind) || !IsTemporaryName(it->path().filename().native())) continue;
    if (auto at = spared.find(it->path().lexically_normal().string()); at != spared.end()) {
      if (found) found->insert(*at->second);
      continue;
    }
    std::error_code gone;
    if (fs::remove(it->path(), gone)) ++removed;
  }
  return removed;
}

}  // namespace TarnCore
