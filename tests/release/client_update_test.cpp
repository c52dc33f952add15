// A packed release as the real client meets it: a device installed from one
// version's package asks nginx, configured with the server block the
// publishing guide gives, which version is current, checks it and downloads
// it. Afterwards every entry of the release resolves, through the client's
// own search roots, to bytes with the release's hash; the update directory
// holds exactly the entries that changed, at their names, with the release's
// manifest; the release's total hash is recorded, and the next check has
// nothing to do. The same holds for a release signed with the key that the
// package carries.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "NginxServer.h"
#include "ReleaseTestSupport.h"
#include "ResourceTestSupport.h"
#include "core/InstanceManager.h"
#include "hotupdate/ResDownloader.h"
#include "hotupdate/UpdateSwitches.h"
#include "hotupdate/UrlManager.h"
#include "release/KeyFiles.h"
#include "resources/AppInfo.h"
#include "resources/AssetTotalInfo.h"
#include "resources/ContentHash.h"
#include "resources/FileUtils.h"
#include "resources/ResourceLoad.h"

namespace {

using namespace tarn_test;
using Mode = TarnCore::ResDownloader::UpdateMode;

class ClientUpdateTest : public ResourceTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      Frame(0.0f);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }

  TempDir project, out, keys;
};

TEST_P(ClientUpdateTest, ADeviceAtTheLastReleaseInstallsTheOneNginxServes) {
  if (NginxServer::Program().empty()) GTEST_SKIP() << "nginx is not installed (scripts/install-deps.sh installs it)";
  // The published block answers "hot_version" 2 and serves the output folder.
  NginxServer nginx(out.path().string(), PublishedServerBlock());
  ASSERT_TRUE(nginx.Available()) << nginx.Problem();

  // Version 1 installed (every level in the package), version 2 on the
  // server: one template changed, one script added.
  WriteFixtureProject(project.path());
  std::string settings = R"("installLevel":3,"sdkUrl":")" + nginx.Origin() + R"(")";
  fs::path signingKey;
  if (GetParam()) {
    const TarnRelease::KeyFiles key = TarnRelease::WriteKeyFiles(keys.path());
    settings += R"(,"releaseKey":")" + key.releaseKey + R"(")";
    signingKey = key.privateKey;
  }
  WriteFile(project / "tarn.json", ProjectJson(settings + R"(,"version":"1")"));
  ASSERT_TRUE(Problems(PackFixture(project.path(), out.path(), 0, signingKey)).empty());
  fs::copy_file(out / "base.apk", Device("base.apk"), fs::copy_options::overwrite_existing);
  WriteFile(project / "tarn.json", ProjectJson(settings + R"(,"version":"2")"));
  WriteFile(project / "res/Heroes/Knight.tpl", R"({"name":"Knight2","components":[{"type":"AudioPlayer","clip":"shared/hit.wav"}]})");
  WriteFile(project / "Lua/Extra/New.lua", "return 2\n");
  ASSERT_TRUE(Problems(PackFixture(project.path(), out.path(), 0, signingKey)).empty());
  const fs::path release = out / "hot_update/fixture_2";
  auto served = TarnCore::AssetTotalInfo::FromJson(ReadFile(release / "assetinfo.json"));
  auto servedApp = TarnCore::AppInfo::FromJson(ReadFile(release / "appinfo.json"));
  ASSERT_TRUE(served && servedApp);

  // The client's start: its records, roots and server data, as start-up makes them.
  TarnCore::ResourceLoad::SetEnableAssetBundle(true);
  TarnCore::ResourceLoad::InitResourceLoad();
  InstanceManager::Loom();
  auto* urls = InstanceManager::Url();
  urls->OnInitUrl();
  EXPECT_EQ(urls->serverConfig().releaseKey.has_value(), GetParam());  // the build checks signatures
  ASSERT_TRUE(TarnCore::UrlManager::SetHotUpdateOrigin(nginx.Origin()));
  TarnCore::UpdateSwitches::SetEnableUpdate(true);
  std::optional<TarnCore::ServerDataResult> answered;
  urls->RequestServerData([&](const TarnCore::ServerDataResult& r) { answered = r; });
  ASSERT_TRUE(PumpUntil([&] { return answered.has_value(); }));
  ASSERT_TRUE(answered->Ok()) << answered->text;
  EXPECT_EQ(urls->GetUpdateUrl(false), nginx.Url("/hot_update/fixture_2/"));

  auto down = std::make_shared<TarnCore::ResDownloader>();
  int calls = 0;
  Mode mode = Mode::None;
  std::string error;
  down->SetCheckHandler([&](Mode m, const std::string& e) {
    ++calls;
    mode = m;
    error = e;
  });
  down->Clear();
  down->CheckUpdateMode();
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
  ASSERT_EQ(mode, Mode::UpdateRes) << error;
  std::set<std::string> fetched;
  for (const auto& e : down->updates()) fetched.insert(e.bundleName);
  EXPECT_EQ(fetched, (std::set<std::string>{"Lua/Extra/New.lua", "res/heroes.abx"}));
  EXPECT_TRUE(down->waits().empty());
  down->StartUpdateRes();
  ASSERT_TRUE(PumpUntil([&] { return down->IsDownloadComplete(); }));
  down->WriteToLocal();
  ASSERT_FALSE(down->IsDownloadError())
      << (down->GetDownloadError().empty() ? down->GetSaveError().front() : down->GetDownloadError().front());

  // The update directory: the changed entries at their names, the records,
  // and the version record kept until the new release has launched (the
  // manifest and the files came from the package: nothing else to keep).
  std::set<std::string> stored;
  for (const auto& [rel, bytes] : TreeContents(UpdateDir())) stored.insert(rel);
  EXPECT_EQ(stored, (std::set<std::string>{"Lua/Extra/New.lua", "appinfo.json", "assetinfo.json", "kept/appinfo.json",
                                           "kept/install.json", "res/heroes.abx"}));
  auto local = TarnCore::AssetTotalInfo::FromJson(ReadFile(UpdateDir() + "/assetinfo.json"));
  ASSERT_TRUE(local);
  // Names, hashes and sizes: a record of a stored file has the file's size.
  auto lines = [](const TarnCore::AssetTotalInfo& m) {
    std::set<std::string> all;
    for (const auto* list : {&m.allAssetBundles, &m.allLuaAsset, &m.configAsset, &m.needReleaseAsset})
      for (const auto& e : *list) all.insert(e.bundleName + " " + e.hash + " " + std::to_string(e.fileSize));
    return all;
  };
  EXPECT_EQ(lines(*local), lines(*served));
  // Every entry, found where the client finds it, is the release's.
  TarnCore::FileUtils::Instance().PurgeCachedEntries();
  for (const auto* list : {&served->allAssetBundles, &served->allLuaAsset, &served->configAsset,
                           &served->needReleaseAsset}) {
    for (const auto& e : *list) {
      auto bytes = TarnCore::FileUtils::Instance().GetDataFromFile(e.bundleName);
      ASSERT_TRUE(bytes) << e.bundleName;
      EXPECT_EQ(TarnCore::ContentHash::Sha256Hex(std::string(bytes->begin(), bytes->end())), e.hash) << e.bundleName;
    }
  }
  TarnCore::ResourceLoad::ClearLocalAppInfo();
  EXPECT_EQ(TarnCore::ResourceLoad::GetLocalAppInfo()->assetTotalHash, servedApp->assetTotalHash);

  calls = 0;
  down->Clear();
  down->CheckUpdateMode();
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
  EXPECT_EQ(mode, Mode::None) << error;
}

INSTANTIATE_TEST_SUITE_P(Release, ClientUpdateTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Signed" : "Unsigned"; });

}  // namespace
