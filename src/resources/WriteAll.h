// Writing a whole buffer to a file descriptor: write(2) may take less than
// it was given, or be interrupted by a signal, and either is not a failure.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace TarnCore {

// 0 once every byte is written, else the errno of the write that failed
// (EIO for a write that took nothing).
inline int WriteAll(int fd, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t wrote = ::write(fd, next, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    if (wrote == 0) return EIO;
    next += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return 0;
}

}  // namespace TarnCore
