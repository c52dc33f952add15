// The bundle registry over a manifest and .abx archives in the update
// directory: name lookups, folder listings, the configuration's refusals,
// dependency links one level deep, and broken files failing cleanly.
#include <gtest/gtest.h>

#include "ResourceTestSupport.h"
#include "engine/AssetBundle.h"
#include "engine/Texture.h"
#include "resources/AssetBundleManager.h"
#include "resources/ResourceLoad.h"

namespace {

using TarnCore::AssetBundleManager;
using TarnCore::AssetInfo;
using TarnCore::AssetTotalInfo;
using TarnCore::ResourceLoad;
using tarn_test::TestBundle;
using tarn_test::WriteText;
using tarn_test::WriteZip;

const std::string kRoot = "assets/runresource/assetbundle/";

class BundleRegistryTest : public tarn_test::BundleTest {};

// Lookups lower the name and turn backslashes into slashes before comparing, while registered
// names are stored as the manifest gives them. A registered name with capitals can therefore not
// be found this way.
TEST_F(BundleRegistryTest, NamesResolveToKeysInAnyCaseAndSeparator) {
  AssetTotalInfo total;
  // The manifest is filled in by hand because the test needs registered names that keep their
  // extension or their capitals.
  total.allAssetBundles.push_back({"res/hero.abx",
                                   {{kRoot + "hero/icon", kRoot + "hero/icon.png"},
                                    {kRoot + "hero/ai.lua", kRoot + "hero/ai.lua"},
                                    {kRoot + "hero/boot.LUA", kRoot + "hero/boot.lua"}},
                                   "",
                                   {},
                                   0,
                                   0});
  WriteManifest(total);
  // An empty key means that the lookup is expected to find nothing.
  struct Case {
    std::string name;
    std::optional<std::string> key;
  };
  for (const Case& c : std::vector<Case>{
           {"hero/icon", kRoot + "hero/icon"},
           {"Hero\\ICON", kRoot + "hero/icon"},
           {"hero/ai", kRoot + "hero/ai"},             // ".lua" dropped from the registered name
           {"hero/boot", std::nullopt},                // ".LUA" is not the extension
           {"hero/boot.LUA", std::nullopt},            // registered as is, never matched once lowered
           {"assets/not/registered", "assets/not/registered"},
           {"hero/none", std::nullopt},
           {"", std::nullopt},
       })
    EXPECT_EQ(AssetBundleManager::FindFullName(c.name), c.key) << c.name;
  // IsExistResource compares with the stored key as it is. The capital ".LUA" name is therefore
  // present, while the ".lua" one is not, since it was stored without its extension.
  EXPECT_TRUE(AssetBundleManager::IsExistResource(kRoot + "hero/boot.LUA"));
  EXPECT_FALSE(AssetBundleManager::IsExistResource(kRoot + "hero/ai.lua"));
}

TEST_F(BundleRegistryTest, FolderListsKeepConfigurationOrderAndUnknownFoldersAreEmpty) {
  // Registered names are file paths without the extension, so ui/b.txt and ui/b.png both become
  // ui/b. The file in ui/deep belongs to that folder's list alone and does not appear under ui.
  WriteBundles({{"res/a.abx", {{kRoot + "ui/b.txt", "1"}, {kRoot + "ui/deep/c.txt", "2"}}},
                {"res/b.abx", {{kRoot + "ui/a.txt", "3"}, {kRoot + "ui/b.png", "4"}}}});
  // ui/b is listed twice (two files, one name): the second registration
  // loses the name but stays in the folder's list.
  EXPECT_EQ(AssetBundleManager::GetAllFileInDir("UI"),
            (std::vector<std::string>{kRoot + "ui/b", kRoot + "ui/a", kRoot + "ui/b"}));
  EXPECT_EQ(AssetBundleManager::GetAllFileInDir("ui/deep"), (std::vector<std::string>{kRoot + "ui/deep/c"}));
  EXPECT_TRUE(AssetBundleManager::GetAllFileInDir("nowhere").empty());
  EXPECT_EQ(log_.Count("repeat filename " + kRoot + "ui/b"), 1u);
  // The name stays with the bundle that registered it first, which is res/a.abx.
  EXPECT_EQ(AssetBundleManager::FindFileItem(kRoot + "ui/b")->assetBundleName, "res/a.abx");
}

TEST_F(BundleRegistryTest, ABundleNameListedTwiceIsRefusedAndTheFirstEntryKept) {
  WriteZip(UpdateDir() + "/res/dup.abx", {{kRoot + "x/one.txt", "first"}});
  AssetTotalInfo total;
  total.allAssetBundles.push_back({"res/dup.abx", {{kRoot + "x/one", kRoot + "x/one.txt"}}, "", {}, 0, 0});
  // The refused entry differs from the first in both its asset and its dependency, so the checks
  // below can tell if any part of it was taken over.
  total.allAssetBundles.push_back(
      {"res/dup.abx", {{kRoot + "x/two", kRoot + "x/two.txt"}}, "", {"res/other.abx"}, 0, 0});
  WriteManifest(total);

  // The first lookup makes the registry read the manifest, so it has to come before the search of
  // the log for the refusal.
  EXPECT_TRUE(AssetBundleManager::FindFullName("x/one"));
  EXPECT_FALSE(AssetBundleManager::FindFullName("x/two"));
  // Only the line type and the bundle name are checked, which leaves the wording of the error free
  // to change.
  bool named = false;
  for (const auto& line : log_.lines())
    named |= line.type == engine::LogType::Error && line.text.find("res/dup.abx") != std::string::npos;
  EXPECT_TRUE(named);
  // The kept entry's (empty) depends apply: nothing else gets loaded.
  ASSERT_NE(ResourceLoad::LoadTextAsset("x/one", false), nullptr);
  EXPECT_TRUE(AssetBundleManager::FindLoadedInfo("res/dup.abx")->dependencies().empty());
}

// Only the bundle a load asks for gets its dependencies linked, and a bundle opened as a
// dependency gets no links of its own. The two halves load the same bundles in opposite order to
// show the difference.
TEST_F(BundleRegistryTest, DependenciesAreLinkedOneLevelDeepFromTheBundleFirstLoaded) {
  const std::vector<TestBundle> bundles = {
      {"res/a.abx", {{kRoot + "a/x.txt", "a"}}, {"res/b.abx", "res/c.abx"}},
      {"res/b.abx", {{kRoot + "b/x.txt", "b"}}, {"res/c.abx"}},
      {"res/c.abx", {{kRoot + "c/x.txt", "c"}}, {}},
  };
  WriteBundles(bundles);
  // A failed ASSERT inside a lambda leaves only the lambda, not the test. It also requires the
  // lambda to return void.
  auto load = [](const char* name) { ASSERT_NE(ResourceLoad::LoadTextAsset(name, false), nullptr) << name; };
  // The bundle must be loaded, because FindLoadedInfo returns null for one that is not. The names
  // come back in the order in which the dependencies were linked.
  auto deps = [](const char* ab) {
    std::vector<std::string> names;
    for (auto& d : AssetBundleManager::FindLoadedInfo(ab)->dependencies()) names.push_back(d->abName);
    return names;
  };
  auto refs = [](const char* ab) { return AssetBundleManager::FindLoadedInfo(ab)->refCount(); };

  // b is asked for first and links c. Loading a then links b and c as well, so c is held twice.
  load("b/x");
  load("a/x");
  EXPECT_EQ(deps("res/b.abx"), (std::vector<std::string>{"res/c.abx"}));
  EXPECT_EQ(deps("res/a.abx"), (std::vector<std::string>{"res/b.abx", "res/c.abx"}));
  EXPECT_EQ(refs("res/c.abx"), 2);  // held by b and by a
  EXPECT_EQ(refs("res/b.abx"), 2);  // by a, and by the retained load of b/x

  // Everything has to be unloaded first, or the second half would meet bundles that are already
  // linked from the first.
  ResourceLoad::UnloadAllResource();
  WriteBundles(bundles);
  load("a/x");
  // b is already open through a, and this load does not link its dependencies afterwards. The
  // order of the first two loads therefore decides what c is held by.
  load("b/x");
  EXPECT_TRUE(deps("res/b.abx").empty());  // b was loaded as a's dependency
  EXPECT_EQ(refs("res/c.abx"), 1);         // so c is held by a alone
}

TEST_F(BundleRegistryTest, MissingBrokenAndUndecodableFilesGiveNullWithErrorsNamingThem) {
  WriteBundles({{"res/good.abx",
                 {{kRoot + "g/icon.png", "not an image"},
                  {kRoot + "g/hero.tpl", "{ not json"},
                  {kRoot + "g/fine.txt", "fine"}},
                 {"res/gone.abx"}},
                {"res/broken.abx", {{kRoot + "b/x.txt", "x"}}},
                {"res/gone.abx", {{kRoot + "gone/x.txt", "x"}}}});
  // The files are damaged after WriteBundles, so the manifest still lists them and their names
  // still resolve. The failures then come from opening the bundles and not from the lookup.
  WriteText(UpdateDir() + "/res/broken.abx", "this is no zip archive");
  std::filesystem::remove(UpdateDir() + "/res/gone.abx");

  EXPECT_EQ(ResourceLoad::LoadTextAsset("b/x", false), nullptr);
  EXPECT_EQ(ResourceLoad::LoadTextAsset("gone/x", false), nullptr);
  // The bundle itself opens, and only the content of the entry cannot be decoded. Such a failure
  // must not affect the other assets of the bundle.
  EXPECT_EQ(ResourceLoad::LoadResource<engine::Texture>("g/icon"), nullptr);
  EXPECT_EQ(ResourceLoad::LoadTemplate("g/hero"), nullptr);
  // The good asset of the same bundle still loads; its missing dependency
  // was skipped.
  ASSERT_NE(ResourceLoad::LoadTextAsset("g/fine", false), nullptr);
  EXPECT_TRUE(AssetBundleManager::FindLoadedInfo("res/good.abx")->dependencies().empty());

  // Both texts must stand in the same error line, so that one line is enough to find the bundle
  // and the cause or asset.
  auto errorNaming = [&](const std::string& a, const std::string& b) {
    for (const auto& line : log_.lines())
      if (line.type == engine::LogType::Error && line.text.find(a) != std::string::npos &&
          line.text.find(b) != std::string::npos)
        return true;
    return false;
  };
  EXPECT_TRUE(errorNaming("res/broken.abx", "not a valid archive"));
  EXPECT_TRUE(errorNaming("res/good.abx", kRoot + "g/icon.png"));
  EXPECT_TRUE(errorNaming("res/good.abx", kRoot + "g/hero.tpl"));
  EXPECT_TRUE(log_.Contains("res/gone.abx"));
}

TEST_F(BundleRegistryTest, ResetAllReadsTheConfigurationAgain) {
  WriteBundles({{"res/a.abx", {{kRoot + "a/old.txt", "old"}}}});
  ASSERT_NE(ResourceLoad::LoadTextAsset("a/old", false), nullptr);
  // Even a lookup that finds nothing goes through the configuration already read, so "a/new" is
  // known to be absent before the update.
  EXPECT_FALSE(AssetBundleManager::FindFullName("a/new"));

  // A hot update replaces the bundle and the manifest in the update directory.
  WriteBundles({{"res/a.abx", {{kRoot + "a/new.txt", "new"}}}});
  EXPECT_FALSE(AssetBundleManager::FindFullName("a/new"));  // still the configuration read first
  // The reset closes the bundles and marks the configuration as unread. The next lookup reads the
  // new manifest, in which a/old no longer exists.
  AssetBundleManager::ResetAll();
  EXPECT_FALSE(AssetBundleManager::IsConfigRead());
  EXPECT_EQ(AssetBundleManager::LoadedCount(), 0u);
  EXPECT_TRUE(engine::AssetBundle::GetAllLoadedAssetBundles().empty());
  EXPECT_FALSE(AssetBundleManager::FindFullName("a/old"));
  auto* text = ResourceLoad::LoadTextAsset("a/new", false);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "new");
}

// No manifest is written here. Its absence still counts as a finished read, so the registry stays
// empty and every request below gets a plain "not found".
TEST_F(BundleRegistryTest, NoManifestAnywhereMeansAnEmptyRegistry) {
  EXPECT_FALSE(AssetBundleManager::FindFullName("a/x"));
  EXPECT_TRUE(AssetBundleManager::GetAllFileInDir("a").empty());
  EXPECT_EQ(ResourceLoad::LoadMaterial("a/x"), nullptr);
  EXPECT_TRUE(AssetBundleManager::IsConfigRead());
}

}  // namespace
