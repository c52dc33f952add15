// Dbg's level filter and head, Profile's threshold, LogUtil's levels.
#include <regex>

#include "EngineTest.h"
#include "core/Dbg.h"
#include "core/LogUtil.h"
#include "core/Profile.h"

using namespace TarnCore;
using engine::LogType;

namespace {
// The level set here goes with each test's engine.
using LoggingTest = tarn_test::EngineTest;
}  // namespace

// Drives the log helpers and reads back what the fixture's log_ captured. Profile is tested by
// moving its start time into the past, Dbg by changing its shared level between passes, and
// LogUtil by the text and type of its lines. Where several cases share one test, the log is
// cleared first so that an earlier case's lines can't satisfy a later one.
TEST_F(LoggingTest, ProfileWarnsFromOneHundredMilliseconds) {
  struct Case {
    int ms;
    bool warns;
  };
  for (Case c : {Case{99, false}, Case{100, true}, Case{1050, true}}) {
    log_.Clear();
    Profile p("load");
    // The extra half millisecond keeps the reported number stable: 99.5 ms must count as 99 and
    // stay silent, and there is still 0.5 ms to spare before the call to end() would tip it over
    // to 100.
    p.startTime = Profile::Clock::now() - std::chrono::milliseconds(c.ms) - std::chrono::microseconds(500);
    p.end();
    EXPECT_EQ(log_.Count("Profile::profile(): 'load' took " + std::to_string(c.ms) + " ms"), c.warns ? 1u : 0u)
        << c.ms;
    // Counting all lines as well as the expected one shows that a silent case logs nothing at all,
    // not just a different text.
    EXPECT_EQ(log_.lines().size(), c.warns ? 1u : 0u);
  }
}

TEST_F(LoggingTest, TheLevelFilterLetsThroughLevelsAtOrAboveIt) {
  struct Case {
    DEBUGLEVEL level;
    bool debug, warning, error;
  };
  for (Case c : {Case{DEBUGLEVEL::DEBUG, true, true, true}, Case{DEBUGLEVEL::WARNING, false, true, true},
                 Case{DEBUGLEVEL::ERROR, false, false, true}, Case{DEBUGLEVEL::NOLOG, false, false, false}}) {
    log_.Clear();
    *Dbg::debugLevel = c.level;
    Dbg::DEBUG_MSG("d-msg");
    Dbg::WARNING_MSG("w-msg");
    Dbg::ERROR_MSG("e-msg");
    Dbg::INFO_MSG("i-msg");
    EXPECT_EQ(log_.Contains("d-msg"), c.debug);
    EXPECT_EQ(log_.Contains("w-msg"), c.warning);
    EXPECT_EQ(log_.Contains("e-msg"), c.error);
    // INFO_MSG stays out of the log at all four settings, even at DEBUG, where the other three
    // pass.
    EXPECT_FALSE(log_.Contains("i-msg"));
  }
}

TEST_F(LoggingTest, LinesCarryThePaddedHeadAndTheRightLevel) {
  // regex_match needs the whole string to fit, so the zero padding, the three-digit milliseconds
  // and the trailing space are all part of the format.
  EXPECT_TRUE(std::regex_match(Dbg::getHead(), std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \d{3}\] )")));
  Dbg::WARNING_MSG("w");
  Dbg::ERROR_MSG("e");
  LogUtil::Log("plain");
  LogUtil::LogWarning("warn");
  LogUtil::LogError("err");
  auto lines = log_.lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].type, LogType::Warning);
  EXPECT_TRUE(std::regex_match(lines[0].text, std::regex(R"(\[[^\]]+\] w)")));
  EXPECT_EQ(lines[1].type, LogType::Error);
  // LogUtil passes its text on unchanged, while the Dbg line above it carries the time head.
  EXPECT_EQ(lines[2].text, "plain");
  EXPECT_EQ(lines[2].type, LogType::Log);
  EXPECT_EQ(lines[3].type, LogType::Warning);
  EXPECT_EQ(lines[4].type, LogType::Error);
}
