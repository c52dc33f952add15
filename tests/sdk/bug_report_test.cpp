// BugReport on the real engine log and the real libvantcore.so: what a log
// message or an uncaught exception turns into is read back from the reports
// the library's crash service received.
#include <rapidjson/document.h>

#include <cstdlib>
#include <set>
#include <stdexcept>
#include <thread>

#include "EngineTest.h"
#include "VantcoreControl.h"
#include "engine/EngineLog.h"
#include "sdk/BugReport.h"
#include "sdk/SDKHelper.h"
#include "vantcore/vantcore_control.h"

namespace {

using engine::EngineLog;
using engine::LogType;
using TarnCore::BugReport;
using TarnCore::SDKHelper;

// Writes messages and exceptions to the engine log while a BugReport exists, then reads the crash
// service's JSON state and compares the reports in it. A reporter listens from its construction to
// its destruction, so several tests put it in an inner scope. The library's reports outlive the
// reporter, which is why the state is reset around each test and between the cases of a table.
// Reports() fetches and decodes the state anew on each call, so it can be asked again after
// further writes.
struct Received {
  int category = 0;
  std::string name, reason, callStack, extraInfo;
  bool terminate = true;
};

class BugReportTest : public tarn_test::EngineTest {
 protected:
  void SetUp() override { VCONTROL(vantcore_control_reset)(); }
  void TearDown() override { VCONTROL(vantcore_control_reset)(); }

  rapidjson::Document CrashState() {
    char* json = VCONTROL(vantcore_control_crash_state)();
    rapidjson::Document doc;
    doc.Parse(json);
    // The text belongs to the caller and is released with free. Parse has copied the strings into
    // the document, so the document stays valid.
    std::free(json);
    return doc;
  }

  std::vector<Received> Reports() {
    // Kept in a local because the array walked below lives inside the document.
    rapidjson::Document doc = CrashState();
    std::vector<Received> out;
    for (const auto& r : doc["reports"].GetArray()) {
      Received got;
      got.category = r["category"].GetInt();
      got.name = r["name"].GetString();
      got.reason = r["reason"].GetString();
      got.callStack = r["callStack"].GetString();
      got.extraInfo = r["extraInfo"].GetString();
      // The flag may arrive as a JSON bool or as a number, and both forms are accepted.
      got.terminate = r["terminate"].IsBool() ? r["terminate"].GetBool() : r["terminate"].GetInt() != 0;
      out.push_back(got);
    }
    return out;
  }
};

TEST_F(BugReportTest, LogMessagesAreParsedIntoNameReasonAndStackTrace) {
  struct Case {
    const char* what;
    LogType type;
    std::string message;
    std::string name;
    std::string reason;
    std::string callStack;  // "" = the engine's own trace, not checked
  };
  // For an unhandled exception the name is what follows the last dot of the type, so
  // System.NullReferenceException becomes NullReferenceException; an exception log keeps
  // luabind.LuaException whole. The reason ends where the frames begin, at " at " or at the text
  // "stack traceback:". A plain error has no type, so its name comes from the severity and the
  // whole message is the reason.
  const Case cases[] = {
      {"an unhandled managed exception with one frame", LogType::Error,
       "Unhandled Exception: System.NullReferenceException: Object reference not set to an instance of an object"
       " at Game.Player.Update () [0x00000] in <filename unknown>:0",
       "NullReferenceException", "Object reference not set to an instance of an object", "Game.Player.Update ()\n"},
      {"a Lua error with its traceback", LogType::Error,
       "Unhandled Exception: LuaException: Lua/Battle.lua:12: attempt to index a nil value stack traceback:"
       " [C]: in function 'error' [string \"Battle\"]:12: in function 'Update'",
       "LuaException", "Lua/Battle.lua:12: attempt to index a nil value ",
       "[C]. in function 'error'\n[string \"Battle\"].12. in function 'Update'\n"},
      {"frames cleaned: asset paths kept, collections and constructors dropped", LogType::Error,
       "Unhandled Exception: Game.Errors.BadState: broken at Game.A.B () (at /build/Assets/Scripts/A.cs:10)"
       " at System.Collections.Generic.List`1.ForEach () at Game.C..ctor () at Tobrel.Agent.Run ()"
       " at Game.D.E (System.Int32 x)",
       "BadState", "broken", "Game.A.B () (at /Assets/Scripts/A.cs:10)\nGame.D.E (System.Int32 x)\n"},
      {"an exception log names its type as written", LogType::Exception, "luabind.LuaException: Main.lua:3: boom",
       "luabind.LuaException", "Main.lua:3: boom", ""},
      {"a plain error takes the severity's name", LogType::Error, "disk full", "ZumtalLogError", "disk full", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset for each case, so that the single report found belongs to this message.
    VCONTROL(vantcore_control_reset)();
    {
      // The reporter is gone before the next case makes its own, so just one listens at a time and
      // a message is not reported twice.
      BugReport reporter;
      EngineLog::Write(c.type, c.message);
    }
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].category, 4);
    EXPECT_EQ(reports[0].name, c.name);
    EXPECT_EQ(reports[0].reason, c.reason);
    if (!c.callStack.empty()) {
      // Each kept frame ends with a newline. Offsets such as [0x00000] are cut off, /build/Assets/
      // shrinks to /Assets/, and the colons of a Lua frame turn into dots: "[C]: in" is expected
      // as "[C]. in".
      EXPECT_EQ(reports[0].callStack, c.callStack);
    } else {
      EXPECT_FALSE(reports[0].callStack.empty());
    }
    EXPECT_EQ(reports[0].extraInfo, "");
    EXPECT_FALSE(reports[0].terminate);
  }
}

