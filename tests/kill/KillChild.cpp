// KillChild: fork, exec and the line reader.
#include "KillChild.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace kill_check {

// Small helpers for the kill check: reading a file whole, ending the run with a message, and
// running a program to its end.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "check_kill: %s\n", why.c_str());
  std::exit(1);
}

int Run(const std::vector<std::string>& argv, const fs::path& log) {
  // Only standard error reaches the log. The result is the raw waitpid status, where 0 means exit
  // code 0.
  Child child(argv, log);
  return child.Wait();
}

}  // namespace kill_check
