// The update check against a served release: the three modes, the list
// comparison, the candidate URL, and answers that are not what they should
// be. Every check must call its handler exactly once.
#include <gtest/gtest.h>

#include <cstdlib>

#include <rapidjson/document.h>

#include "HotUpdateTest.h"
#include "VantcoreControl.h"
#include "hotupdate/UpdateSwitches.h"
#include "vantcore/vantcore_control.h"

namespace hotupdate_test {
namespace {

using Mode = TarnCore::ResDownloader::UpdateMode;
using TarnCore::AppInfo;
using TarnCore::AssetInfo;
using TarnCore::AssetTotalInfo;

// Publishes a release of version 2.0 with two bundles and one Lua file before each test, sets a
// local install against it, and compares the mode, error and lists that the check gives. A
// differing local version decides the answer by itself; with equal versions the total hash decides
// whether the manifest is fetched and compared entry by entry. The constructor has already
// published server_, so a test that changes it must publish again before checking. Tests of bad
// answers put their own answer on the request path instead.
class UpdateCheckTest : public HotUpdateTest {
 protected:
  UpdateCheckTest() {
    server_.appInfo.appVersion = "2.0";
    server_.Add("res/a.abx", "aaaa");
    server_.Add("res/b.abx", "bbbbbb");
    server_.Add("Lua/Main.lua", "print(1)");
    server_.Seal();
    Publish(server_);
  }

  // A local install: same version, the given total hash and manifest.
  void Install(const std::string& totalHash, const AssetTotalInfo& manifest, int level = 0) {
    // The version equals the server's, so the result turns on totalHash: the server's own value
    // ends the check with None, while another, such as "older", sends it on to compare the
    // manifests.
    AppInfo local;
    local.appVersion = "2.0";
    local.assetTotalHash = totalHash;
    local.curLevel = level;
    WriteLocal(local, manifest);
  }

  // Keeps the order and any repeats of the list, so comparing the result also checks the fetch
  // order and catches a name listed twice.
  static std::vector<std::string> Names(const std::vector<AssetInfo>& list) {
    std::vector<std::string> names;
    for (const auto& e : list) names.push_back(e.bundleName);
    return names;
  }

  Release server_;
};

TEST_F(UpdateCheckTest, EqualVersionAndTotalHashIsNoneAfterOneRequest) {
  Install(server_.appInfo.assetTotalHash, server_.manifest);
  CheckResult r = Check();
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.mode, Mode::None);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(Requests(), std::vector<std::string>{std::string(kReleasePath) + "appinfo.json"});
}

TEST_F(UpdateCheckTest, AnyOtherAppVersionIsUpdateAppInBothDirections) {
  // The last value differs from 2.0 by a trailing space alone, so versions have to match as exact
  // text. A newer local version, 2.1, gives UpdateApp just as the older 1.9 does.
  for (const char* local : {"1.9", "2.1", "2.0 "}) {
    AppInfo info;
    info.appVersion = local;
    WriteLocal(info, std::nullopt);
    CheckResult r = Check();
    EXPECT_EQ(r.calls, 1) << local;
    EXPECT_EQ(r.mode, Mode::UpdateApp) << local;
    EXPECT_TRUE(down_->updates().empty());
  }
}

TEST_F(UpdateCheckTest, MatchingManifestsGiveUpdateResWithNothingToFetch) {
  // The total hash differs while the entries match, so the mode is UpdateRes with an empty list. A
  // caller must not take UpdateRes to mean that there is something to fetch.
  Install("older", server_.manifest);
  CheckResult r = Check();
  EXPECT_EQ(r.mode, Mode::UpdateRes);
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(down_->updates().empty());
  EXPECT_EQ(down_->GetTotalUpdateSize(), 0);
  EXPECT_EQ(down_->GetBaseUrl(), ReleaseUrl());
  EXPECT_EQ(down_->GetUpdateNotice(), "");  // the server's record has an empty notice
}

TEST_F(UpdateCheckTest, ChangedNewDeferredAndRemovedEntries) {
  // Local: a.abx current, b.abx changed, a gone entry; server adds two
  // entries, one at the local level and one above it.
  AssetTotalInfo local = server_.manifest;
  // Index 1 is res/b.abx, the second bundle the constructor added. The copy was made before the
  // two new entries join server_, so it lacks both, and clearing its Lua list makes Lua/Main.lua
  // new as well.
  local.allAssetBundles[1].hash = "old";
  local.allAssetBundles.push_back({"res/gone.abx", {}, "g", {}, 1, 0});
  local.allLuaAsset.clear();
  server_.Add("res/level2.abx", "22", 2);
  server_.Add("res/level3.abx", "333", 3);
  server_.Seal();
  Publish(server_);
  Install("older", local, 2);

  CheckResult r = Check();
  ASSERT_EQ(r.mode, Mode::UpdateRes) << r.error;
  EXPECT_EQ(Names(down_->updates()), (std::vector<std::string>{"res/b.abx", "res/level2.abx", "Lua/Main.lua"}));
  EXPECT_EQ(Names(down_->waits()), std::vector<std::string>{"res/level3.abx"});
  // Six bytes of res/b.abx, two of res/level2.abx and eight of Lua/Main.lua make 16; the three of
  // res/level3.abx would make it 19.
  EXPECT_EQ(down_->GetTotalUpdateSize(), 6 + 2 + 8);  // the deferred entry is not counted
  EXPECT_EQ(Names(down_->local().allAssetBundles), (std::vector<std::string>{"res/a.abx", "res/b.abx"}));
  // The file is rewritten only when the first download is recorded.
  EXPECT_NE(tarn_test::ReadText(UpdateDir() + "/assetinfo.json").find("res/gone.abx"), std::string::npos);
}

TEST_F(UpdateCheckTest, ANameListedTwiceIsFetchedOnce) {
  // The repeat goes into the manifest without sealing the release again. The local manifest is
  // empty, so every entry is new, and counting the repeat would give a total of 22 instead of 18.
  server_.manifest.allAssetBundles.push_back(server_.manifest.allAssetBundles[0]);
  Publish(server_);
  Install("older", AssetTotalInfo{});
  ASSERT_EQ(Check().mode, Mode::UpdateRes);
  EXPECT_EQ(Names(down_->updates()), (std::vector<std::string>{"res/a.abx", "res/b.abx", "Lua/Main.lua"}));
  EXPECT_EQ(down_->GetTotalUpdateSize(), 4 + 6 + 8);
}

TEST_F(UpdateCheckTest, TheCandidateAnswersAfterTwoFailuresAndGivesTheBaseUrl) {
  Install("older", server_.manifest);
  const std::string target = std::string(kReleasePath) + "appinfo.json";
  int failures = 2;
  const std::string record = server_.appInfo.ToJson();
  Intercept(target, [&](const httplib::Request&, httplib::Response& res) {
    // The counter is read before it drops: 2 and 1 give a 503, 0 gives the record, and so does any
    // later request. The handler holds failures and record by reference, so both must outlive the
    // check.
    if (failures-- > 0) res.status = 503;
    else res.set_content(record, "application/json");
  });
  CheckResult r = Check();
  EXPECT_EQ(r.mode, Mode::UpdateRes) << r.error;
  auto requests = Requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), target), 3);
  EXPECT_EQ(down_->GetBaseUrl(), ReleaseUrl());
}

