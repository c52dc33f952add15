// GameProcess: the game's client as a process of its own (`tarn run` of
// this program), so that a reload starts the application afresh as a
// phone does, and a game that crashes takes nothing else with it.
//
// Its standard output comes back through a pipe, for the owner to pass on
// and to read the client's lines from; its standard error is the owner's.
// Its standard input is a pipe the owner writes typed lines to. It runs in
// a process group of its own, so a Ctrl-C at the terminal reaches the owner
// alone, which then stops it (Stop).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tarn {

class GameProcess {
 public:
  // Starts program with args; throws std::runtime_error when it cannot.
  GameProcess(const std::string& program, const std::vector<std::string>& args);
  ~GameProcess();  // stops it, when it still runs
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;

  // Its output, for poll(); -1 once it ended.
  int output() const { return out_; }
  // What it wrote since the last call (never blocks), also what came while
  // it was being stopped.
  std::string Read();
  // A line for it to read.
  void Type(const std::string& line);

  // Its exit status once it ended by itself (128 + the signal when a
  // signal ended it); nothing while it runs.
  std::optional<int> Ended();
  // Stops it as an interrupt does (SIGTERM: the client ends its frame loop
  // and exits 130, without the explanation a Ctrl-C gets), waits for it up
  // to grace, then kills it; its exit status.
  int Stop(std::chrono::milliseconds grace = std::chrono::seconds(10));

 private:
  static int StatusCode(int status);
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
  std::optional<int> code_;
  std::string held_;  // read while stopping, not yet passed on
};

}  // namespace tarn
