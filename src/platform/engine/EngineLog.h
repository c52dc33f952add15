// The engine's log: messages of a type (log, warning, error, assert,
// exception) written to the host's output while the log is enabled, and
// handed to log-message listeners. Process-wide and safe from any thread:
// listeners run on the thread that logs, outside the log's lock.
//
// While disabled, messages are dropped before the output and the listeners,
// as a shipped build's silent log is.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace engine {

enum class LogType { Error, Assert, Warning, Log, Exception };

class EngineLog {
 public:
  using Listener = std::function<void(const std::string& condition,
                                      const std::string& stackTrace, LogType type)>;
  using Sink = std::function<void(LogType type, const std::string& message)>;
  using ExceptionListener = std::function<void(std::exception_ptr error)>;

  static void Write(LogType type, const std::string& message);
  static void Info(const std::string& message) { Write(LogType::Log, message); }
  static void Warning(const std::string& message) { Write(LogType::Warning, message); }
  static void Error(const std::string& message) { Write(LogType::Error, message); }

  static bool Enabled();
  static void SetEnabled(bool enabled);
  // For developers: keeps the log on whatever SetEnabled asks.
  static void KeepEnabled(bool keep);

  // Where enabled output goes; the default writes to standard error.
  static void SetSink(Sink sink);
  static int AddListener(Listener listener);
  static void RemoveListener(int id);

  // The engine's report of an exception that nothing caught: written as an
  // exception message ("TypeName: what") and handed to the listeners below.
  static void ReportException(std::exception_ptr error);
  static int AddUncaughtExceptionListener(ExceptionListener listener);
  static void RemoveUncaughtExceptionListener(int id);

  // "Type: message" for an exception: the dynamic type's name, qualified
  // with dots ("luabind.LuaException").
  static std::string Describe(std::exception_ptr error);
  static std::string CurrentStackTrace();
  static const char* TypeLabel(LogType type);
};

}  // namespace engine