TEST_F(UpdateCheckTest, FailuresAndAnswersOfTheWrongShapeAreNoneWithAnErrorNamingTheUrl) {
  Install("older", server_.manifest);
  // One bad answer: the status and body served for file, and a text the error must contain. The
  // too deep bodies open 200000 arrays and close none, and must end in an error like the rest.
  struct Case {
    const char* name;
    const char* file;
    int status;
    std::string body;
    std::string errorHas;
  } cases[] = {
      {"version record missing", "appinfo.json", 404, "", "error: StatusCode : NotFound"},
      {"version record not JSON", "appinfo.json", 200, "<html>", ReleaseUrl("appinfo.json") + " is not a version record"},
      {"version record an array", "appinfo.json", 200, "[1,2]", "not a JSON object"},
      {"version record too deep", "appinfo.json", 200, std::string(200000, '['), "error: "},
      {"manifest missing", "assetinfo.json", 404, "", "error: StatusCode : NotFound"},
      {"manifest not JSON", "assetinfo.json", 200, "{\"allAssetBundles\":[", ReleaseUrl("assetinfo.json") + " is not a manifest"},
      {"manifest a string", "assetinfo.json", 200, "\"x\"", "not a JSON object"},
      {"manifest too deep", "assetinfo.json", 200, "{\"allAssetBundles\":" + std::string(200000, '['), "nested deeper than 256 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string record = server_.appInfo.ToJson();
    Intercept(std::string(kReleasePath) + "appinfo.json", [&](const httplib::Request&, httplib::Response& res) {
      // The manifest cases need a valid version record first, since the check asks for the
      // manifest only after a record whose total hash differs from the local one.
      if (std::string(c.file) == "appinfo.json") {
        res.status = c.status;
        res.set_content(c.body, "application/json");
      } else {
        res.set_content(record, "application/json");
      }
    });
    Intercept(std::string(kReleasePath) + "assetinfo.json", [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
    });
    CheckResult r = Check();
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.mode, Mode::None);
    EXPECT_NE(r.error.find(c.errorHas), std::string::npos) << r.error;
    EXPECT_TRUE(down_->updates().empty());
  }
}

TEST_F(UpdateCheckTest, WithTheSwitchOffNothingIsAskedAndTheAnswerIsNone) {
  TarnCore::UpdateSwitches::SetEnableUpdate(false);
  EXPECT_EQ(down_->GetUpdateNotice(), "update");
  // Called directly and not through Check, so the handler must have run by the time this returns.
  down_->CheckUpdateMode();
  EXPECT_EQ(last_.calls, 1);  // at once, not in a later frame
  EXPECT_EQ(last_.mode, Mode::None);
  EXPECT_EQ(last_.error, "");
  EXPECT_TRUE(Requests().empty());
}

TEST_F(UpdateCheckTest, TheCheckAndTheDownloadStartAreReportedToAnalytics) {
  VCONTROL(vantcore_control_reset)();
  Install("older", AssetTotalInfo{});
  ASSERT_EQ(Check().mode, Mode::UpdateRes);
  ASSERT_TRUE(Download());
  char* text = VCONTROL(vantcore_control_analytics_events)();
  rapidjson::Document events;
  events.Parse(text);
  // The text is the caller's to free. Parse copies the strings into the document, so the buffer
  // can go before the events are read.
  std::free(text);
  ASSERT_TRUE(events.IsObject());
  ASSERT_EQ(events["events"].Size(), 2u);
  EXPECT_EQ(std::string(events["events"][0]["AnalysisParamResCompareUrl"].GetString()), ReleaseUrl("appinfo.json"));
  EXPECT_STREQ(events["events"][0]["AnalysisParamCommitType"].GetString(), "AnalysisTypeGameResCompareBegin");
  EXPECT_EQ(std::string(events["events"][1]["AnalysisParamResDownloadUrl"].GetString()), ReleaseUrl());
  EXPECT_STREQ(events["events"][1]["AnalysisParamCommitType"].GetString(), "AnalysisTypeGameResDownloadBegin");
}

}  // namespace
}  // namespace hotupdate_test
