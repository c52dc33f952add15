// The resident set of this process, for the memory benchmarks: a line of
// /proc/self/status ("VmRSS:", "VmHWM:") in bytes, and a reset of its
// high-water mark to the resident set now.
#pragma once

#include <fstream>
#include <string>

namespace tarn_bench {

inline double StatusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) * 1024.0;
  return -1;
}

inline bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
}

}  // namespace tarn_bench
