// UrlManager: the server data as stored texts, the update URL, the origin
// rule, and the configuration exchange against a loopback server.
#include <gtest/gtest.h>

#include <ctime>

#include <rapidjson/document.h>

#include "HotUpdateTest.h"
#include "core/InstanceManager.h"
#include "hotupdate/UrlManager.h"

namespace hotupdate_test {
namespace {

using TarnCore::ServerDataResult;
using TarnCore::UrlManager;

// Gives UrlManager a server answer, either as text through ParseServerText or over loopback HTTP
// through RequestServerData, then reads back the stored values and the URLs built from them. A key
// keeps the first value it got, so the order of answers within a test matters. The origin and the
// configuration service are set through static calls and must pass the same rule before they take
// effect. RequestServerData reports through a handler, so a test pumps until that has run.
class UrlManagerTest : public HotUpdateTest {
 protected:
  using HotUpdateTest::HotUpdateTest;
  UrlManager* urls() { return InstanceManager::Url(); }
};

TEST_F(UrlManagerTest, ServerDataKeepsEachValueAsItsJsonTextAndTheFirstValueStays) {
  ASSERT_TRUE(urls()->ParseServerText(
      R"({"code":1,"data":{"hot_version":"7","updateinfo":1,"force_update_url":"https://store/app","extra":{"a":[1,2]}}})",
      nullptr));
  ASSERT_TRUE(urls()->ParseServerText(R"({"code":1,"data":{"hot_version":"8","new":true}})", nullptr));

  struct Case {
    const char* key;
    const char* text;
  } cases[] = {
      {"hot_version", "\"7\""},  // quotes kept; the second exchange changed nothing
      {"updateinfo", "1"},
      {"extra", R"({"a":[1,2]})"},
      {"new", "true"},  // a key still missing is added
      {"never", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(urls()->GetServerData(c.key), c.text) << c.key;
  // The stored text of a string has its quotes, as hot_version shows above; this getter returns
  // the address without them.
  EXPECT_EQ(urls()->GetForceUpdateUrl(), "https://store/app");
  EXPECT_TRUE(urls()->GetIsShowUpdateView());
}

TEST_F(UrlManagerTest, UpdateViewOnlyForTheNumberOneAndForceUrlEmptyWhenAbsent) {
  // The value here is the string "1", whose stored text includes the quotes, so it is not the
  // number 1 that the update view needs.
  urls()->ParseServerText(R"({"data":{"updateinfo":"1"}})", nullptr);
  EXPECT_FALSE(urls()->GetIsShowUpdateView());
  EXPECT_EQ(urls()->GetForceUpdateUrl(), "");
}

TEST_F(UrlManagerTest, ATestBuildTakesTestVersionAndTheSecondUrlFlagChangesNothing) {
  urls()->ParseServerText(R"({"data":{"hot_version":"9"}})", nullptr);
  // The 7 after the game key is the build's test version; the server's 9 has no part in the URL.
  EXPECT_EQ(urls()->GetUpdateUrl(false), Url("/hot_update/110_110_1_1_7/"));
  EXPECT_EQ(urls()->GetUpdateUrl(true), urls()->GetUpdateUrl(false));
}

class ReleaseBuildTest : public UrlManagerTest {
 protected:
  // The configuration has no "release" entry, which makes this a release build, so its
  // test_Version of 3 does not appear in the update URL.
  ReleaseBuildTest() : UrlManagerTest(R"({"gameKey":"210_210_1_1","test_Version":"3","source":"s"})") {}
};

TEST_F(ReleaseBuildTest, AReleaseBuildTakesTheServersVersionWithoutItsQuotes) {
  EXPECT_EQ(urls()->GetUpdateUrl(false), UrlManager::HotUpdateOrigin() + "/hot_update/210_210_1_1_/");
  // The answer has no code, yet its data is stored: ParseServerText does not insist on one, while
  // RequestServerData ends such an answer as BadAnswer.
  urls()->ParseServerText(R"({"data":{"hot_version":"9"}})", nullptr);
  EXPECT_EQ(urls()->GetUpdateUrl(false), UrlManager::HotUpdateOrigin() + "/hot_update/210_210_1_1_9/");
  EXPECT_EQ(urls()->GetGameKey(), "210_210_1_1");
  EXPECT_EQ(urls()->GetSource(), "s");
  EXPECT_EQ(urls()->GetSDKUrl(), "");  // absent texts read as empty
  EXPECT_EQ(urls()->GetAccountUrl(), urls()->GetGameUrl());
}

TEST_F(UrlManagerTest, OriginsAreHttpsOrLoopbackHttpWithoutPathOrTrailingSlash) {
  struct Case {
    const char* origin;
    bool accepted;
  } cases[] = {
      {"https://cdn.example.com", true},  {"https://cdn.example.com:8443", true},
      {"http://127.0.0.1:8080", true},    {"http://127.9.9.9", true},
      {"http://localhost:1", true},       {"http://[::1]:80", true},
      {"http://cdn.example.com", false},  {"http://10.0.0.1", false},
      {"http://127.0.0.1.evil", false},   {"https://cdn.example.com/", false},
      {"https://cdn.example.com/path", false}, {"https://user@cdn", false},
      {"ftp://cdn", false},               {"https://", false},
      {"https://cdn:0", false},           {"https://cdn:99999", false},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(UrlManager::IsAcceptedOrigin(c.origin, &why), c.accepted) << c.origin << ": " << why;
  }
  const std::string before = UrlManager::HotUpdateOrigin();
  std::string error;
  EXPECT_FALSE(UrlManager::SetHotUpdateOrigin("http://cdn.example.com", &error));
  EXPECT_NE(error.find("loopback"), std::string::npos) << error;
  EXPECT_EQ(UrlManager::HotUpdateOrigin(), before);
  // The configuration service of a run follows the same rule, and replaces
  // the build's sdkUrl once accepted.
  const std::string sdkUrl = urls()->GetSDKUrl();
  EXPECT_FALSE(UrlManager::SetConfigurationService("http://cdn.example.com", &error));
  EXPECT_NE(error.find("configuration service"), std::string::npos) << error;
  EXPECT_EQ(urls()->GetSDKUrl(), sdkUrl);
  // Nothing has to listen on this port, as the test only reads the URL back. The static call
  // changes what the existing manager returns.
  EXPECT_TRUE(UrlManager::SetConfigurationService("http://127.0.0.1:8080", &error)) << error;
  EXPECT_EQ(urls()->GetSDKUrl(), "http://127.0.0.1:8080");
}

// What one exchange against an answer gives.
struct Exchange {
  const char* name;
  int status;
  std::string body;
  ServerDataResult::Kind kind;
  std::string textHas;
};

TEST_F(UrlManagerTest, TheConfigurationExchangeTellsEachWayItCanEnd) {
  // The brackets are balanced, so the text is valid JSON and only its depth can make the exchange
  // fail.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  // The code may be a number or a text holding one: "1" succeeds, "one" is a BadAnswer, and 500 is
  // CodeNotOne with the number in the result's text.
  const Exchange cases[] = {
      {"success", 200, R"({"code":1,"data":{"hot_version":"7"}})", ServerDataResult::Kind::Success, ""},
      {"code as text", 200, R"({"code":"1","data":{"hot_version":"7"}})", ServerDataResult::Kind::Success, ""},
      {"empty body", 200, "", ServerDataResult::Kind::EmptyBody, ""},
      {"other code", 200, R"({"code":500,"data":{}})", ServerDataResult::Kind::CodeNotOne, "500"},
      {"not JSON", 200, "<html>", ServerDataResult::Kind::BadAnswer, "/game/config"},
      {"not an object", 200, "[1]", ServerDataResult::Kind::BadAnswer, "not a JSON object"},
      {"no data", 200, R"({"code":1})", ServerDataResult::Kind::BadAnswer, "\"data\""},
      {"data not object", 200, R"({"code":1,"data":[1]})", ServerDataResult::Kind::BadAnswer, "\"data\""},
      {"no code", 200, R"({"data":{}})", ServerDataResult::Kind::BadAnswer, "\"code\""},
      {"code not integer", 200, R"({"code":"one","data":{}})", ServerDataResult::Kind::BadAnswer, "integer"},
      {"too deep", 200, R"({"code":1,"data":{"x":)" + deep + "}}", ServerDataResult::Kind::BadAnswer, "deeper"},
      {"server error", 500, "", ServerDataResult::Kind::RequestFailed, "error: StatusCode : InternalServerError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string seenBody, seenType;
    Intercept("/game/config", [&](const httplib::Request& req, httplib::Response& res) {
      seenBody = req.body;
      seenType = req.get_header_value("Content-Type");
      res.status = c.status;
      res.set_content(c.body, "application/json");
    });
    UrlManager* manager = InstanceManager::GetManager<UrlManager>(InstanceManager::UrlName);
    std::optional<ServerDataResult> result;
    int calls = 0;
    manager->RequestServerData([&](const ServerDataResult& r) {
      ++calls;
      result = r;
    });
    // Asserted, because result is dereferenced below and would still be empty if the handler had
    // not run.
    ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result->kind, c.kind) << result->text;
    EXPECT_NE(result->text.find(c.textHas), std::string::npos) << result->text;
    if (result->Ok()) {
      EXPECT_EQ(manager->GetServerData("hot_version"), "\"7\"");
    }
    rapidjson::Document sent;
    sent.Parse(seenBody.c_str());
    ASSERT_TRUE(sent.IsObject()) << seenBody;  // not encrypted
    // Stepping through the members checks their order as well as their names. The time is sent as
    // a string of seconds since the epoch, and the tolerance of 5 covers the wait before it is
    // compared.
    auto it = sent.MemberBegin();
    EXPECT_STREQ((it++)->name.GetString(), "combine_channel_identify");
    EXPECT_STREQ((it++)->name.GetString(), "game_identify");
    EXPECT_STREQ(it->name.GetString(), "time");
    EXPECT_NEAR(std::stoll(it->value.GetString()), std::time(nullptr), 5);
    EXPECT_EQ(seenType, "application/json;charset=UTF-8");
  }
}

TEST_F(UrlManagerTest, AFailedExchangeStoresNothing) {
  // The data is well formed and would be stored with code 1, so finding no value afterwards shows
  // that a refused code keeps the data out.
  Intercept("/game/config", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"code":2,"data":{"hot_version":"7"}})", "application/json");
  });
  bool done = false;
  urls()->RequestServerData([&](const ServerDataResult&) { done = true; });
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  EXPECT_EQ(urls()->GetServerData("hot_version"), "");
}

}  // namespace
}  // namespace hotupdate_test
