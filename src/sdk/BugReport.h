// BugReport: turns errors of the framework and the scripts into crash
// reports of vantcore. It watches the engine log for errors and exceptions
// and the engine's report of exceptions that nothing caught, reduces each to
// a name, a reason and a cleaned stack trace (with the Lua traceback split
// out of Lua errors) and hands them to CBugReportReportExceptionWithCategory.
//
// Constructing one installs both hooks; the registry leaves its slot empty,
// so nothing reports unless some code constructs a BugReport. The hooks run
// on whatever thread logs or fails; they only read two atomic switches and
// call the library, which accepts calls from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "engine/EngineLog.h"

namespace TarnCore {

enum class LogSeverity : int32_t {
  Log = 0,
  LogDebug = 1,
  LogInfo = 2,
  LogWarning = 3,
  LogAssert = 4,
  LogError = 5,
  LogException = 6,
};

class BugReport {
 public:
  static constexpr const char* VANTCoreDLL = "vantcore";
  // Every report goes to the crash service under this category.
  static constexpr int32_t ReportCategory = 4;

  BugReport();
  ~BugReport();
  BugReport(const BugReport&) = delete;
  BugReport& operator=(const BugReport&) = delete;

  // One native call each, arguments unchanged. A function the library does
  // not export throws an error that names it.
  void Prepare();
  void SetUserIdentifier(const std::string& userId);
  void SetUserValue(const std::string& key, const std::string& value);
  void SetTag(int32_t tag);
  void ReportExceptionWithCategory(int32_t category, const std::string& name, const std::string& reason,
                                   const std::string& callStack, const std::string& extraInfo, bool terminate);

  // While set, both hooks ignore everything.
  bool UncaughtAutoReportOnce() const;
  void UncaughtAutoReportOnce(bool value);
  // The lowest severity the log hook reports (LogError at first).
  LogSeverity AutoReportLogLevel() const;
  void AutoReportLogLevel(LogSeverity value);

  // Subscribes (again) or removes both hooks.
  void RegisterExceptionHandler();
  void UnregisterExceptionHandler();

  // The switches and the subscriptions live apart from the object: the engine
  // calls its listeners from copies made under its lock, so a hook may still
  // run just after it was removed and must find its state alive.
  struct Hooks;

 private:
  std::shared_ptr<Hooks> m_hooks;
};

}  // namespace TarnCore
