// A packed release served by a real nginx with the server block that
// docs/hot-update.md publishes (taken from the page itself): what a client
// fetches arrives with its manifest's size and hash, ranges work, the two
// JSON files are never cached and the rest is, and nothing else is served.
// The client's own update against it belongs to the hot-update tests.
#include <gtest/gtest.h>

#include <regex>

#include <httplib.h>

#include "NginxServer.h"
#include "ReleaseTestSupport.h"
#include "resources/AssetTotalInfo.h"

namespace tarn_test {

// The ```nginx block of the page, made to listen on the test's port and
// serve the test's folder.
std::string PublishedServerBlock() {
  const std::string page = ReadFile(std::string(TARN_SOURCE_DIR) + "/docs/hot-update.md");
  const std::size_t start = page.find("```nginx\n");
  const std::size_t end = page.find("```", start + 9);
  if (start == std::string::npos || end == std::string::npos) return "";
  std::string block = page.substr(start + 9, end - start - 9);
  block = std::regex_replace(block, std::regex(R"(listen 80;)"), "listen 127.0.0.1:@PORT@;");
  block = std::regex_replace(block, std::regex(R"(root /srv/tarn/release;)"), "root @ROOT@;");
  return block;
}

}  // namespace tarn_test

namespace {

using namespace tarn_test;

class NginxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (NginxServer::Program().empty()) GTEST_SKIP() << "nginx is not installed (scripts/install-deps.sh installs it)";
    WriteFixtureProject(project.path());
    ASSERT_TRUE(PackFixture(project.path(), release.path()).ok());
    WriteFile(outside / "secret.txt", "secret");
    fs::create_symlink(outside / "secret.txt", release / "hot_update/fixture_3/link-out.txt");
    // The fixture's version is 3; the page's answer names 2.
    const std::string block =
        std::regex_replace(PublishedServerBlock(), std::regex(R"("hot_version":"2")"), R"("hot_version":"3")");
    ASSERT_NE(block.find("listen 127.0.0.1:@PORT@;"), std::string::npos) << "the page's server block changed shape";
    ASSERT_NE(block.find("root @ROOT@;"), std::string::npos);
    nginx = std::make_unique<NginxServer>(release.path().string(), block);
    // Installed but not starting with the published block: the page is wrong.
    ASSERT_TRUE(nginx->Available()) << nginx->Problem();
    client = std::make_unique<httplib::Client>("127.0.0.1", nginx->port());
    client->set_keep_alive(true);
  }

  TempDir project, release, outside;
  std::unique_ptr<NginxServer> nginx;
  std::unique_ptr<httplib::Client> client;
};

TEST_F(NginxTest, EveryListedFileArrivesWithItsSizeAndHashAndIsCachedForEver) {
  const std::string base = "/hot_update/fixture_3/";
  auto manifestResponse = client->Get((base + "assetinfo.json").c_str());
  ASSERT_TRUE(manifestResponse);
  ASSERT_EQ(manifestResponse->status, 200);
  EXPECT_EQ(manifestResponse->get_header_value("Cache-Control"), "no-cache, no-store, must-revalidate");
  auto manifest = TarnCore::AssetTotalInfo::FromJson(manifestResponse->body);
  ASSERT_TRUE(manifest);
  auto app = client->Get((base + "appinfo.json").c_str());
  ASSERT_TRUE(app);
  EXPECT_EQ(app->get_header_value("Cache-Control"), "no-cache, no-store, must-revalidate");

  std::size_t files = 0;
  for (const auto* list : {&manifest->allAssetBundles, &manifest->allLuaAsset, &manifest->configAsset,
                           &manifest->needReleaseAsset}) {
    for (const auto& e : *list) {
      auto res = client->Get((base + e.bundleName).c_str());
      ASSERT_TRUE(res) << e.bundleName;
      EXPECT_EQ(res->status, 200) << e.bundleName;
      EXPECT_EQ(static_cast<std::int64_t>(res->body.size()), e.fileSize) << e.bundleName;
      EXPECT_EQ(Sha256(res->body), e.hash) << e.bundleName;
      EXPECT_EQ(res->get_header_value("Cache-Control"), "public, max-age=31536000, immutable") << e.bundleName;
      ++files;
    }
  }
  EXPECT_EQ(files, 12u);

  const std::string bundle = ReadFile(release / "hot_update/fixture_3/res/heroes.abx");
  auto range = client->Get((base + "res/heroes.abx").c_str(), {{"Range", "bytes=10-"}});
  ASSERT_TRUE(range);
  EXPECT_EQ(range->status, 206);
  EXPECT_EQ(range->body, bundle.substr(10));
}

TEST_F(NginxTest, TheConfigurationAnswerNamesTheRelease) {
  auto res = client->Post("/game/config", "combine_channel_identify=test&game_identify=x&time=1",
                          "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  EXPECT_NE(res->body.find(R"("hot_version":"3")"), std::string::npos);
  auto get = client->Get("/game/config");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 403);
}

TEST_F(NginxTest, NothingButReleaseFilesIsServed) {
  for (const std::string target : {"/../secret.txt", "/hot_update/%2e%2e/%2e%2e/secret.txt",
                                   "/hot_update/fixture_3/link-out.txt", "/.tarn-cache/index",
                                   "/hot_update/.fixture_3.partial/appinfo.json", "/base.apk", "/config-answer.json",
                                   "/hot_update/", "/"}) {
    const std::string response =
        RawHttp(nginx->port(), "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_FALSE(response.starts_with("HTTP/1.1 2")) << target << ":\n" << response.substr(0, 80);
    EXPECT_EQ(response.find("secret"), std::string::npos) << target;
  }
}

}  // namespace
