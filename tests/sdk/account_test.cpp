// Account against the real library: each operation reaches its native
// function with its arguments, the yes/no rule, the facts of a real login,
// and the generic call protocol with the sync parameters.
#include <functional>

#include "CenterFixture.h"
#include "sdk/Account.h"
#include "sdk/SDKCenter.h"

namespace sdk_test {
namespace {

using TarnCore::Account;
using TarnCore::SDKCenter;
using TarnCore::SDKTextMap;

// Calls Account and then reads from the native library's journal and control functions what really
// arrived there. The constructor fetches the account first and clears the journal afterwards, so
// calls made while the account was set up are not counted. Answers and outcomes are planted
// through the control functions before the operation that is to meet them. Callbacks are
// registered before the operation too, and their results are gathered in a list that is compared
// after Deliver().
class AccountBridgeTest : public SdkTest {
 protected:
  AccountBridgeTest() : account(SDKCenter::GetAccount()) { ClearJournal(); }
  Account* account;
};

TEST_F(AccountBridgeTest, EveryOperationCallsItsNativeFunction) {
  struct Case {
    std::function<void(Account&)> call;
    const char* function;
  };
  // The names on the right are matched letter for letter, so spellings such as Swtich, Funtion and
  // Cetner belong to the native names and cannot be changed on one side alone. ShowToolbar has two
  // rows because passing a place selects a different native function.
  const Case cases[] = {
      {[](Account& a) { a.Prepare(); }, "CAccountPrepare"},
      {[](Account& a) { a.Clean(); }, "CAccountClean"},
      {[](Account& a) { a.GotoUserCenter(); }, "CAccountGotoUserCenter"},
      {[](Account& a) { a.GotoServiceCenter(); }, "CAccountGotoServiceCenter"},
      {[](Account& a) { a.Name(); }, "CAccountGetName"},
      {[](Account& a) { a.Id(); }, "CAccountGetId"},
      {[](Account& a) { a.SessionId(); }, "CAccountGetSessionId"},
      {[](Account& a) { a.Gender(); }, "CAccountGetGender"},
      {[](Account& a) { a.Locale(); }, "CAccountGetLocale"},
      {[](Account& a) { a.Email(); }, "CAccountGetEmail"},
      {[](Account& a) { a.ProfileImage(); }, "CAccountGetProfileImage"},
      {[](Account& a) { a.ChannelId(); }, "CAccountGetChannelId"},
      {[](Account& a) { a.ChannelName(); }, "CAccountGetChannelName"},
      {[](Account& a) { a.AppId(); }, "CAccountGetAppId"},
      {[](Account& a) { a.AppKey(); }, "CAccountGetAppKey"},
      {[](Account& a) { a.Login(); }, "CAccountLogin"},
      {[](Account& a) { a.Logout(); }, "CAccountLogout"},
      {[](Account& a) { a.SwtichAccount(); }, "CAccountSwtichAccount"},
      {[](Account& a) { a.GotoBBS(); }, "CAccountGotoBBS"},
      {[](Account& a) { a.GotoShare("https://example.com/s"); }, "CAccountGotoShare"},
      {[](Account& a) { a.SetOpenId("open-1"); }, "CAccountSetOpenId"},
      {[](Account& a) { a.GotoEnterAPPCetner(); }, "CAccountGotoEnterAPPCetner"},
      {[](Account& a) { a.ShowToolbar(true); }, "CAccountShowToolbar"},
      {[](Account& a) { a.ShowToolbar(false, 3); }, "CAccountShowToolbarWithPlace"},
      {[](Account& a) { a.ShowDealView(); }, "CAccountShowDealView"},
      {[](Account& a) { a.BindingAccount(); }, "CAccountBindingAccount"},
      {[](Account& a) { a.UseSDKExitWindow(); }, "CAccountUseSDKExitWindow"},
      {[](Account& a) { a.GetOtherInfo("k"); }, "CAccountGetOtherInfo"},
      {[](Account& a) { a.SetOtherInfo("k", "v"); }, "CAccountSetOtherInfo"},
      {[](Account& a) { a.CallFuntionBegin(); }, "CAccountCallFuntionBegin"},
      {[](Account& a) { a.AddFunctionParam("k", "v"); }, "CAccountAddFunctionParam"},
      {[](Account& a) { a.CallFunction("OpenShop"); }, "CAccountCallFunction"},
      {[](Account& a) { a.CallFunctionEnd(); }, "CAccountCallFunctionEnd"},
      {[](Account& a) { a.SetSyncParam("k", "v"); }, "CAccountSetSyncParam"},
      {[](Account& a) { a.GetSyncParam("k"); }, "CAccountGetSyncParam"},
      {[](Account& a) { a.GetAllSyncParam(); }, "CAccountGetAllSyncParam"},
      {[](Account& a) { a.CleanSyncParam(); }, "CAccountCleanSyncParam"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    // Cleared for each case, or the list below would still hold the calls of the cases before it.
    ClearJournal();
    c.call(*account);
    // Only account functions: reading the sync parameters also walks a dictionary.
    std::vector<std::string> called;
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    for (const std::string& f : JournalFunctions())
      if (f.rfind("CAccount", 0) == 0) called.push_back(f);
    // The whole list is compared, so an extra account call fails the case just as a missing or
    // wrong one does.
    EXPECT_EQ(called, std::vector<std::string>{c.function});
  }
}

TEST_F(AccountBridgeTest, OnlyTheIntOneIsYes) {
  struct Case {
    const char* function;
    std::function<bool(Account&)> ask;
  };
  const Case cases[] = {
      {"CAccountIsDefault", [](Account& a) { return a.IsDefault(); }},
      {"CAccountHasUserCenter", [](Account& a) { return a.HasUserCenter(); }},
      {"CAccountHasServiceCenter", [](Account& a) { return a.HasServiceCenter(); }},
      {"CAccountHasExitWindow", [](Account& a) { return a.HasExitWindow(); }},
  };
  for (const Case& c : cases) {
    // 2 and -1 would count as true by the usual C rule; here they must read as no, exactly like 0.
    for (int32_t answer : {1, 2, -1, 0}) {
      SCOPED_TRACE(std::string(c.function) + " answering " + std::to_string(answer));
      // Stops the test if the answer could not be planted, since the check after it would then say
      // nothing about this value.
      ASSERT_EQ(VCONTROL(vantcore_control_set_int_answer)(c.function, answer), 1);
      EXPECT_EQ(c.ask(*account), answer == 1);
    }
  }
}

TEST_F(AccountBridgeTest, TheToolbarPassesVisibilityAsOneOrZero) {
  account->ShowToolbar(true);
  rapidjson::Document state = Json(VCONTROL(vantcore_control_account_state)());
  EXPECT_TRUE(state["toolbarVisible"].GetBool());
  account->ShowToolbar(false, 3);
  rapidjson::Document journal = Json(VCONTROL(vantcore_control_journal)());
  // The journal runs from oldest to newest and the control calls add nothing to it. The last entry
  // is therefore ShowToolbar(false, 3) and the one before it ShowToolbar(true).
  const auto& last = journal[journal.Size() - 1];
  EXPECT_STREQ(last["function"].GetString(), "CAccountShowToolbarWithPlace");
  EXPECT_EQ(last["args"][0].GetInt(), 0);
  EXPECT_EQ(last["args"][1].GetInt(), 3);
  const auto& first = journal[journal.Size() - 2];
  EXPECT_EQ(first["args"][0].GetInt(), 1);
}

TEST_F(AccountBridgeTest, ALoginDeliversItsOutcomeAndTheFactsComeFromTheLibrary) {
  std::vector<std::string> outcomes;
  // The callbacks write to the local list by reference, so it has to outlive each Deliver() in
  // this test.
  account->DidLoginFinishedCallback([&](std::optional<Error> error) { outcomes.push_back(Describe(error)); });
  account->DidLoginCancelCallback([&] { outcomes.push_back("cancelled"); });
  account->DidLogoutFinishedCallback([&](int32_t from) { outcomes.push_back("logout " + std::to_string(from)); });
  // No value at all, which is not the same as an empty text.
  EXPECT_EQ(account->Id(), std::nullopt);  // nobody signed in yet
  account->Login();
  Deliver();
  // "absent" is what Describe gives for a missing error, which is how a successful login is
  // reported.
  EXPECT_EQ(outcomes, std::vector<std::string>{"absent"});
  EXPECT_EQ(account->Id(), "10001");
  EXPECT_EQ(account->SessionId(), "session-1");
  EXPECT_EQ(account->ChannelName(), "official");

  // The planted number must come out of the logout callback unchanged, as "logout 2".
  VCONTROL(vantcore_control_set_logout_origin)(2);
  account->Logout();
  VCONTROL(vantcore_control_set_login_outcome)(VANTCORE_LOGIN_FAIL, 7, "wrong password");
  account->Login();
  // Planted before the failed login has been delivered. The expected list still shows the failure
  // first and the cancellation second, so a login keeps the outcome that was set when it was
  // called.
  VCONTROL(vantcore_control_set_login_outcome)(VANTCORE_LOGIN_CANCEL, 0, nullptr);
  account->Login();
  Deliver();
  EXPECT_EQ(outcomes, (std::vector<std::string>{"absent", "logout 2",
                                                "domain -5000 code 7 native 7 description \"wrong password\"",
                                                "cancelled"}));
  // The logout removed the id, and neither the failed nor the cancelled login brings 10001 back.
  EXPECT_EQ(account->Id(), std::nullopt);
}

TEST_F(AccountBridgeTest, BindingAndShareReportTheirCodes) {
  std::vector<std::string> outcomes;
  account->DidBindingFinishedCallback([&](std::optional<Error> e) { outcomes.push_back("bind " + Describe(e)); });
  account->DidShareFinishedCallback([&](std::optional<Error> e) { outcomes.push_back("share " + Describe(e)); });
  account->BindingAccount();
  // Changes only the binding that follows; the one already asked for still reports success.
  VCONTROL(vantcore_control_set_binding_outcome)(9, "taken");
  account->BindingAccount();
  account->GotoShare("https://example.com/s");
  // Only a code is planted for sharing, with no text, and the error then carries an empty
  // description.
  VCONTROL(vantcore_control_set_share_outcome)(3);
  account->GotoShare("https://example.com/s");
  Deliver();
  EXPECT_EQ(outcomes, (std::vector<std::string>{
                          "bind absent",
                          "bind domain -5000 code 9 native 9 description \"taken\"",
                          "share absent",
                          "share domain -5000 code 3 native 3 description \"\"",
                      }));
}

TEST_F(AccountBridgeTest, TheGenericCallProtocolReachesTheAccountStores) {
  account->SetOtherInfo("server", "s1");
  EXPECT_EQ(account->GetOtherInfo("server"), "s1");
  EXPECT_EQ(account->GetOtherInfo("missing"), std::nullopt);

  // The order matters: begin, parameters, the call, end. The library counts steps out of order in
  // orderErrors, which has to stay 0.
  account->CallFuntionBegin();
  account->AddFunctionParam("level", "3");
  account->CallFunction("OpenShop");
  account->CallFunctionEnd();
  rapidjson::Document calls = Json(VCONTROL(vantcore_control_function_calls)("CAccount"));
  // Asserted and not just expected, because the lines below index the first call.
  ASSERT_EQ(calls["calls"].Size(), 1u);
  EXPECT_STREQ(calls["calls"][0]["function"].GetString(), "OpenShop");
  EXPECT_STREQ(calls["calls"][0]["params"]["level"].GetString(), "3");
  EXPECT_EQ(calls["orderErrors"].GetInt(), 0);

  account->SetSyncParam("b", "1");
  account->SetSyncParam("a", "2");
  // Setting a key again replaces its value: "b" ends as 3 and not 1, and the full map holds two
  // entries, not three.
  account->SetSyncParam("b", "3");
  EXPECT_EQ(account->GetSyncParam("b"), "3");
  EXPECT_EQ(account->GetAllSyncParam(), (SDKTextMap{{"a", "2"}, {"b", "3"}}));
  account->CleanSyncParam();
  EXPECT_TRUE(account->GetAllSyncParam().empty());
  // After the clean-up a single key reads as no value, not as an empty text.
  EXPECT_EQ(account->GetSyncParam("b"), std::nullopt);
}

}  // namespace
}  // namespace sdk_test
