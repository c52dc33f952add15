// BugReport: the log hook, the uncaught-exception hook, the parsing of
// error messages into name, reason and stack trace, and the report.
//
// The hooks are engine listeners, so they run inside whatever code logs or
// reports: they must never throw into it and never recurse into themselves.
// A thread-local flag marks a hook at work; a message the hook itself causes
// (its own failure line) is not reported again.
#include "sdk/BugReport.h"

// Turns engine log messages and uncaught exceptions into vantcore reports. A log message passes
// the filter in OnLogCallbackHandler, HandleLogMessage splits it into name, reason and trace, and
// Report tidies the trace and makes the native call; an exception takes a shorter way through
// HandleException to Report. Filter settings and listener ids sit in Hooks, shared by the
// BugReport object and its listeners. ReportExceptionWithCategory bypasses all this and sends the
// caller's texts unchanged. The width must be defined before pcre2.h is included, because it
// selects the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <cxxabi.h>
#include <pcre2.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <typeinfo>
#include <vector>

#include "core/LogUtil.h"
#include "sdk/SDKHelper.h"
#include "vantcore/vantcore.h"

namespace TarnCore {
namespace {

// ---- texts -------------------------------------------------------------------

constexpr const char* kBlank = " \t\n\r\f\v";

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(kBlank);
  // Blank or empty text ends here, so the search for the last character below is sure to find one.
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(kBlank);
  return text.substr(first, last - first + 1);
}

// The search resumes after the inserted text, so a replacement that contains from is not replaced
// again. An empty from would match at every position and never finish, hence the early return.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Works byte by byte and keeps the length, so an offset found in the result is valid in the
// original too; RebuildStackTrace relies on that. The unsigned char matters because tolower is
// undefined for negative values.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// "Stack trace, then more" with one line break between them.
std::string AppendTrace(const std::string& stackTrace, const std::string& more) { return stackTrace + "\n" + more; }

const char* SeverityName(LogSeverity severity) {
  switch (severity) {
    case LogSeverity::Log: return "Log";
    case LogSeverity::LogDebug: return "LogDebug";
    case LogSeverity::LogInfo: return "LogInfo";
    case LogSeverity::LogWarning: return "LogWarning";
    case LogSeverity::LogAssert: return "LogAssert";
    case LogSeverity::LogError: return "LogError";
    case LogSeverity::LogException: return "LogException";
  }
  return "Log";
}

// A plain engine log becomes LogDebug and not Log, because HandleLogMessage drops Log whatever the
// level is. A type outside the enum gives nothing, and the log hook then ignores the message.
std::optional<LogSeverity> SeverityOf(engine::LogType type) {
  switch (type) {
    case engine::LogType::Error: return LogSeverity::LogError;
    case engine::LogType::Assert: return LogSeverity::LogAssert;
    case engine::LogType::Warning: return LogSeverity::LogWarning;
    case engine::LogType::Log: return LogSeverity::LogDebug;
    case engine::LogType::Exception: return LogSeverity::LogException;
  }
  return std::nullopt;
}

// The unqualified name of an exception's dynamic type ("exception" for
// std::exception, "LuaException" for luabind::LuaException).
std::string ShortTypeName(const std::type_info& type) {
  int status = 0;
  // The buffer is malloc'ed and must be released with free, which accepts the null of a failed
  // call. In that case the raw type name is used.
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

// ---- patterns ----------------------------------------------------------------

// A compiled pattern whose named groups are read back as texts. Matching
// shares the compiled code across threads; each match has its own data.
class Pattern {
 public:
  // With DOTALL the dot also matches line breaks, so a final ".*" takes in a message of several
  // lines. A pattern that does not compile throws, so code_ is never null in a finished object.
  explicit Pattern(const char* source) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source), PCRE2_ZERO_TERMINATED, PCRE2_DOTALL, &error, &offset,
                          nullptr);
    if (code_ == nullptr) throw std::logic_error(std::string("bad crash-report pattern: ") + source);
  }
  ~Pattern() { pcre2_code_free(code_); }
  // Each object owns its compiled code; a copy would free it a second time.
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // The named groups of a match, in the order asked; nothing when the
  // subject does not match (or the matcher gives up on it).
  std::optional<std::vector<std::string>> Match(const std::string& subject,
                                                const std::vector<const char*>& groups) const {
    // Sized from the pattern, so there is room for every group. The unique_ptr frees it on each
    // way out.
    std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> data(
        pcre2_match_data_create_from_pattern(code_, nullptr), pcre2_match_data_free);
    if (!data) return std::nullopt;
    int rc =
        pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data.get(), nullptr);
    if (rc < 0) return std::nullopt;
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    std::vector<std::string> out;
    for (const char* group : groups) {
      int number = pcre2_substring_number_from_name(code_, reinterpret_cast<PCRE2_SPTR>(group));
      // rc is one more than the highest group that took part: when both groups of a pattern match,
      // rc is 3 and numbers 1 and 2 pass. An unknown or unset group adds an empty text, so the
      // result keeps one entry per name asked and callers can index it.
      if (number < 0 || number >= rc || ovector[2 * number] == PCRE2_UNSET) {
        out.emplace_back();
        continue;
      }
      // The vector holds start and end offsets in pairs. For "Foo: bar" group 1 has 0 and 3, which
      // gives "Foo".
      out.push_back(subject.substr(ovector[2 * number], ovector[2 * number + 1] - ovector[2 * number]));
    }
    return out;
  }

 private:
  pcre2_code* code_ = nullptr;
};

