// The library's surface as the framework finds it: every function the bridge
// looks up is exported under its exact name, texts come back in fresh heap
// buffers the caller owns, and the journal and counters show what was called
// with which arguments until a reset forgets it.
#include <malloc.h>

#include <cstring>

#include "VantcoreTestSupport.h"

namespace vantcore_test {
namespace {

// The tests look at the exported surface from outside, first by resolving names and then by
// calling through them. One test fills the stores behind the text getters and checks who owns each
// returned buffer. The last two follow recorded state: calls enter the journal in order, and a
// reset clears the journal, registered callbacks, stores and configured outcomes together. After a
// reset a test must therefore initialise and register again before it can expect a callback.
class InterfaceTest : public VantcoreTest {};

// The names the bridge and the scripts share, spelt as they are.
const char* const kServiceFunctions[] = {
    // account
    "CAccountInit", "CAccountSetCallback", "CAccountPrepare", "CAccountClean", "CAccountIsDefault",
    "CAccountHasUserCenter", "CAccountGotoUserCenter", "CAccountHasServiceCenter", "CAccountGotoServiceCenter",
    "CAccountGetName", "CAccountGetId", "CAccountGetSessionId", "CAccountGetGender", "CAccountGetLocale",
    "CAccountGetEmail", "CAccountGetProfileImage", "CAccountGetChannelId", "CAccountGetChannelName",
    "CAccountGetAppId", "CAccountGetAppKey", "CAccountLogin", "CAccountLogout", "CAccountSwtichAccount",
    "CAccountGotoBBS", "CAccountGotoShare", "CAccountSetOpenId", "CAccountGotoEnterAPPCetner",
    "CAccountShowToolbar", "CAccountShowToolbarWithPlace", "CAccountShowDealView", "CAccountBindingAccount",
    "CAccountHasExitWindow", "CAccountUseSDKExitWindow", "CAccountGetOtherInfo", "CAccountSetOtherInfo",
    "CAccountCallFuntionBegin", "CAccountAddFunctionParam", "CAccountCallFunction", "CAccountCallFunctionEnd",
    "CAccountSetSyncParam", "CAccountGetSyncParam", "CAccountGetAllSyncParam", "CAccountCleanSyncParam",
    // advertising
    "CGameRewardSetCallback", "CGameFullSrceenSetCallback", "CGameSplashSetCallback", "CGameBannerAdClickCallback",
    "CGameInfomationAdClickCallback", "CGameInteractionAdClickCallback", "CGameAdGetOtherInfo",
    "CGameAdSetOtherInfo", "CGPreLoadRewardAd", "CGPlayRewardAd", "CGPlayFullScreenAd", "CGOperateSplash",
    "CGOperateBanner", "CGOperateInformation", "CGOperateInteraction",
    // analytics, push, share
    "CGameAnalysisPrepare", "CGameAnalysisGetOtherInfo", "CGameAnalysisSetOtherInfo", "CGameAnalysisCommit",
    "CPushPrepare", "CPushLocalPush", "CPushCancelPush", "CPushSetOtherInfo", "CPushCallFuntionBegin",
    "CPushAddFunctionParam", "CPushCallFunction", "CPushCallFunctionEnd", "CSharePrepare", "CShareShareText",
    "CShareShareImage", "CShareShareMusicURL", "CShareShareVideoURL", "CShareShareLinkURL",
    // voice
    "CGameVoiceInit", "CGameVoiceSetCallback", "CGameVoiceSetOpenId", "CGameVoicePrepare",
    "CGameVoiceApplyMessageKey", "CGameVoiceIsDefault", "CGameVoiceIsCompleteSuccess", "CGameVoiceIsVoiceSuccess",
    "CGameVoiceSetMaxMessageLength", "CGameVoiceStartRecording", "CGameVoiceStopRecording",
    "CGameVoiceUploadRecordedFile", "CGameVoiceDownloadRecordedFile", "CGameVoicePlayRecordedFile",
    "CGameVoiceStopPlayFile", "CGameVoiceSpeechToText", "CGameVoiceJoinTeamRoom", "CGameVoiceJoinNationalRoom",
    "CGameVoiceJoinFMRoom", "CGameVoiceQuitRoom", "CGameVoiceSetMode", "CGameVoiceGetMicLevel",
    "CGameVoiceGetSpeakerLevel", "CGameVoiceSetSpeakerVolume", "CGameVoiceTestMic", "CGameVoiceOpenMic",
    "CGameVoiceCloseMic", "CGameVoiceOpenSpeaker", "CGameVoiceCloseSpeaker",
    // crash reports, device, dictionaries
    "CBugReportPrepare", "CBugReportSetUserIdentifier", "CBugReportSetUserValue", "CBugReportSetTag",
    "CBugReportReportExceptionWithCategory", "CDeviceHasNotchInScreen", "CDeviceGetNotchWidth",
    "CDeviceGetNotchHeight", "CDeviceGetAppVersion", "CDeviceGetAppBuild", "CDeviceGetObbPath", "CDictionaryMake",
    "CDictionaryAdd", "CDictionayAllKeys", "CDictionayHasNext", "CDictionayNextKey", "Safe2String",
    "CDictionayNextStringValue"};

// EXPECT instead of ASSERT lets the loop go on after a miss, so one run lists all the names that
// fail to resolve.
TEST_F(InterfaceTest, EveryServiceFunctionIsExportedUnderItsName) {
  for (const char* name : kServiceFunctions) EXPECT_NE(Symbol(name), nullptr) << name;
  // The spellings are the shared ones, not corrected ones.
  for (const char* corrected : {"CAccountCallFunctionBegin", "CAccountSwitchAccount", "CDictionaryAllKeys",
                                "CGameFullScreenSetCallback", "CGameInformationAdClickCallback"}) {
    // Each of these respells an entry of the table, such as CAccountSwitchAccount for
    // CAccountSwtichAccount. Tidying a name in the library would break callers that look it up by
    // its shared spelling.
    EXPECT_EQ(Symbol(corrected), nullptr) << corrected;
  }
  // Only the C surface is visible: the library's own C++ stays private.
  EXPECT_EQ(Symbol("_ZN8vantcore9StateLockEv"), nullptr);
}

TEST_F(InterfaceTest, TextsComeBackInFreshHeapBuffers) {
  std::filesystem::path device = TempDir() / "device";
  // The getters below must answer with a text, not null, so the setup gives them something to
  // find: this file for the device values, and the key "k" in four separate stores and a
  // dictionary.
  WriteFile(device / "device.json", R"({"appVersion":"4.5.6","appBuild":"78","obbPath":"main.obb"})");
  VC(vantcore_control_set_device_dir)(device.c_str());
  VC(CAccountInit)();
  VC(CAccountLogin)();
  VC(CAccountSetOtherInfo)("k", "account value");
  VC(CAccountSetSyncParam)("k", "sync value");
  VC(CGameAdSetOtherInfo)("k", "ad value");
  VC(CGameAnalysisSetOtherInfo)("k", "analysis value");
  void* dict = VC(CDictionaryMake)();
  VC(CDictionaryAdd)(dict, "k", "dictionary value");
  void* cursor = VC(CDictionayAllKeys)(dict);
  void* key = VC(CDictionayNextKey)(dict, cursor);

  // std::function gives plain getters and those that need an argument one type, so a single loop
  // can check them all. The lambdas copy the dictionary handles, which stay valid because nothing
  // resets the library inside the loop.
  const std::pair<const char*, std::function<char*()>> texts[] = {
      {"CAccountGetName", VC(CAccountGetName)},
      {"CAccountGetSessionId", VC(CAccountGetSessionId)},
      {"CAccountGetAppKey", VC(CAccountGetAppKey)},
      {"CAccountGetOtherInfo", [] { return VC(CAccountGetOtherInfo)("k"); }},
      {"CAccountGetSyncParam", [] { return VC(CAccountGetSyncParam)("k"); }},
      {"CGameAdGetOtherInfo", [] { return VC(CGameAdGetOtherInfo)("k"); }},
      {"CGameAnalysisGetOtherInfo", [] { return VC(CGameAnalysisGetOtherInfo)("k"); }},
      {"CGameAnalysisPrepare", VC(CGameAnalysisPrepare)},
      {"CDeviceGetAppVersion", VC(CDeviceGetAppVersion)},
      {"CDeviceGetAppBuild", VC(CDeviceGetAppBuild)},
      {"CDeviceGetObbPath", VC(CDeviceGetObbPath)},
      {"Safe2String", [key] { return VC(Safe2String)(key); }},
      {"CDictionayNextStringValue", [=] { return VC(CDictionayNextStringValue)(dict, cursor, key); }},
  };
  for (const auto& [name, get] : texts) {
    SCOPED_TRACE(name);
    // Both answers stay allocated until the end of the round. If the first were freed before the
    // second call, malloc could hand out the same address again and the comparison would prove
    // nothing.
    char* first = get();
    char* second = get();
    // These must be ASSERTs, because strlen and memset below would crash on a null pointer.
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);  // two live answers, two buffers
    size_t length = std::strlen(first);
    // The usable size may exceed what was requested, so only a lower bound can be checked: "4.5.6"
    // has length 5 and needs at least 6 bytes for its terminator. The call accepts only blocks
    // from the malloc family.
    EXPECT_GE(malloc_usable_size(first), length + 1);
    // The text is copied out first, since the next step overwrites the buffer it would be compared
    // with.
    std::string original = first;
    // The caller owns the buffer: scribbling on it changes no later answer.
    std::memset(first, 'X', length);
    // A third call must repeat the first answer. This holds for CDictionayNextStringValue too:
    // asking again with the same key does not move on to another pair.
    EXPECT_EQ(Take(get()), original);
    std::free(first);
    std::free(second);
  }
}

// The journal keeps call order and writes integers as numbers, a null text as null and each
// callback as true or false for set or not set. Pointer values would differ between runs and could
// not be compared with a fixed text.
TEST_F(InterfaceTest, TheJournalShowsCallsWithTheirArgumentsUntilReset) {
  VC(CAccountShowToolbarWithPlace)(0, 3);
  VC(CAccountSetOtherInfo)("k", nullptr);
  VC(CAccountSetCallback)(nullptr, nullptr, nullptr, nullptr, nullptr);
  // This helper accounts for the second CAccountSetCallback entry, the one with five true values,
  // and so for the count of 2 below.
  RegisterAccount();
  VC(CGameVoiceGetMicLevel)(1);
  EXPECT_EQ(Compact(Parse(VC(vantcore_control_journal)())),
            R"([{"function":"CAccountShowToolbarWithPlace","args":[0,3]},)"
            R"({"function":"CAccountSetOtherInfo","args":["k",null]},)"
            R"({"function":"CAccountSetCallback","args":[false,false,false,false,false]},)"
            R"({"function":"CAccountSetCallback","args":[true,true,true,true,true]},)"
            R"({"function":"CGameVoiceGetMicLevel","args":[1]}])");
  EXPECT_EQ(VC(vantcore_control_call_count)("CAccountSetCallback"), 2);
  EXPECT_EQ(VC(vantcore_control_call_count)("CAccountLogin"), 0);
  // Control calls are not service calls.
  VC(vantcore_control_set_share_outcome)(1);
  EXPECT_EQ(VC(vantcore_control_call_count)("vantcore_control_set_share_outcome"), 0);

  VC(vantcore_control_reset)();
  EXPECT_EQ(Compact(Parse(VC(vantcore_control_journal)())), "[]");
  EXPECT_EQ(VC(vantcore_control_call_count)("CAccountSetCallback"), 0);
  // All five account callbacks were registered above. The reset dropped them, so firing one by
  // name reaches nobody and answers 0.
  EXPECT_EQ(VC(vantcore_control_fire)("CAccountDidLoginCancel", 0, 0, nullptr, nullptr), 0);
}

// Each call before the reset changes a different part of the library, and the checks after it read
// those parts back one by one. A new kind of state needs a line in both halves.
TEST_F(InterfaceTest, ResetRestoresTheDefaults) {
  VC(CAccountInit)();
  // The default answer is 1, so 5 cannot be mistaken for it if the override outlives the reset.
  VC(vantcore_control_set_int_answer)("CAccountIsDefault", 5);
  VC(vantcore_control_set_login_outcome)(VANTCORE_LOGIN_FAIL, 4, "no");
  VC(CAccountSetOtherInfo)("k", "v");
  VC(CGameAnalysisSetOtherInfo)("AnalysisParamCommitType", "T");
  VC(CGameAnalysisCommit)();
  VC(CPushLocalPush)("daily", "c", "t", 0, 0);
  VC(CBugReportReportExceptionWithCategory)(4, "E", "r", "s", "", 0);
  VC(CGameVoiceInit)();
  VC(CGameVoiceOpenMic)();
  VC(vantcore_control_reset)();

  EXPECT_EQ(VC(CAccountIsDefault)(), 1);
  EXPECT_EQ(Take(VC(CAccountGetOtherInfo)("k")), std::nullopt);
  EXPECT_EQ(Parse(VC(vantcore_control_analytics_events)())["events"].Size(), 0u);
  EXPECT_EQ(Parse(VC(vantcore_control_push_state)())["scheduled"].Size(), 0u);
  EXPECT_EQ(Parse(VC(vantcore_control_crash_state)())["reports"].Size(), 0u);
  rapidjson::Document voice = Parse(VC(vantcore_control_voice_state)());
  EXPECT_FALSE(voice["initialised"].GetBool());
  EXPECT_FALSE(voice["micOpen"].GetBool());
  EXPECT_FALSE(Parse(VC(vantcore_control_account_state)())["initialised"].GetBool());
  // The login outcome is back to success.
  VC(CAccountInit)();
  // The reset also removed the callbacks. Without registering again, the login below would have no
  // receiver and the wait would fail.
  RegisterAccount();
  VC(CAccountLogin)();
  ASSERT_TRUE(Inbox::Get().WaitFor(1));
  // The wait returns once one callback has arrived; flushing before the list is read lets a
  // surplus one show up in the comparison.
  Flush();
  // Had the failing outcome with code 4 and text "no" survived, the entry would not be a finished
  // login with code 0 and null.
  EXPECT_EQ(Inbox::Get().Calls(), std::vector<std::string>{"CAccountDidLoginFinished(0, null)"});
}

}  // namespace
}  // namespace vantcore_test
