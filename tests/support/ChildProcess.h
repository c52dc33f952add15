// Waiting for a program a test started: the tests run the real tarn and
// servers as child processes, and a child that hangs must fail its test,
// not stop the whole suite.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace tarn_test {

struct ChildExit {
  int status = 0;         // as waitpid gives it
  bool timedOut = false;  // killed with SIGKILL at the limit
};

// Waits for pid to end, at most limit; past it the child is killed.
inline ChildExit WaitOrKill(pid_t pid, std::chrono::steady_clock::duration limit) {
  ChildExit exit;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (::waitpid(pid, &exit.status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &exit.status, 0);
      exit.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return exit;
}

}  // namespace tarn_test
