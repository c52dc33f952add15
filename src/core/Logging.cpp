// LogUtil, Dbg and Profile: the three small helpers in front of the engine log.
#include <ctime>

#include <fmt/format.h>

#include "core/Dbg.h"
#include "core/LogUtil.h"
#include "core/Profile.h"
#include "engine/EngineLog.h"

namespace TarnCore {

using engine::EngineLog;

void LogUtil::Log(const std::string& str) { EngineLog::Info(str); }
void LogUtil::LogWarning(const std::string& str) { EngineLog::Warning(str); }
void LogUtil::LogError(const std::string& str) { EngineLog::Error(str); }

EngineLocal<DEBUGLEVEL> Dbg::debugLevel;

// Builds the local time stamp put before each message, ending in a space. Seconds and milliseconds
// come from one clock reading, so they belong to the same instant.
std::string Dbg::getHead() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  // Fills the caller's own struct, whereas localtime would share one static buffer between
  // threads.
  localtime_r(&t, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as 2024-03.
  return fmt::format("[{:04}-{:02}-{:02} {:02}:{:02}:{:02} {:03}] ", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms);
}

void Dbg::INFO_MSG(const std::string&) {}

// The stamp is built only once the level check has passed. Debug messages go out at the engine
// log's info level.
void Dbg::DEBUG_MSG(const std::string& s) {
  if (*debugLevel <= DEBUGLEVEL::DEBUG) EngineLog::Info(getHead() + s);
}

void Dbg::WARNING_MSG(const std::string& s) {
  if (*debugLevel <= DEBUGLEVEL::WARNING) EngineLog::Warning(getHead() + s);
}

void Dbg::ERROR_MSG(const std::string& s) {
  if (*debugLevel <= DEBUGLEVEL::ERROR) EngineLog::Error(getHead() + s);
}

void Dbg::profileStart(const std::string&) {}
void Dbg::profileEnd(const std::string&) {}

void Profile::start() { startTime = Clock::now(); }

// Leaves startTime as it is, so a second end() measures again from the same start().
void Profile::end() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - startTime).count();
  report(ms);
}

void Profile::report(int64_t milliseconds) const {
  // Whole milliseconds are compared: 99 stays silent, 100 is logged. The warning is still subject
  // to debugLevel.
  if (milliseconds >= 100)
    Dbg::WARNING_MSG("Profile::profile(): '" + _name + "' took " + std::to_string(milliseconds) + " ms");
}

}  // namespace TarnCore
