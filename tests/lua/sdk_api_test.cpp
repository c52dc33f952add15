// The SDK bridge as scripts see it, against the real libvantcore.so: scripts
// reach every service through the registry and their calls arrive in the
// library; handlers set from Lua run in the frame after the library called
// back (on the main thread, never inside the library's thread), get the
// callback's arguments, and a failing handler costs a warning, not the queue.
#include <algorithm>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "EngineTest.h"
#include "LuaGlobals.h"
#include "VantcoreControl.h"
#include "core/InstanceManager.h"
#include "lua/LuaManager.h"
#include "luabind/Binding.h"
#include "luabind/LuaState.h"
#include "sdk/SDKHelper.h"
#include "vantcore/vantcore_control.h"

using namespace TarnCore;

namespace {

// Tests drive the bridge from both ends: scripts call services and the library's journal shows
// what arrived, or the control functions fire a callback and a Lua global shows what the handler
// got. A callback takes two steps to reach Lua, first Flush to wait for the library and then Frame
// to run the queued handlers, and the tests keep to that order. The library outlives a test, so
// its state is reset at both ends.
class SdkApiTest : public tarn_test::EngineTest {
 protected:
  SdkApiTest() {
    VCONTROL(vantcore_control_reset)();
    InstanceManager::Runloop();  // start-up creates it before any service
    lua = InstanceManager::Lua();
  }
  ~SdkApiTest() override {
    // Flushing comes before the reset so that callbacks still under way are finished here and do
    // not arrive during the next test.
    VCONTROL(vantcore_control_flush)(5000);
    VCONTROL(vantcore_control_reset)();
  }
  void Run(const std::string& script) { lua->lua()->DoString(script, "test"); }
  std::string Global(const char* name) { return tarn_test::GlobalText(lua->lua()->L(), name); }
  // A failed ASSERT returns from this helper alone; the calling test records the failure and goes
  // on.
  void Flush() { ASSERT_EQ(VCONTROL(vantcore_control_flush)(5000), 1) << "library callbacks still pending"; }
  // Reduces the library's journal to function names in their recorded order. Missing text counts
  // as an empty array, and text that does not parse to an array also gives an empty list, so a
  // broken journal shows up as a call not found.
  std::vector<std::string> Journal() {
    std::vector<std::string> functions;
    auto text = SDKHelper::TakeText(VCONTROL(vantcore_control_journal)());
    rapidjson::Document d;
    d.Parse(text.value_or("[]").c_str());
    if (d.IsArray())
      for (const auto& call : d.GetArray()) functions.push_back(call["function"].GetString());
    return functions;
  }
  // Compares whole names, so CAccountShowToolbarWithPlace does not pass for CAccountShowToolbar.
  bool Called(const std::string& function) {
    auto all = Journal();
    return std::find(all.begin(), all.end(), function) != all.end();
  }

