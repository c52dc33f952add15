// ReplaceFile: the temporary file, the flushes and the one rename.
#include "resources/FileReplace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "core/Guid.h"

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

}  // namespace

void WriteAll(int fd, std::string_view data, const std::string& path) {
  const char* next = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t wrote = ::write(fd, next, left);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("cannot write", path, errno);
    }
    next += wrote;
    left -= static_cast<std::size_t>(wrote);
  }
}

bool ReplaceFile(const std::string& target, bool durable,
                 const std::function<void(int fd, const std::string& path)>& write) {
  // One rename over the target rather than "delete the target, then move
  // the new file in": between those two steps a crash would lose the file.
  const std::string temp = target + NewGuid();
  fs::path parent = fs::path(target).parent_path();
  if (!parent.empty()) fs::create_directories(parent);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) ThrowErrno("cannot create", temp, errno);
  try {
    write(fd, temp);
    if (durable && ::fsync(fd) != 0) ThrowErrno("cannot flush", temp, errno);
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) ThrowErrno("cannot close", temp, errno);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw;
  }
  std::error_code missing;
  if (!fs::exists(temp, missing)) return false;
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int error = errno;
    std::error_code ignored;
    fs::remove(temp, ignored);
    ThrowErrno("cannot move " + temp + " over", target, error);
  }
  if (durable) SyncDirectoryOf(target);
  return true;
}

}  // namespace TarnCore
