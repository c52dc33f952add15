// KillChild: the processes the kill check starts (tarn pack, tarn serve,
// tarn run), with their output read line by line as it comes, and killed
// with SIGKILL when the check says so.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kill_check {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const fs::path& path);
// Prints why and ends the check with 1.
[[noreturn]] void Fail(const std::string& why);

// A child process with its standard error in a file, and its standard
// output on a pipe the parent reads line by line, or in that file too (for
// a child whose output nobody reads to its end: a full pipe would stop it).
class Child {
 public:
  Child(const std::vector<std::string>& argv, const fs::path& errFile, bool outputToFile = false) {
    int fds[2];
    if (::pipe(fds) != 0) Fail("pipe: " + std::string(std::strerror(errno)));
    pid_ = ::fork();
    if (pid_ < 0) Fail("fork: " + std::string(std::strerror(errno)));
    if (pid_ == 0) {
      const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(outputToFile ? err : fds[1], STDOUT_FILENO);
      if (err >= 0) ::dup2(err, STDERR_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~Child() {
    if (running()) Kill();
    if (out_ >= 0) ::close(out_);
  }

  // The next whole line of its output, waiting until the deadline; nullopt
  // at the deadline or at the end of its output.
  std::optional<std::string> NextLine(Clock::time_point deadline) {
    for (;;) {
      if (auto at = buffer_.find('\n'); at != std::string::npos) {
        std::string line = buffer_.substr(0, at);
        buffer_.erase(0, at + 1);
        output_ += line + "\n";
        return line;
      }
      const auto now = Clock::now();
      if (now >= deadline || closed_) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count()));
      char piece[4096];
      const ssize_t got = ::read(out_, piece, sizeof piece);
      if (got > 0) buffer_.append(piece, static_cast<size_t>(got));
      if (got == 0) closed_ = true;
    }
  }
  // Its exit status once it ended by itself (the output read to its end).
  int Wait() {
    while (NextLine(Clock::now() + std::chrono::seconds(60))) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  void Kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool running() const { return pid_ > 0; }
  // Its output has ended: it exited (or closed its output).
  bool closed() const { return closed_ && buffer_.find('\n') == std::string::npos; }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool closed_ = false;
  std::string buffer_, output_;
};

// Runs argv to its end; its exit status.
int Run(const std::vector<std::string>& argv, const fs::path& log);

}  // namespace kill_check
