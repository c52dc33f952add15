// Check and download end to end against a served release tree: afterwards
// the update directory holds exactly the server's files and manifest, and
// the total hash is recorded. Once from the in-process server, once from
// nginx as a CDN serves it (skipped where nginx is not installed).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "HotUpdateTest.h"
#include "NginxServer.h"
#include "hotupdate/UrlManager.h"
#include "resources/AssetBundleManager.h"
#include "resources/ResourceLoad.h"

namespace hotupdate_test {
namespace {

namespace fs = std::filesystem;
using Mode = TarnCore::ResDownloader::UpdateMode;

class EndToEndTest : public HotUpdateTest {
 protected:
  EndToEndTest() {
    release_.appInfo.appVersion = "2.0";
    release_.Add("res/ui.abx", std::string(200000, 'u'));
    release_.Add("res/hero.abx", "hero");
    release_.Add("Lua/Main.lua", "function Main() end");
    release_.Add("Lua/ui/login.lua", "return {}");
    release_.Add("Config/items.json", "[1,2,3]");
    release_.Add("Release/db/config.db", std::string(5000, 'd'));
    release_.Seal();
    Publish(release_);
    // Installed: the old hero bundle and a bundle the release dropped.
    TarnCore::AppInfo local;
    local.appVersion = "2.0";
    local.assetTotalHash = "installed";
    TarnCore::AssetTotalInfo manifest;
    manifest.allAssetBundles.push_back({"res/hero.abx", {}, "old", {}, 3, 0});
    manifest.allAssetBundles.push_back({"res/dropped.abx", {}, "d", {}, 1, 0});
    WriteLocal(local, manifest);
    tarn_test::WriteText(UpdateDir() + "/res/hero.abx", "old");
  }

  void CheckAndDownload() {
    CheckResult r = Check();
    ASSERT_EQ(r.mode, Mode::UpdateRes) << r.error;
    ASSERT_EQ(down_->updates().size(), 6u);
    ASSERT_TRUE(Download());
    ASSERT_FALSE(down_->IsDownloadError()) << (down_->GetDownloadError().empty() ? down_->GetSaveError()[0]
                                                                                 : down_->GetDownloadError()[0]);
    EXPECT_EQ(down_->GetProgress(), 100);
  }

  void ExpectInstalled() {
    for (const auto& [name, content] : release_.files)
      EXPECT_EQ(tarn_test::ReadText(UpdateDir() + "/" + name), content) << name;
    // The manifest is the server's, entry for entry (the dropped bundle's
    // file is not the downloader's to delete, but it is no longer listed).
    auto manifest = TarnCore::AssetTotalInfo::FromJson(tarn_test::ReadText(UpdateDir() + "/assetinfo.json"));
    ASSERT_TRUE(manifest.has_value());
    auto sorted = [](const TarnCore::AssetTotalInfo& total) {
      std::set<std::string> lines;
      for (auto* list : {&total.allAssetBundles, &total.allLuaAsset, &total.configAsset, &total.needReleaseAsset})
        for (const auto& e : *list) lines.insert(e.bundleName + " " + e.hash);
      return lines;
    };
    EXPECT_EQ(sorted(*manifest), sorted(release_.manifest));
    EXPECT_FALSE(fs::exists(UpdateDir() + "/assetinfo.journal"));
    TarnCore::ResourceLoad::ClearLocalAppInfo();
    EXPECT_EQ(TarnCore::ResourceLoad::GetLocalAppInfo()->assetTotalHash, release_.appInfo.assetTotalHash);
    // And the next check finds nothing to do.
    CheckResult again = Check();
    EXPECT_EQ(again.mode, Mode::None) << again.error;
  }

  Release release_;
};

TEST_F(EndToEndTest, TheUpdateDirectoryEndsAsTheServersRelease) {
  CheckAndDownload();
  ExpectInstalled();
}

TEST_F(EndToEndTest, FromNginxAsACdnServesIt) {
  tarn_test::NginxServer nginx(Device("cdn"));
  if (!nginx.Available()) GTEST_SKIP() << nginx.Problem();
  ASSERT_TRUE(TarnCore::UrlManager::SetHotUpdateOrigin(nginx.Origin()));
  CheckAndDownload();
  EXPECT_EQ(down_->GetBaseUrl(), nginx.Url(kReleasePath));
  EXPECT_TRUE(Requests().empty());  // everything came from nginx
  ExpectInstalled();
}

}  // namespace
}  // namespace hotupdate_test
