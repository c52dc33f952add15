// The process-wide engine log. One mutex guards the sink and the listener
// lists; they are copied out under it and called outside it, so a listener
// may log again or (un)register without deadlock.
#include "engine/EngineLog.h"

#include <atomic>
#include <cstdio>
#include <execinfo.h>
#include <map>
#include <mutex>

#include "engine/Object.h"

namespace engine {

namespace {
struct LogState {
  std::mutex mutex;
  std::atomic<bool> enabled{true};
  std::atomic<bool> keepEnabled{false};
  EngineLog::Sink sink;
  // One counter serves both maps, so an id names one listener in one map; passing it to the other
  // list's remove function erases nothing.
  int nextId = 1;
  std::map<int, EngineLog::Listener> listeners;
  std::map<int, EngineLog::ExceptionListener> exceptionListeners;
};

LogState& L() {
  static LogState* state = new LogState;  // outlives every static that logs on exit
  return *state;
}

void DefaultSink(LogType type, const std::string& message) {
  std::fprintf(stderr, "[%s] %s\n", EngineLog::TypeLabel(type), message.c_str());
}
}  // namespace

const char* EngineLog::TypeLabel(LogType type) {
  switch (type) {
    case LogType::Error: return "error";
    case LogType::Assert: return "assert";
    case LogType::Warning: return "warning";
    case LogType::Log: return "info";
    case LogType::Exception: return "exception";
  }
  // Reached for a value outside the enum, since the switch covers its named ones.
  return "?";
}

void EngineLog::Write(LogType type, const std::string& message) {
  auto& l = L();
  // Tested before the lock, so a silenced message costs two atomic reads and no copying.
  if (!l.enabled.load(std::memory_order_relaxed) && !l.keepEnabled.load(std::memory_order_relaxed)) return;
  Sink sink;
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(l.mutex);
    sink = l.sink;
    for (auto& [id, fn] : l.listeners) listeners.push_back(fn);
  }
  // An empty sink means standard error, so passing an empty Sink to SetSink restores the default.
  if (sink) sink(type, message);
  else DefaultSink(type, message);
  // Works on copies, so a listener removed meanwhile by another thread or an earlier listener can
  // still get this message.
  for (auto& fn : listeners) fn(message, std::string(), type);
}

bool EngineLog::Enabled() { return L().enabled.load() || L().keepEnabled.load(); }
void EngineLog::KeepEnabled(bool keep) { L().keepEnabled.store(keep); }
void EngineLog::SetEnabled(bool enabled) { L().enabled.store(enabled); }

void EngineLog::SetSink(Sink sink) {
  std::lock_guard lock(L().mutex);
  L().sink = std::move(sink);
}

int EngineLog::AddListener(Listener listener) {
  std::lock_guard lock(L().mutex);
  int id = L().nextId++;
  L().listeners[id] = std::move(listener);
  return id;
}

void EngineLog::RemoveListener(int id) {
  std::lock_guard lock(L().mutex);
  L().listeners.erase(id);
}

int EngineLog::AddUncaughtExceptionListener(ExceptionListener listener) {
  std::lock_guard lock(L().mutex);
  int id = L().nextId++;
  L().exceptionListeners[id] = std::move(listener);
  return id;
}

void EngineLog::RemoveUncaughtExceptionListener(int id) {
  std::lock_guard lock(L().mutex);
  L().exceptionListeners.erase(id);
}

std::string EngineLog::Describe(std::exception_ptr error) {
  try {
    // Rethrowing is how the dynamic type is reached. The pointer must not be null here;
    // ReportException tests for that before calling.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    // Qualified with dots, as crash services expect type names to read.
    const std::string type = TypeName(typeid(e));
    std::string dotted;
    for (size_t i = 0; i < type.size(); ++i) {
      // Turns each "::" into one dot and skips its second colon: luabind::LuaException becomes
      // luabind.LuaException.
      if (type.compare(i, 2, "::") == 0) {
        dotted += '.';
        ++i;
      } else {
        dotted += type[i];
      }
    }
    return dotted + ": " + e.what();
  } catch (...) {
    return "unknown exception";
  }
}

void EngineLog::ReportException(std::exception_ptr error) {
  if (!error) return;
  // With the log disabled Write drops the text, but the listeners below are still called.
  Write(LogType::Exception, Describe(error));
  std::vector<ExceptionListener> listeners;
  {
    std::lock_guard lock(L().mutex);
    for (auto& [id, fn] : L().exceptionListeners) listeners.push_back(fn);
  }
  for (auto& fn : listeners) {
    try {
      fn(error);
    } catch (...) {
      // A failing reporter must not take the frame loop down with it.
    }
  }
}

std::string EngineLog::CurrentStackTrace() {
  void* frames[32];
  int n = backtrace(frames, 32);
  char** names = backtrace_symbols(frames, n);
  std::string out;
  // Starts at 1 to leave out this function's own frame, so 32 captured frames give 31 lines. When
  // backtrace_symbols returns null, the result is an empty string.
  for (int i = 1; names && i < n; ++i) out += std::string(names[i]) + "\n";
  // The names share one allocated block, so this single call frees them all.
  std::free(names);
  return out;
}

}  // namespace engine