TEST_F(BugReportTest, MessagesBelowTheLevelOrOfTheAgentItselfAreNotReported) {
  BugReport reporter;
  // The wording of an unhandled exception does not lift a message over the level; the log type
  // decides.
  EngineLog::Write(LogType::Warning, "Unhandled Exception: System.Exception: only a warning");
  EngineLog::Write(LogType::Log, "Unhandled Exception: System.Exception: only a log line");
  EngineLog::Write(LogType::Assert, "an assertion");
  // An error passes the level, so here it is the agent's mark in the text that keeps it out.
  EngineLog::Write(LogType::Error, "[TobrelAgent] <Log> the agent's own line");
  EXPECT_TRUE(Reports().empty());

  // Lowering the level lets warnings through; a plain log line never is.
  reporter.AutoReportLogLevel(TarnCore::LogSeverity::LogWarning);
  EngineLog::Write(LogType::Warning, "low on memory");
  EngineLog::Write(LogType::Log, "hello");
  // With the level at Log a plain line is reported too. Three messages were written since the
  // first change of level and two arrive: "hello" came before this line and is not caught up on.
  reporter.AutoReportLogLevel(TarnCore::LogSeverity::Log);
  EngineLog::Write(LogType::Log, "hello again");
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].name, "ZumtalLogWarning");
  EXPECT_EQ(reports[1].name, "ZumtalLogDebug");
  EXPECT_EQ(reports[1].reason, "hello again");
}

TEST_F(BugReportTest, OnlyAnUncaughtExceptionOfExactlyTheBaseTypeIsReportedByTheExceptionHook) {
  BugReport reporter;
  // Counts by name, so a report under another name does not disturb the result.
  auto namedBy = [this](const std::string& name) {
    size_t n = 0;
    for (const auto& r : Reports()) n += r.name == name;
    return n;
  };
  // make_exception_ptr keeps the concrete type. Both classes derive from std::exception, yet the
  // hook must pass them over.
  EngineLog::ReportException(std::make_exception_ptr(std::runtime_error("derived")));
  EngineLog::ReportException(std::make_exception_ptr(std::logic_error("derived too")));
  EXPECT_EQ(namedBy("runtime_error") + namedBy("logic_error"), 0u);

  EngineLog::ReportException(std::make_exception_ptr(std::exception()));
  ASSERT_EQ(namedBy("exception"), 1u);
  for (const auto& r : Reports())
    if (r.name == "exception") {
      // Compared with what() of a fresh exception, since that text differs between standard
      // libraries.
      EXPECT_EQ(r.reason, std::exception().what());
      EXPECT_FALSE(r.callStack.empty());
    }
}

TEST_F(BugReportTest, TheSwitchAndTheDestructorSilenceBothHooks) {
  {
    BugReport reporter;
    // While this is true, neither an error in the log nor an exception leads to a report.
    reporter.UncaughtAutoReportOnce(true);
    EngineLog::Error("Unhandled Exception: System.Exception: ignored");
    EngineLog::ReportException(std::make_exception_ptr(std::exception()));
    EXPECT_TRUE(Reports().empty());
    // Unregistered before the switch is turned back, so the silence that follows can come only
    // from the missing handler.
    reporter.UnregisterExceptionHandler();
    reporter.UncaughtAutoReportOnce(false);
    EngineLog::Error("not watched");
    EXPECT_TRUE(Reports().empty());
    reporter.RegisterExceptionHandler();
    EngineLog::Error("watched");
    EXPECT_EQ(Reports().size(), 1u);
  }
  EngineLog::Error("after the reporter is gone");
  EngineLog::ReportException(std::make_exception_ptr(std::exception()));
  // Still the one report from "watched": the destructor has detached both hooks, so neither write
  // reaches an object that no longer exists.
  EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(BugReportTest, ErrorsLoggedOnSeveralThreadsAreEachReportedOnce) {
  BugReport reporter;
  std::vector<std::thread> threads;
  // The thread number is captured by value because the loop goes on changing t. 4 threads with 25
  // errors each give 100 different reasons.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 25; ++i)
        EngineLog::Error("Unhandled Exception: Game.Fault: thread " + std::to_string(t) + " error " +
                         std::to_string(i));
    });
  // All writers must have ended before the reports are read and the reporter is destroyed.
  for (auto& thread : threads) thread.join();
  std::set<std::string> reasons;
  for (const auto& r : Reports()) {
    EXPECT_EQ(r.name, "Fault");
    reasons.insert(r.reason);
  }
  // Both counts are needed: one lost and one doubled report would still total 100, but leave only
  // 99 different reasons.
  EXPECT_EQ(reasons.size(), 100u);
  EXPECT_EQ(Reports().size(), 100u);
}

TEST_F(BugReportTest, IdentityValuesTagAndDirectReportsReachTheCrashService) {
  BugReport reporter;
  reporter.Prepare();
  reporter.SetUserIdentifier("player-42");
  reporter.SetUserValue("server", "eu-1");
  reporter.SetTag(7);
  // A direct report is passed on as given, with no parsing: its own category 3 instead of the 4 of
  // logged messages, and terminate set to true where those carry false.
  reporter.ReportExceptionWithCategory(3, "Manual", "asked for", "frame one\n", "extra", true);
  rapidjson::Document state = CrashState();
  EXPECT_TRUE(state["prepared"].GetBool());
  EXPECT_STREQ(state["userId"].GetString(), "player-42");
  EXPECT_STREQ(state["userValues"]["server"].GetString(), "eu-1");
  EXPECT_EQ(state["tag"].GetInt(), 7);
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].category, 3);
  EXPECT_EQ(reports[0].name, "Manual");
  EXPECT_EQ(reports[0].callStack, "frame one\n");
  EXPECT_EQ(reports[0].extraInfo, "extra");
  EXPECT_TRUE(reports[0].terminate);
}

}  // namespace