// The type is the first unbroken run of characters up to its last colon: "System.IOException: disk
// full" gives "System.IOException" and "disk full". A message whose first word holds no colon does
// not match. The pattern is compiled once, on first use.
const Pattern& ExceptionPattern() {
  static const Pattern pattern("^(?<errorType>\\S+):\\s*(?<errorMessage>.*)");
  return pattern;
}

const Pattern& UnhandledPattern() {
  static const Pattern pattern("^Unhandled\\s+Exception:\\s*(?<exceptionName>\\S+):\\s*(?<exceptionDetail>.*)");
  return pattern;
}

// ---- the report ----------------------------------------------------------------

thread_local bool t_inHook = false;

// Clears the flag on destruction, also when an exception passes through. It does not restore an
// earlier value, which is enough because both hooks return when the flag is set, so scopes do not
// nest on a thread.
struct HookScope {
  HookScope() { t_inHook = true; }
  ~HookScope() { t_inHook = false; }
};

// One line per frame, cleaned of the frames nobody can act on (collections,
// the crash agent itself, constructors); colons become dots because the crash
// service reads "file:line" itself from the "(at ...)" part only.
std::string RebuildStackTrace(const std::string& stackTrace) {
  std::string out;
  size_t start = 0;
  // The last line sets start to size + 1, which ends the loop. A text ending in a line break gives
  // one more, empty line, which is skipped.
  while (start <= stackTrace.size()) {
    size_t end = stackTrace.find('\n', start);
    if (end == std::string::npos) end = stackTrace.size();
    std::string line = Trim(stackTrace.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    if (StartsWith(line, "System.Collections.Generic.") || StartsWith(line, "ShimEnumerator") ||
        StartsWith(line, "Tobrel") || line.find("..ctor") != std::string::npos)
      continue;
    std::string lower = Lower(line);
    size_t at = lower.find("(at");
    size_t assets = lower.find("/assets/");
    // Cuts the build machine's path down to the part from "/assets/" on. "Foo:Bar() (at
    // /build/Assets/A.cs:12)" becomes "Foo.Bar() (at /Assets/A.cs:12)": the colon before "(at"
    // changes, the one before the line number stays.
    if (at != std::string::npos && at > 0 && assets != std::string::npos && assets > 0) {
      out += ReplaceAll(line.substr(0, at), ":", ".") + "(at " + line.substr(assets);
    } else {
      out += ReplaceAll(line, ":", ".");
    }
    out += "\n";
  }
  return out;
}

// The common end of both hooks. A report without a name is dropped. An empty trace is replaced by
// the engine's current one, which is sent without rebuilding, or by the word "Empty" if there is
// none.
void Report(const std::string& name, const std::string& reason, std::string stackTrace) {
  if (name.empty()) return;
  if (stackTrace.empty()) {
    stackTrace = engine::EngineLog::CurrentStackTrace();
    if (stackTrace.empty()) stackTrace = "Empty";
  } else {
    try {
      stackTrace = RebuildStackTrace(stackTrace);
    } catch (...) {
      // The trace as it was is still worth sending.
    }
  }
  VANTCORE_CALL(CBugReportReportExceptionWithCategory, BugReport::ReportCategory, name.c_str(), reason.c_str(),
                stackTrace.c_str(), "", 0);
}

}  // namespace

// ---- hooks -------------------------------------------------------------------

struct BugReport::Hooks {
  // When true, both hooks return at once and nothing is reported automatically. It is atomic, like
  // the level below, because hooks run on whichever thread logs.
  std::atomic<bool> m_uncaughtAutoReportOnce{false};
  std::atomic<int32_t> m_autoReportLogLevel{static_cast<int32_t>(LogSeverity::LogError)};
  // Main thread only.
  int logListener = 0;
  int exceptionListener = 0;

