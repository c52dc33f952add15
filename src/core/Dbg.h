// The framework's level-filtered logger: each line starts with a local time
// stamp. A message of level L is written when debugLevel <= L, so NOLOG
// silences everything and the default DEBUG lets everything through. The
// level lives for one engine: a fresh engine starts at DEBUG again.
#pragma once

#include <cstdint>
#include <string>

#include "core/EngineLocal.h"

namespace TarnCore {

enum class DEBUGLEVEL : int32_t { DEBUG = 0, INFO = 1, WARNING = 2, ERROR = 3, NOLOG = 4 };

class Dbg {
 public:
  static EngineLocal<DEBUGLEVEL> debugLevel;  // DEBUG until set

  // "[yyyy-MM-dd HH:mm:ss fff] ", local time.
  static std::string getHead();
  static void INFO_MSG(const std::string& s);  // never written
  static void DEBUG_MSG(const std::string& s);
  static void WARNING_MSG(const std::string& s);
  static void ERROR_MSG(const std::string& s);
  static void profileStart(const std::string& name);
  static void profileEnd(const std::string& name);
};

}  // namespace TarnCore
