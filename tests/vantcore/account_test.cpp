// The account service as the bridge drives it: sign-in outcomes chosen by the
// control functions, the session facts that exist only while signed in,
// logout, switching, binding and link sharing, and the raw yes/no answers.
#include "VantcoreTestSupport.h"

namespace vantcore_test {
namespace {

// Drives the exported account functions and compares the lines the recorders leave in the shared
// inbox with the expected ones. Every test starts with the service initialised and the recorders
// registered. Deliveries then clears the inbox, makes one call, waits for the callbacks it should
// cause and flushes, so surplus callbacks reach the comparison too. What no callback shows is read
// from the JSON of vantcore_control_account_state or from the getters. A test that resets the
// library midway must register again, because a reset drops the registrations.
class AccountTest : public VantcoreTest {
 protected:
  void SetUp() override {
    // The base goes first: it resets the library, which would undo an initialisation or
    // registration made before it.
    VantcoreTest::SetUp();
    VC(CAccountInit)();
    RegisterAccount();
  }

  // Runs one call that causes exactly `count` callbacks and returns them.
  std::vector<std::string> Deliveries(void (*call)(), size_t count = 1) {
    // Clearing has to come before the call. The callback arrives on another thread and could
    // already be recorded when a later clear wiped it.
    Inbox::Get().Clear();
    call();
    // Satisfied once at least count lines are in, so a count of 0 passes at once. The flush below
    // is then what gives an unwanted callback time to show up.
    EXPECT_TRUE(Inbox::Get().WaitFor(count));
    Flush();
    return Inbox::Get().Calls();
  }