  // Compares the enum's numbers, so their order decides what is reported; a severity equal to the
  // level passes. Relaxed loads suffice because no other data depends on the value.
  bool Below(LogSeverity severity) const {
    return static_cast<int32_t>(severity) < m_autoReportLogLevel.load(std::memory_order_relaxed);
  }

  // The checks run from cheap to costly, before the flag is set, so a filtered message costs
  // little. The name goes on empty, to be filled from the message.
  void OnLogCallbackHandler(const std::string& condition, const std::string& stackTrace, engine::LogType type) {
    if (t_inHook || m_uncaughtAutoReportOnce.load(std::memory_order_relaxed)) return;
    std::optional<LogSeverity> severity = SeverityOf(type);
    if (!severity || Below(*severity)) return;
    if (condition.find("[TobrelAgent] <Log>") != std::string::npos) return;
    HookScope scope;
    try {
      HandleLogMessage(*severity, std::string(), condition, stackTrace, true);
    } catch (...) {
      // Logging must not fail because the crash service did; and logging
      // the failure here would come straight back to this hook.
    }
  }

  // Parses what it can and falls back for the rest: an unparsed message becomes the whole reason,
  // and the name is the given one, else the parsed type, else one built from the severity.
  void HandleLogMessage(LogSeverity severity, std::string name, const std::string& message, std::string stackTrace,
                        bool uncaught) {
    if (severity == LogSeverity::Log || (uncaught && Below(severity))) return;
    std::string type;
    std::string reason;
    if (!message.empty()) {
      try {
        if (severity == LogSeverity::LogException && message.find("Exception") != std::string::npos) {
          if (auto groups = ExceptionPattern().Match(message, {"errorType", "errorMessage"})) {
            type = Trim((*groups)[0]);
            reason = Trim((*groups)[1]);
          }
        } else if (severity == LogSeverity::LogError && StartsWith(message, "Unhandled Exception:")) {
          if (auto groups = UnhandledPattern().Match(message, {"exceptionName", "exceptionDetail"})) {
            type = Trim((*groups)[0]);
            // Drops the namespace, so "System.IOException" becomes "IOException". The comparison
            // with "LuaException" below needs this short form.
            size_t dot = type.rfind('.');
            if (dot != std::string::npos && dot > 0) type = type.substr(dot + 1);
            std::string detail = Trim((*groups)[1]);
            size_t at = detail.find(" at ");
            if (at != std::string::npos && at > 0) {
              reason = detail.substr(0, at);
              // Skipping 3 of the 4 characters of " at " leaves a leading blank, which Trim
              // removes. "disk full at A.B () at A.C ()" gives the reason "disk full" and the
              // frames "A.B ()" and "A.C ()" on two lines.
              std::string frames = detail.substr(at + 3);
              frames = ReplaceAll(frames, " at ", "\n");
              frames = ReplaceAll(frames, "in <filename unknown>:0", "");
              frames = ReplaceAll(frames, "[0x00000]", "");
              stackTrace = AppendTrace(stackTrace, Trim(frames));
            } else {
              reason = detail;
            }
            size_t traceback = detail.find("stack traceback:");
            if (type == "LuaException" && detail.find(".lua") != std::string::npos && traceback != std::string::npos &&
                traceback > 0) {
              reason = detail.substr(0, traceback);
              // The marker "stack traceback:" is 16 characters long, so this starts right after
              // it. Each " [" begins a new line, which puts frames such as "[C]: in function" on
              // lines of their own. The reason set above is replaced by the text before the
              // marker.
              std::string lines = ReplaceAll(detail.substr(traceback + 16), " [", " \n[");
              stackTrace = AppendTrace(stackTrace, Trim(lines));
            }
          }
        }
      } catch (...) {
        // Whatever was parsed stands.
      }
    }
    if (reason.empty()) reason = message;
    if (name.empty()) name = type;
    // For example "ZumtalLogError". This keeps the name from being empty, which would make Report
    // drop the message.
    if (name.empty()) name = std::string("Zumtal") + SeverityName(severity);
    Report(name, reason, stackTrace);
  }

