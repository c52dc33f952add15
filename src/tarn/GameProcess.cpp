/*
 * Starts a program with its standard input and output on pipes, then reads, writes and reaps it
 * without blocking its owner, except at the end of a forced stop. The constructor sets up both
 * pipe ends and the child's signal state. Read, Type and Ended then work on the two descriptors
 * and the pid. Stop calls Ended and Read in turn, and the exit status is stored once in code_,
 * which the other calls consult before they touch the pid again.
 */
#include "tarn/GameProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace tarn {

GameProcess::GameProcess(const std::string& program, const std::vector<std::string>& args) {
  int out[2], in[2];
  // Close-on-exec keeps the four original descriptors out of the child; the copies dup2 makes as
  // its standard input and output lack the flag and survive.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
  if (::pipe2(in, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Ignored and blocked signals are inherited across exec, so all are reset and unblocked; SIGTERM
  // from Stop then reaches the child. Group 0 means a new group with the child's own pid.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out[1]);
  ::close(in[0]);
  // posix_spawn returns the error number instead of setting errno, hence strerror(rc).
  if (rc != 0) {
    ::close(out[0]);
    ::close(in[1]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }
  out_ = out[0];
  in_ = in[1];
  ::fcntl(out_, F_SETFL, ::fcntl(out_, F_GETFL) | O_NONBLOCK);
  ::fcntl(in_, F_SETFL, ::fcntl(in_, F_GETFL) | O_NONBLOCK);
}

GameProcess::~GameProcess() {
  if (!code_) Stop();
  if (out_ >= 0) ::close(out_);
  if (in_ >= 0) ::close(in_);
}

std::string GameProcess::Read() {
  std::string text = std::exchange(held_, {});
  if (out_ < 0) return text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) {  // its end: nothing more will come
      ::close(out_);
      out_ = -1;
    }
    break;
  }
  return text;
}

void GameProcess::Type(const std::string& line) {
  if (in_ < 0) return;
  const std::string text = line + "\n";
  // A client that reads nothing while its pipe is full loses the line
  // rather than stopping the loop that watches the project.
  [[maybe_unused]] const ssize_t n = ::write(in_, text.data(), text.size());
}

int GameProcess::StatusCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // SIGKILL (9) gives 137, SIGTERM (15) gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::optional<int> GameProcess::Ended() {
  if (code_ || pid_ <= 0) return code_;
  int status = 0;
  // waitpid reaps the child, after which its pid may be reused; code_ stops a second wait or kill
  // on it.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) code_ = StatusCode(status);
  return code_;
}

int GameProcess::Stop(std::chrono::milliseconds grace) {
  if (Ended()) return *code_;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (!Ended() && std::chrono::steady_clock::now() < deadline) {
    // Read hands back held_ with the new output appended, so assigning it here accumulates rather
    // than overwrites.
    held_ = Read();  // a client blocked on a full pipe would never see its interrupt
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!code_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    code_ = StatusCode(status);
  }
  return *code_;
}

}  // namespace tarn