  // The parsed document is a temporary, but the bool is copied out before it is destroyed.
  bool SignedIn() { return Parse(VC(vantcore_control_account_state)())["signedIn"].GetBool(); }
};

struct LoginCase {
  const char* name;
  int32_t outcome;
  int32_t code;
  const char* message;
  // Its size is also the number of callbacks to wait for; an empty list means that none may come.
  std::vector<std::string> expected;
  bool signedIn;
};

// The outcome decides whether a session exists, not the code: code 7 with VANTCORE_LOGIN_SUCCEED
// still signs in. A null message is passed on as null on success but becomes "login failed" on
// failure.
TEST_F(AccountTest, LoginEndsAsConfigured) {
  const LoginCase cases[] = {
      {"success", VANTCORE_LOGIN_SUCCEED, 0, nullptr, {"CAccountDidLoginFinished(0, null)"}, true},
      {"success with a code and a space", VANTCORE_LOGIN_SUCCEED, 7, " ", {"CAccountDidLoginFinished(7, \" \")"}, true},
      {"failure", VANTCORE_LOGIN_FAIL, 7, "denied", {"CAccountDidLoginFinished(7, \"denied\")"}, false},
      {"failure without text", VANTCORE_LOGIN_FAIL, 3, nullptr, {"CAccountDidLoginFinished(3, \"login failed\")"}, false},
      {"cancel", VANTCORE_LOGIN_CANCEL, 0, nullptr, {"CAccountDidLoginCancel()"}, false},
      {"no answer", VANTCORE_LOGIN_NO_ANSWER, 0, nullptr, {}, false},
  };
  for (const LoginCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Ends the session a preceding successful case left, which would otherwise make signedIn true
    // for the failing ones. The flush keeps any callback of this logout from landing among those
    // of the login.
    VC(CAccountLogout)();
    Flush();
    VC(vantcore_control_set_login_outcome)(c.outcome, c.code, c.message);
    EXPECT_EQ(Deliveries(VC(CAccountLogin), c.expected.size()), c.expected);
    EXPECT_EQ(SignedIn(), c.signedIn);
    EXPECT_EQ(Take(VC(CAccountGetId)()).has_value(), c.signedIn);
  }
}

TEST_F(AccountTest, LoginBeforeInitFails) {
  // Takes back the CAccountInit from SetUp. The registrations go with it, so without registering
  // again the failure would have nowhere to be delivered.
  VC(vantcore_control_reset)();
  RegisterAccount();
  std::string expected = "CAccountDidLoginFinished(" + std::to_string(VANTCORE_ACCOUNT_NOT_INITIALISED) +
                         ", \"account service not initialised\")";
  EXPECT_EQ(Deliveries(VC(CAccountLogin)), std::vector<std::string>{expected});
  EXPECT_FALSE(SignedIn());
}

// Reads the same getters before sign-in, while signed in and after logout. Those marked
// needsSession must be absent in the first and last state; the others answer in all three.
TEST_F(AccountTest, SessionFactsExistOnlyWhileSignedIn) {
  struct Fact {
    const char* function;
    bool needsSession;
  };
  const Fact facts[] = {{"CAccountGetName", true},       {"CAccountGetId", true},
                        {"CAccountGetSessionId", true},  {"CAccountGetGender", true},
                        {"CAccountGetEmail", true},      {"CAccountGetProfileImage", true},
                        {"CAccountGetLocale", false},    {"CAccountGetChannelId", false},
                        {"CAccountGetChannelName", false}, {"CAccountGetAppId", false},
                        {"CAccountGetAppKey", false}};
  // These getters share one signature, so they can be looked up by a name known only at run time.
  // VC needs the name itself in the source to find the type.
  auto read = [](const char* function) { return Take(Fn<char*()>(function)()); };
  for (const Fact& fact : facts) {
    SCOPED_TRACE(fact.function);
    EXPECT_EQ(read(fact.function).has_value(), !fact.needsSession);
  }
  // The returned lines are ignored; what counts here is the wait until the sign-in is complete.
  Deliveries(VC(CAccountLogin));
  for (const Fact& fact : facts) {
    SCOPED_TRACE(fact.function);
    EXPECT_TRUE(read(fact.function).has_value());
  }
  // Logout ends the session and says where it came from.
  VC(vantcore_control_set_logout_origin)(2);
  // The origin configured as 2 comes back as the argument of the callback.
  EXPECT_EQ(Deliveries(VC(CAccountLogout)), std::vector<std::string>{"CAccountDidLogoutFinished(2)"});
  for (const Fact& fact : facts) {
    SCOPED_TRACE(fact.function);
    EXPECT_EQ(read(fact.function).has_value(), !fact.needsSession);
  }
  // Clean forgets the session too, but silently.
  Deliveries(VC(CAccountLogin));
  // Removes the line of the login, so the emptiness check sees only what CAccountClean causes.
  Inbox::Get().Clear();
  VC(CAccountClean)();
  Flush();
  EXPECT_TRUE(Inbox::Get().Calls().empty());
  EXPECT_FALSE(Take(VC(CAccountGetSessionId)()).has_value());
}

TEST_F(AccountTest, EverySignInIsANewSessionAndFixedAnswersOverrideFacts) {
  Deliveries(VC(CAccountLogin));
  std::optional<std::string> first = Take(VC(CAccountGetSessionId)());
  // A switch takes the configured login outcome and reports through the same callback as a login.
  Deliveries(VC(CAccountSwtichAccount));
  std::optional<std::string> second = Take(VC(CAccountGetSessionId)());
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  // One login and one successful switch make two.
  EXPECT_EQ(Parse(VC(vantcore_control_account_state)())["signIns"].GetInt(), 2);

  // A switch that fails leaves nobody signed in.
  VC(vantcore_control_set_login_outcome)(VANTCORE_LOGIN_FAIL, 9, "gone");
  EXPECT_EQ(Deliveries(VC(CAccountSwtichAccount)), std::vector<std::string>{"CAccountDidLoginFinished(9, \"gone\")"});
  EXPECT_FALSE(SignedIn());

  VC(vantcore_control_set_login_outcome)(VANTCORE_LOGIN_SUCCEED, 0, nullptr);
  // Answers 1 for a function that returns text and 0 for another, such as CAccountLogin below.
  EXPECT_EQ(VC(vantcore_control_set_text_answer)("CAccountGetSessionId", "fixed-session"), 1);
  EXPECT_EQ(VC(vantcore_control_set_text_answer)("CAccountGetEmail", nullptr), 1);
  EXPECT_EQ(VC(vantcore_control_set_text_answer)("CAccountGetChannelId", "77"), 1);
  EXPECT_EQ(VC(vantcore_control_set_text_answer)("CAccountLogin", "x"), 0);
  EXPECT_EQ(Take(VC(CAccountGetChannelId)()), "77");
  // A fixed answer does not stand in for a session: the id stays absent until the next login,
  // while the fixed channel id, which needs no session, is given at once.
  EXPECT_EQ(Take(VC(CAccountGetSessionId)()), std::nullopt);  // still signed out
  Deliveries(VC(CAccountLogin));
  EXPECT_EQ(Take(VC(CAccountGetSessionId)()), "fixed-session");
  // A fixed null makes the text absent even while signed in.
  EXPECT_EQ(Take(VC(CAccountGetEmail)()), std::nullopt);
}

TEST_F(AccountTest, BindingAndSharingReportTheirCodes) {
  // The callback gives the text before the code, while vantcore_control_set_binding_outcome takes
  // the code first.
  EXPECT_EQ(Deliveries(VC(CAccountBindingAccount)), std::vector<std::string>{"CAccountDidBindingFinished(\"bound\", 0)"});
  EXPECT_TRUE(Parse(VC(vantcore_control_account_state)())["bound"].GetBool());

  // Clears the bound flag set above; otherwise the check after the failed binding would see the
  // earlier success.
  VC(vantcore_control_reset)();
  VC(CAccountInit)();
  RegisterAccount();
  VC(vantcore_control_set_binding_outcome)(5, "taken");
  EXPECT_EQ(Deliveries(VC(CAccountBindingAccount)), std::vector<std::string>{"CAccountDidBindingFinished(\"taken\", 5)"});
  EXPECT_FALSE(Parse(VC(vantcore_control_account_state)())["bound"].GetBool());

  struct ShareCase {
    const char* url;
    int32_t configured;
    // A missing or empty URL outranks the configured code; with a URL the configured code comes
    // through, so 3 gives 3.
    int32_t expected;
  };
  const ShareCase cases[] = {{"https://example.com/a", 0, 0},
                             {"https://example.com/a", 3, 3},
                             {"", 0, VANTCORE_SHARE_NO_URL},
                             {nullptr, 0, VANTCORE_SHARE_NO_URL}};
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(Quote(c.url) + " configured " + std::to_string(c.configured));
    VC(vantcore_control_set_share_outcome)(c.configured);
    // Deliveries takes only functions without arguments, so its steps are written out here for the
    // URL.
    Inbox::Get().Clear();
    VC(CAccountGotoShare)(c.url);
    ASSERT_TRUE(Inbox::Get().WaitFor(1));
    Flush();
    EXPECT_EQ(Inbox::Get().Calls(),
              std::vector<std::string>{"CAccountDidShareFinished(" + std::to_string(c.expected) + ")"});
  }
}

TEST_F(AccountTest, YesNoAnswersArePassedOnRaw) {
  struct Answer {
    const char* function;
    int32_t byDefault;
  };
  const Answer answers[] = {{"CAccountIsDefault", 1},
                            {"CAccountHasUserCenter", 1},
                            {"CAccountHasServiceCenter", 1},
                            {"CAccountHasExitWindow", 0},
                            {"CGameVoiceIsDefault", 1}};
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.function);
    auto ask = Fn<int32_t()>(answer.function);
    EXPECT_EQ(ask(), answer.byDefault);
    // A caller must treat only 1 as yes; the library can be made to answer
    // the values that catch a caller testing for non-zero.
    for (int32_t value : {2, -1, 0, 1}) {
      // 1 means the name is known as a yes/no function. Each value must then come back unchanged,
      // not reduced to 0 or 1.
      ASSERT_EQ(VC(vantcore_control_set_int_answer)(answer.function, value), 1);
      EXPECT_EQ(ask(), value);
    }
  }
  // CAccountGetId answers text, so it cannot be given a number; a null name is refused the same
  // way.
  EXPECT_EQ(VC(vantcore_control_set_int_answer)("CAccountGetId", 1), 0);
  EXPECT_EQ(VC(vantcore_control_set_int_answer)(nullptr, 1), 0);
}

TEST_F(AccountTest, ToolbarAndOpenIdAreRemembered) {
  VC(CAccountShowToolbar)(1);
  rapidjson::Document state = Parse(VC(vantcore_control_account_state)());
  EXPECT_TRUE(state["toolbarVisible"].GetBool());
  // Null until a place has been given, which keeps "no place" apart from place 0.
  EXPECT_TRUE(state["toolbarPlace"].IsNull());
  VC(CAccountShowToolbarWithPlace)(0, 3);
  VC(CAccountSetOpenId)("open-1");
  // The document is a snapshot, so the state must be read again after the calls.
  state = Parse(VC(vantcore_control_account_state)());
  EXPECT_FALSE(state["toolbarVisible"].GetBool());
  EXPECT_EQ(state["toolbarPlace"].GetInt(), 3);
  EXPECT_STREQ(state["openId"].GetString(), "open-1");
}

}  // namespace
}  // namespace vantcore_test
