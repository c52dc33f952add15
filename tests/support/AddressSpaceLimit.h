// Caps the address space of the calling process at what it uses now plus
// headroom, so that an allocation a test must never make (a buffer sized by
// a hostile file's claim) fails at once instead of quietly succeeding on a
// machine with memory to spare. For death-test children: the cap stays for
// the rest of the process.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace tarn_test {

inline void LimitAddressSpace(std::size_t headroom) {
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t limit = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + headroom;
  rlimit cap{limit, limit};
  ::setrlimit(RLIMIT_AS, &cap);
}

}  // namespace tarn_test
