// A named stopwatch for sections that should be fast: end() warns through
// Dbg when the section took 100 ms or more, and is silent otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace TarnCore {

class Profile {
 public:
  using Clock = std::chrono::system_clock;
  explicit Profile(std::string name) : _name(std::move(name)) {}
  void start();
  void end();
  // Writes the warning for a section of that many whole milliseconds.
  void report(int64_t milliseconds) const;

  Clock::time_point startTime{};

 private:
  std::string _name;
};

}  // namespace TarnCore
