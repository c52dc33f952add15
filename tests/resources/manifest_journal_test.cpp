// The manifest journal as a reader of the update directory sees it: lines
// replayed over the manifest, and the lines a crash may leave behind (torn,
// or naming a file that never reached the disk) skipped.
#include <gtest/gtest.h>

#include "ResourceTestSupport.h"
#include "resources/AssetBundleManager.h"
#include "resources/ContentHash.h"
#include "resources/FileUtils.h"
#include "resources/ManifestJournal.h"
#include "resources/ResourceLoad.h"

namespace tarn_test {
namespace {

using TarnCore::AssetInfo;
using TarnCore::AssetTotalInfo;
using TarnCore::ContentHash;
using TarnCore::ManifestJournal;

class ManifestJournalTest : public ResourceTest {
 protected:
  ManifestJournalTest() {
    TarnCore::ResourceLoad::SetEnableAssetBundle(true);  // the package is a search root
    TarnCore::ResourceLoad::InitSearchPaths();
    AssetTotalInfo manifest;
    manifest.allAssetBundles.push_back({"res/a.abx", {}, "old-a", {}, 1, 0});
    WriteText(UpdateDir() + "/assetinfo.json", manifest.ToJson());
  }
  // A stored file and the record the downloader appends for it.
  AssetInfo Stored(const std::string& name, const std::string& content) {
    WriteText(UpdateDir() + "/" + name, content);
    return {name, {{"R", "r"}}, ContentHash::Sha256Hex(content), {"res/dep"}, static_cast<int64_t>(content.size()), 0};
  }
  std::string Hash(const AssetTotalInfo& total, const std::string& name) {
    for (auto* list : {&total.allAssetBundles, &total.allLuaAsset, &total.configAsset, &total.needReleaseAsset})
      for (const auto& e : *list)
        if (e.bundleName == name) return e.hash;
    return "<absent>";
  }
};

TEST_F(ManifestJournalTest, RecordsAreReplayedAndWhatACrashLeavesIsSkipped) {
  const std::string path = ManifestJournal::PathIn(UpdateDir());
  ManifestJournal journal;
  AssetInfo a = Stored("res/a.abx", "new a");
  AssetInfo lua = Stored("Lua/m.lua", "return 1");
  journal.Append(path, a);
  journal.Append(path, lua);
  AssetInfo lost = Stored("res/lost.abx", "never synced");
  lost.fileSize += 1;  // the file on disk is not what was recorded
  journal.Append(path, lost);
  AssetInfo tampered = Stored("Config/c.json", "{}");
  tampered.hash = ContentHash::Sha256Hex("other");
  journal.Append(path, tampered);
  AssetInfo hostile = Stored("res/h.abx", "h");
  hostile.bundleName = "res/../h.abx";
  journal.Append(path, hostile);
  journal.Close();
  AssetInfo torn = Stored("res/torn.abx", "torn");
  std::string line = AssetTotalInfo::SingleEntryJson(torn);
  WriteText(path, ReadText(path) + line.substr(0, line.size() / 2));

  AssetTotalInfo read = TarnCore::AssetBundleManager::GetLocalAssetInfo();
  EXPECT_EQ(Hash(read, "res/a.abx"), a.hash);  // merged into the existing entry
  EXPECT_EQ(read.allAssetBundles[0].fileSize, 5);  // which takes the stored file's size
  EXPECT_EQ(read.allAssetBundles[0].depends, std::vector<std::string>{"res/dep"});
  EXPECT_EQ(Hash(read, "Lua/m.lua"), lua.hash);  // appended
  for (const char* skipped : {"res/lost.abx", "Config/c.json", "res/../h.abx", "res/torn.abx"})
    EXPECT_EQ(Hash(read, skipped), "<absent>") << skipped;
  EXPECT_TRUE(log_.Contains("the last record is torn"));
  // The file itself is untouched by reading.
  EXPECT_EQ(Hash(*AssetTotalInfo::FromJson(ReadText(UpdateDir() + "/assetinfo.json")), "res/a.abx"), "old-a");
}

TEST_F(ManifestJournalTest, AManifestFromThePackageIgnoresTheUpdateDirectorysJournal) {
  WritePackage({{"assets/pkg/assetinfo.json", AssetTotalInfo{}.ToJson()}});
  std::remove((UpdateDir() + "/assetinfo.json").c_str());
  ManifestJournal journal;
  journal.Append(ManifestJournal::PathIn(UpdateDir()), Stored("res/x.abx", "x"));
  journal.Close();
  AssetTotalInfo read = TarnCore::AssetBundleManager::GetLocalAssetInfo();
  EXPECT_TRUE(log_.Count("not valid JSON") == 0);
  EXPECT_TRUE(read.allAssetBundles.empty());
  // Found again once the update directory has its manifest.
  WriteText(UpdateDir() + "/assetinfo.json", AssetTotalInfo{}.ToJson());
  TarnCore::FileUtils::Instance().PurgeCachedEntries();
  EXPECT_EQ(TarnCore::AssetBundleManager::GetLocalAssetInfo().allAssetBundles.size(), 1u);
}

}  // namespace
}  // namespace tarn_test