  void OnUncaughtExceptionHandler(std::exception_ptr error) {
    // Rethrowing a null exception_ptr is undefined, so null has to be turned away first.
    if (t_inHook || !error || m_uncaughtAutoReportOnce.load(std::memory_order_relaxed)) return;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      // typeid looks at the dynamic type, so only a plain std::exception goes on; a
      // std::runtime_error, being derived, returns here.
      if (typeid(e) != typeid(std::exception)) return;
    } catch (...) {
      return;
    }
    // Declared outside the try, so the flag is still set while the catch block logs its failure
    // line.
    HookScope scope;
    try {
      HandleException(error, std::string(), true);
    } catch (...) {
      LogUtil::LogError("TobrelAgent: Failed to report uncaught exception");
    }
  }

  // C++ exceptions carry no frames, so the trace is left empty and the
  // report takes the engine's current stack trace instead.
  void HandleException(std::exception_ptr error, const std::string& message, bool /*uncaught*/) {
    if (!error) return;
    std::string name;
    std::string reason;
    try {
      // An exception_ptr cannot be inspected directly; throwing it again is the way to reach its
      // type and text. Anything not derived from std::exception offers neither and is not
      // reported.
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      name = ShortTypeName(typeid(e));
      reason = e.what();
    } catch (...) {
      return;
    }
    // A message "ctx" with the exception text "bad" gives "bad", a line break and "***ctx". The
    // uncaught hook passes no message, so its reason is the exception text alone.
    if (!message.empty()) reason = reason + "\n***" + message;
    Report(name, reason, std::string());
  }
};

BugReport::BugReport() : m_hooks(std::make_shared<Hooks>()) {
  try {
    RegisterExceptionHandler();
  } catch (...) {
    // A reporter without hooks still reports what it is asked to.
  }
}

BugReport::~BugReport() { UnregisterExceptionHandler(); }

void BugReport::RegisterExceptionHandler() {
  // Removing the old listeners first keeps a second call from registering twice and reporting
  // everything double.
  UnregisterExceptionHandler();
  // The listeners capture this shared pointer and not the BugReport object, so the state they use
  // lives as long as they do.
  std::shared_ptr<Hooks> hooks = m_hooks;
  hooks->logListener = engine::EngineLog::AddListener(
      [hooks](const std::string& condition, const std::string& stackTrace, engine::LogType type) {
        hooks->OnLogCallbackHandler(condition, stackTrace, type);
      });
  hooks->exceptionListener = engine::EngineLog::AddUncaughtExceptionListener(
      [hooks](std::exception_ptr error) { hooks->OnUncaughtExceptionHandler(error); });
}

// An id of 0 means not registered. Resetting both makes a repeated call harmless, and also copes
// with a registration that stopped halfway.
void BugReport::UnregisterExceptionHandler() {
  if (m_hooks->logListener != 0) engine::EngineLog::RemoveListener(m_hooks->logListener);
  if (m_hooks->exceptionListener != 0) engine::EngineLog::RemoveUncaughtExceptionListener(m_hooks->exceptionListener);
  m_hooks->logListener = 0;
  m_hooks->exceptionListener = 0;
}

bool BugReport::UncaughtAutoReportOnce() const { return m_hooks->m_uncaughtAutoReportOnce.load(); }
void BugReport::UncaughtAutoReportOnce(bool value) { m_hooks->m_uncaughtAutoReportOnce.store(value); }
LogSeverity BugReport::AutoReportLogLevel() const {
  return static_cast<LogSeverity>(m_hooks->m_autoReportLogLevel.load());
}
void BugReport::AutoReportLogLevel(LogSeverity value) {
  m_hooks->m_autoReportLogLevel.store(static_cast<int32_t>(value));
}

void BugReport::Prepare() { VANTCORE_CALL(CBugReportPrepare); }

void BugReport::SetUserIdentifier(const std::string& userId) {
  VANTCORE_CALL(CBugReportSetUserIdentifier, userId.c_str());
}

void BugReport::SetUserValue(const std::string& key, const std::string& value) {
  VANTCORE_CALL(CBugReportSetUserValue, key.c_str(), value.c_str());
}

void BugReport::SetTag(int32_t tag) { VANTCORE_CALL(CBugReportSetTag, tag); }

void BugReport::ReportExceptionWithCategory(int32_t category, const std::string& name, const std::string& reason,
                                            const std::string& callStack, const std::string& extraInfo,
                                            bool terminate) {
  // No hook filter, name check or trace rebuilding applies on this path; the caller's category and
  // extra text are sent too, and terminate goes over as 1 or 0.
  VANTCORE_CALL(CBugReportReportExceptionWithCategory, category, name.c_str(), reason.c_str(), callStack.c_str(),
                extraInfo.c_str(), terminate ? 1 : 0);
}

}  // namespace TarnCore