  LuaManager* lua;
};

TEST_F(SdkApiTest, TheRegistryAndItsServicesAreRegisteredAndTheUnlistedOnesHidden) {
  // Hidden classes are still registered; they merely have no global name. Both loops therefore
  // need Find to succeed before they look at the flag, and the script below checks the names
  // themselves.
  for (const char* name : {"TarnCore.SDKCenter", "TarnCore.Account", "TarnCore.GameAd"}) {
    const auto* cls = luabind::Registry::Global().Find(name);
    ASSERT_NE(cls, nullptr) << name;
    EXPECT_FALSE(cls->hidden) << name;
  }
  for (const char* name : {"TarnCore.Push", "TarnCore.Share", "TarnCore.BugReport", "TarnCore.GameVoice"}) {
    const auto* cls = luabind::Registry::Global().Find(name);
    ASSERT_NE(cls, nullptr) << name;
    EXPECT_TRUE(cls->hidden) << name;
  }
  Run("named = tostring(TarnCore.Push) .. tostring(TarnCore.Share) .. tostring(TarnCore.BugReport) .. "
      "tostring(TarnCore.GameVoice)\n"
      "reporter = tostring(TarnCore.SDKCenter.GetBugReport())\n"
      "registry = tostring(TarnCore.SDKCenter.GetInstance() ~= nil)\n"
      "local push = TarnCore.SDKCenter.GetPush()\n"
      "hiddenMembers = type(push.LocalPush) .. ' ' .. type(TarnCore.SDKCenter.GetGameVoice().JoinTeamRoom)");
  // Four times tostring(nil), one for each hidden class.
  EXPECT_EQ(Global("named"), "nilnilnilnil");
  EXPECT_EQ(Global("reporter"), "nil");  // the registry leaves the crash reporter's slot empty
  EXPECT_EQ(Global("registry"), "true");
  EXPECT_EQ(Global("hiddenMembers"), "function function");  // handed out objects still answer their members
}

TEST_F(SdkApiTest, ScriptCallsReachTheLibrary) {
  struct Case {
    const char* script;
    const char* function;
  };
  // The two ShowToolbar forms differ by argument count and reach different library functions. The
  // OpenShop script opens a parameter list, fills it, calls and closes it, in that order; member
  // names must be written as they are bound, CallFuntionBegin included.
  const Case cases[] = {
      {"TarnCore.SDKCenter.GetAccount():Login()", "CAccountLogin"},
      {"TarnCore.SDKCenter.GetAccount():ShowToolbar(true, 2)", "CAccountShowToolbarWithPlace"},
      {"TarnCore.SDKCenter.GetAccount():ShowToolbar(false)", "CAccountShowToolbar"},
      {"local a = TarnCore.SDKCenter.GetAccount() a:CallFuntionBegin() a:AddFunctionParam('k', 'v') "
       "a:CallFunction('OpenShop') a:CallFunctionEnd()",
       "CAccountCallFunction"},
      {"result = TarnCore.SDKCenter.GetGameAd():PlayRewardAd('code-1', true, 'u1', 'way')", "CGPlayRewardAd"},
      {"local g = TarnCore.SDKCenter.GetGameAnalysis() g:SetOtherInfo('level', '3') g:Commit()",
       "CGameAnalysisCommit"},
      {"TarnCore.SDKCenter.GetPush():LocalPush('daily', 'come back', '60', 1, 0)", "CPushLocalPush"},
      {"TarnCore.SDKCenter.GetShare():ShareText('hello', 1)", "CShareShareText"},
      {"result = TarnCore.SDKCenter.GetGameVoice():JoinTeamRoom('team', 5000)", "CGameVoiceJoinTeamRoom"},
      {"result = TarnCore.SDKCenter.GetDevice():GetAppVersion()", "CDeviceGetAppVersion"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Run(c.script);
    EXPECT_TRUE(Called(c.function)) << c.function;
  }
  // The advertisement's GUID comes back to the script.
  Run("result = TarnCore.SDKCenter.GetGameAd():PlayRewardAd('code-2', false, 'u2', 'way')");
  // A GUID in its usual text form is 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(Global("result").size(), 36u);
  // Facts answered by the library reach the script as Lua values.
  Run("local a = TarnCore.SDKCenter.GetAccount() a:SetSyncParam('zone', 'east')\n"
      "zone = a:GetAllSyncParam().zone .. '/' .. a:GetSyncParam('zone')");
  // The value is read once from the table of all parameters and once by its own key, so both ways
  // must agree.
  EXPECT_EQ(Global("zone"), "east/east");
}

TEST_F(SdkApiTest, HandlersSetFromLuaRunInTheNextFrameWithTheCallbacksArguments) {
  struct Case {
    const char* setup;     // sets a handler that writes the global got
    const char* callback;  // fired in the library
    // What the codes mean depends on the callback: logout passes code1 as its only argument, while
    // joining a room passes code1 first and code2 last, with the text between them, giving "0 team
    // 42".
    int32_t code1, code2;
    // May be null for callbacks that carry no text.
    const char* text1;
    const char* expected;
  };
  // The two login cases show both forms of the argument: code 7 with a text arrives as a record
  // with Code and Description, while code 0 with a single space arrives as nil. A handler that
  // reads e.Code without a check would fail on the second.
  const Case cases[] = {
      {"TarnCore.SDKCenter.GetAccount().DidLoginFinishedCallback = function(e) "
       "got = e.Code .. ':' .. e.Description end",
       "CAccountDidLoginFinished", 7, 0, "denied", "7:denied"},
      {"TarnCore.SDKCenter.GetAccount().DidLoginFinishedCallback = function(e) got = tostring(e) end",
       "CAccountDidLoginFinished", 0, 0, " ", "nil"},
      {"TarnCore.SDKCenter.GetAccount().DidLogoutFinishedCallback = function(from) got = 'from ' .. from end",
       "CAccountDidLogoutFinished", 3, 0, nullptr, "from 3"},
      {"TarnCore.SDKCenter.GetAccount().DidLoginCancelCallback = function() got = 'cancel' end",
       "CAccountDidLoginCancel", 0, 0, nullptr, "cancel"},
      {"TarnCore.SDKCenter.GetGameAd():SetDidGameRewardFinishedCallback(function(e) got = e.Description end)",
       "CGameRewardFinished", 0, 0, "no fill", "no fill"},
      {"TarnCore.SDKCenter.GetGameAd().DidGameBannerAdClickCallback = function() got = 'banner' end",
       "CGameBannerAdClick", 0, 0, nullptr, "banner"},
      {"TarnCore.SDKCenter.GetGameVoice().DidJoinRoomCallback = function(c, room, id) "
       "got = c .. ' ' .. room .. ' ' .. id end",
       "CGameVoiceDidJoinRoom", 0, 42, "team", "0 team 42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callback);
    // The marker is set again for each case, so a value left by the previous handler cannot pass
    // for this one's.
    Run("got = 'unset'\n" + std::string(c.setup));
    ASSERT_EQ(VCONTROL(vantcore_control_fire)(c.callback, c.code1, c.code2, c.text1, nullptr), 1);
    Flush();
    // The library has called back; the handler waits for the main thread.
    EXPECT_EQ(Global("got"), "unset");
    // The handler runs during this call, on the test's own thread.
    Frame();
    EXPECT_EQ(Global("got"), c.expected);
  }
}

TEST_F(SdkApiTest, AHandlerReadsBackAsTheFunctionThatWasSet) {
  // rawequal skips metamethods, so it proves that the very same function comes back, whether it
  // was set as a property or through the setter. Assigning nil clears the slot. The functions
  // named after the handler kinds, such as Account.DidLoginFinished, return the function they were
  // given and refuse a number.
  Run("local a = TarnCore.SDKCenter.GetAccount()\n"
      "local f = function() end\n"
      "a.DidShareFinishedCallback = f\n"
      "local ad = TarnCore.SDKCenter.GetGameAd()\n"
      "ad:SetDidGameSplashFinishedCallback(f)\n"
      "same = rawequal(a.DidShareFinishedCallback, f) and rawequal(ad:GetDidGameSplashFinishedCallback(), f)\n"
      "a.DidShareFinishedCallback = nil\n"
      "cleared = a.DidShareFinishedCallback == nil\n"
      "kind = rawequal(TarnCore.Account.DidLoginFinished(f), f)\n"
      "  and rawequal(TarnCore.GameAd.DidGameBannerAdClick(f), f)\n"
      "local ok, err = pcall(TarnCore.Account.DidLoginFinished, 5)\n"
      "kindError = err");
  EXPECT_EQ(Global("same"), "true");
  EXPECT_EQ(Global("cleared"), "true");
  EXPECT_EQ(Global("kind"), "true");
  EXPECT_NE(Global("kindError").find("function"), std::string::npos) << Global("kindError");
}

TEST_F(SdkApiTest, OperateFromLuaHandsTheRecordOrItsAbsenceToTheHandler) {
  // Operate calls the handler before it returns, which is why each result can be copied from got
  // within the same chunk and no Frame is needed. Passing nil for the record reaches the handler
  // as nil, so the handler tests x before reading x.Code.
  Run("local e = Error.New() e.Code = 9\n"
      "TarnCore.SDKCenter.GetAccount().DidLoginFinishedCallback = function(x) got = x and x.Code or 'absent' end\n"
      "TarnCore.Account.Operate(e, 0, 10) first = got\n"
      "TarnCore.Account.Operate(nil, 0, 10) second = got\n"
      "TarnCore.SDKCenter.GetGameAd():SetDidGameFullSrceenFinishedCallback(function(x) got = x.Code end)\n"
      "TarnCore.GameAd.Operate(e, 46) third = got");
  EXPECT_EQ(Global("first"), "9");
  EXPECT_EQ(Global("second"), "absent");
  EXPECT_EQ(Global("third"), "9");
}

TEST_F(SdkApiTest, AFailingHandlerIsAWarningAndTheNextEventStillRuns) {
  Run("calls = 0\n"
      "TarnCore.SDKCenter.GetAccount().DidLogoutFinishedCallback = function(from)\n"
      "  calls = calls + 1\n"
      "  if from == 1 then error('handler broke') end\n"
      "end");
  // Both events are queued before the single Frame below. The first handler call raises its error
  // after counting itself, so a total of 2 means the second event ran although the first failed.
  ASSERT_EQ(VCONTROL(vantcore_control_fire)("CAccountDidLogoutFinished", 1, 0, nullptr, nullptr), 1);
  ASSERT_EQ(VCONTROL(vantcore_control_fire)("CAccountDidLogoutFinished", 2, 0, nullptr, nullptr), 1);
  Flush();
  Frame();
  EXPECT_EQ(Global("calls"), "2");
  bool warned = false;
  // The warning starts with the callback's name followed by "Error: " and carries the Lua message
  // further on. The && terms are evaluated before |=, so a single line has to meet all three
  // conditions.
  for (const auto& line : log_.lines())
    warned |= line.type == engine::LogType::Warning &&
              line.text.find("CAccountDidLogoutFinishedError: ") == 0 &&
              line.text.find("handler broke") != std::string::npos;
  EXPECT_TRUE(warned);
}

TEST_F(SdkApiTest, AScriptsOwnAdvertisingObjectTakesOverTheCallbacks) {
  // The old object gets its handler before the swap, so 'registry' would appear if it still
  // received the event. The refused nil comes after the swap and must leave the script's object in
  // place.
  Run("local mine = TarnCore.GameAd.New()\n"
      "mine.DidGameBannerAdClickCallback = function() got = 'mine' end\n"
      "TarnCore.SDKCenter.GetGameAd().DidGameBannerAdClickCallback = function() got = 'registry' end\n"
      "TarnCore.SDKCenter.SetGameAd(mine)\n"
      "local ok, err = pcall(TarnCore.SDKCenter.SetGameAd, nil)\n"
      "nilError = err");
  EXPECT_NE(Global("nilError").find("got nil"), std::string::npos) << Global("nilError");
  ASSERT_EQ(VCONTROL(vantcore_control_fire)("CGameBannerAdClick", 0, 0, nullptr, nullptr), 1);
  Flush();
  Frame();
  EXPECT_EQ(Global("got"), "mine");
}

}  // namespace
