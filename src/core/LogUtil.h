// The scripts' log calls: straight to the engine log at the three levels,
// with no prefix and no filter.
#pragma once

#include <string>

namespace TarnCore {

class LogUtil {
 public:
  static void Log(const std::string& str);
  static void LogWarning(const std::string& str);
  static void LogError(const std::string& str);
};

}  // namespace TarnCore
