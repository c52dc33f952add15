// The scripts' load and release facade over real .abx archives: counted
// loads and releases, instantiated templates, text read once, preloads by
// name, the reload after a hot update, and the development mode.
#include <gtest/gtest.h>

#include "ResourceTestSupport.h"
#include "engine/AssetBundle.h"
#include "engine/AudioClip.h"
#include "engine/Component.h"
#include "engine/Material.h"
#include "engine/SceneObject.h"
#include "engine/Sprite.h"
#include "engine/TextAsset.h"
#include "resources/AssetBundleManager.h"
#include "resources/ResourceLoad.h"
#include "resources/ResourceManager.h"

namespace {

using TarnCore::AssetBundleManager;
using TarnCore::ResourceLoad;

// Drives ResourceLoad against two small bundles and watches, through reference counts and frames,
// when each bundle is let go. SetUp writes res/hero.abx and res/text.abx with their manifest;
// kRoot is the folder prefix their entries carry, which callers leave out when they ask for
// hero/look. Two counts are followed: ReferenceCount for a loaded asset and refCount for a bundle.
// Bundles leave in a check that runs on game time, so tests let some seconds of frames pass before
// they look at Loaded.
const std::string kRoot = "assets/runresource/assetbundle/";

class BundleFacadeTest : public tarn_test::BundleTest {
 protected:
  // The order of the hero entries matters: loading the whole folder returns look, body, icon and
  // shout in this order.
  void SetUp() override {
    WriteBundles({{"res/hero.abx",
                   {{kRoot + "hero/look.mat", R"({"color": [1, 0, 0]})"},
                    {kRoot + "hero/body.tpl", R"({"name": "Hero", "children": [{"name": "Weapon"}]})"},
                    {kRoot + "hero/icon.png", tarn_test::PngImage(4, 2)},
                    {kRoot + "hero/shout.wav", tarn_test::WaveFile(1, 8000, 4000)}}},
                  {"res/text.abx", {{kRoot + "text/stats.json", R"({"hp": 10})"}, {kRoot + "text/notes.txt", "n"}}}});
  }
  // Seconds of frames of a quarter second each: the check ticks once a second.
  void Seconds(int n) { Frames(n * 4, 0.25f); }
};

TEST_F(BundleFacadeTest, CountedLoadsHoldTheBundleUntilTheLastUnload) {
  auto* first = ResourceLoad::LoadMaterial("hero/look");
  // Case and slash direction do not matter: this spelling leads to the same asset, so its count
  // goes to 2.
  auto* second = ResourceLoad::LoadMaterial("HERO\\Look");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  // The id is kept because the counts are still asked for after the asset has lost its last
  // reference.
  const int32_t id = first->GetInstanceID();
  EXPECT_EQ(ResourceLoad::ReferenceCount(id), 2);
  EXPECT_EQ(ResourceLoad::ReferencePath(id), kRoot + "hero/look");

  ResourceLoad::UnloadResource(first);
  Seconds(3);
  ASSERT_TRUE(Loaded("res/hero.abx"));
  EXPECT_EQ(ResourceLoad::ReferenceCount(id), 1);

  ResourceLoad::UnloadResource(first);
  EXPECT_EQ(ResourceLoad::ReferenceEntryCount(), 0u);
  EXPECT_FALSE(ResourceLoad::ReferencePath(id));
  // Taken while the asset is still alive, the Ref turns false once the asset is destroyed along
  // with its bundle.
  engine::Ref<engine::Object> gone = first;
  Seconds(2);
  EXPECT_FALSE(Loaded("res/hero.abx"));
  EXPECT_FALSE(gone);
  // Further releases, of the destroyed asset or of one never counted, change nothing.
  ResourceLoad::UnloadResource(gone);
  ResourceLoad::UnloadResource(nullptr);
  auto* text = ResourceLoad::LoadTextAsset("text/notes", false);
  ResourceLoad::UnloadResource(text);
  // Text loads are not counted by asset, so UnloadResource finds nothing to give back and the
  // bundle's count stays at 1.
  EXPECT_EQ(AssetBundleManager::FindLoadedInfo("res/text.abx")->refCount(), 1);
}

TEST_F(BundleFacadeTest, TypedLoadsGiveTheirAssetTypesOrNull) {
  auto* clip = ResourceLoad::LoadAudioClip("hero/shout", ".wav");
  ASSERT_NE(clip, nullptr);
  // 4000 frames at 8000 per second last half a second.
  EXPECT_FLOAT_EQ(clip->length(), 0.5f);
  auto* sprite = ResourceLoad::LoadSpriteAtlasForUi("hero/icon");
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->rect().width, 4.0f);
  EXPECT_EQ(ResourceLoad::LoadMaterial("hero/shout"), nullptr);  // not a material
  EXPECT_EQ(ResourceLoad::LoadMaterial("hero/nothing"), nullptr);
  // Only the clip and the sprite have entries. The bundle's count is 3, since asking for
  // hero/shout as a material took one too; hero/nothing is not in the manifest and took none.
  EXPECT_EQ(ResourceLoad::ReferenceEntryCount(), 2u);
  // A failed typed load took its bundle reference all the same.
  EXPECT_EQ(AssetBundleManager::FindLoadedInfo("res/hero.abx")->refCount(), 3);
}

TEST_F(BundleFacadeTest, EachTemplateLoadIsANewInstanceAndTheLastOneLetsTheBundleGo) {
  auto* a = ResourceLoad::LoadTemplate("hero/body");
  // LoadImg gives another instance of the same template here, and the one instance left keeps the
  // bundle.
  auto* b = ResourceLoad::LoadImg("hero/body");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_NE(a->FindChild("Weapon"), nullptr);
  EXPECT_EQ(ResourceLoad::LoadTemplate("hero/look"), nullptr);  // a material, not a template
  EXPECT_EQ(ResourceLoad::LoadTemplate("hero/none"), nullptr);
  engine::Destroy(a);
  Seconds(3);
  ASSERT_TRUE(Loaded("res/hero.abx"));
  engine::Destroy(b);
  Seconds(2);
  EXPECT_FALSE(Loaded("res/hero.abx"));
}

TEST_F(BundleFacadeTest, TextReadOnceLeavesWithTheNextCheckAndKeptTextStays) {
  // The second argument chooses between text that is read once, whose bundle goes at the next
  // check, and kept text, whose bundle outlasts even the direct CheckAllAssetBundle call below.
  auto* json = ResourceLoad::LoadJson("text/stats", true);
  ASSERT_NE(json, nullptr);
  EXPECT_EQ(json->text(), R"({"hp": 10})");
  engine::Ref<engine::TextAsset> readOnce = json;
  Seconds(2);
  EXPECT_FALSE(Loaded("res/text.abx"));
  EXPECT_FALSE(readOnce);

  ASSERT_NE(ResourceLoad::LoadTextAsset("text/notes", false), nullptr);
  ResourceLoad::CheckAllAssetBundle();
  Seconds(2);
  EXPECT_TRUE(Loaded("res/text.abx"));
  EXPECT_EQ(ResourceLoad::ReferenceEntryCount(), 0u);
}

TEST_F(BundleFacadeTest, PreloadOfNothingResolvableCallsBackBeforeReturning) {
  int done = 0;
  ResourceLoad::PreloadResource({"none/a", "none/b"}, false, "empty", [&] { ++done; });
  EXPECT_EQ(done, 1);
  // One name that resolves is enough to defer the callback, so done stays at 1 until frames have
  // run.
  ResourceLoad::PreloadResource({"none/a", "hero/look"}, false, "one", [&] { ++done; });
  EXPECT_EQ(done, 1);
  // The 100 would show up in done if the stopped task still called back.
  ResourceLoad::PreloadResource({"text/notes"}, true, "stopped", [&] { done += 100; });
  ResourceLoad::StopPreloadByName("stopped");
  ASSERT_TRUE(PreloadSettled({"res/hero.abx", "res/text.abx"}));
  // The wait above ran frames of zero seconds, so this frame is the one that moves game time on
  // for the callback.
  Frame(0.11f);
  EXPECT_EQ(done, 2);
  // The stopped task still gave its reference back.
  EXPECT_EQ(AssetBundleManager::FindLoadedInfo("res/text.abx")->refCount(), 0);
  EXPECT_EQ(AssetBundleManager::PreloadTaskCount(), 0u);
}

TEST_F(BundleFacadeTest, LoadAllInAFolderCountsEachAssetAndLeavesNullsForMisses) {
  auto mats = ResourceLoad::LoadAllAssetInDir<engine::Material>("Hero");
  ASSERT_EQ(mats.size(), 4u);  // look, body, icon, shout in configuration order
  EXPECT_NE(mats[0], nullptr);
  EXPECT_EQ(mats[1], nullptr);
  EXPECT_EQ(mats[2], nullptr);
  EXPECT_EQ(ResourceLoad::ReferenceCount(mats[0]->GetInstanceID()), 1);
  // Each of the four attempts took a bundle reference, also the three that gave null.
  EXPECT_EQ(AssetBundleManager::FindLoadedInfo("res/hero.abx")->refCount(), 4);
  EXPECT_TRUE(ResourceLoad::LoadAllAssetInDir<engine::Material>("nowhere").empty());
}

TEST_F(BundleFacadeTest, ABindingLoadLivesAsLongAsItsObject) {
  auto* holder = engine::SceneObject::Create("holder");
  auto* mat = ResourceLoad::LoadResourceWithBinding<engine::Material>(holder, "hero/look");
  ASSERT_NE(mat, nullptr);
  // The object holds the reference here, so there is no counted entry, and the direct check must
  // not drop the bundle.
  EXPECT_EQ(ResourceLoad::ReferenceEntryCount(), 0u);
  ResourceLoad::CheckAllAssetBundle();
  Seconds(2);
  ASSERT_TRUE(Loaded("res/hero.abx"));
  engine::Destroy(holder);
  Seconds(3);
  EXPECT_FALSE(Loaded("res/hero.abx"));
}

TEST_F(BundleFacadeTest, UnloadAllResourceFindsFilesNewlyWrittenToTheUpdateDirectory) {
  // The first manifest and bundle come from the package; a hot update
  // then writes new ones into the update directory.
  std::filesystem::remove_all(UpdateDir() + "/res");
  // SetUp has put a manifest here already; it must go so that the packaged one is the one found.
  std::filesystem::remove(UpdateDir() + "/assetinfo.json");
  TarnCore::AssetTotalInfo packaged;
  packaged.allAssetBundles.push_back(ManifestEntry({"res/text.abx", {{kRoot + "text/notes.txt", "old"}}}));
  WritePackage({{"assets/pkg/assetinfo.json", packaged.ToJson()}});
  ASSERT_TRUE(AssetBundleManager::FindFullName("text/notes"));
  EXPECT_EQ(ResourceLoad::LoadTextAsset("text/notes", false), nullptr);  // its bundle file is in no root yet

  WriteBundles({{"res/text.abx", {{kRoot + "text/notes.txt", "new"}, {kRoot + "text/more.txt", "more"}}}});
  // The new manifest is on disk, but the one already read stays in use until UnloadAllResource.
  EXPECT_FALSE(AssetBundleManager::FindFullName("text/more"));
  ResourceLoad::UnloadAllResource();
  auto* more = ResourceLoad::LoadTextAsset("text/more", false);
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->text(), "more");
  EXPECT_EQ(ResourceLoad::LoadTextAsset("text/notes", false)->text(), "new");
}

TEST_F(BundleFacadeTest, DevelopmentModeLoadsNothingAndCountsNothing) {
  ResourceLoad::SetEnableAssetBundle(false);
  EXPECT_EQ(ResourceLoad::LoadTemplate("hero/body"), nullptr);
  EXPECT_EQ(ResourceLoad::LoadImg("hero/body"), nullptr);
  EXPECT_EQ(ResourceLoad::LoadMaterial("hero/look"), nullptr);
  EXPECT_EQ(ResourceLoad::LoadAudioClip("hero/shout", ".wav"), nullptr);
  EXPECT_EQ(ResourceLoad::LoadSpriteAtlasForUi("hero/icon"), nullptr);
  EXPECT_EQ(ResourceLoad::LoadJson("text/stats", true), nullptr);
  EXPECT_EQ(ResourceLoad::LoadTextAsset("text/notes", false), nullptr);
  EXPECT_TRUE(ResourceLoad::LoadAllAssetInDir<engine::Material>("hero").empty());
  EXPECT_TRUE(log_.Contains("Assets/RunResource/Assetbundle/text/stats.json"));
  EXPECT_EQ(ResourceLoad::ReferenceEntryCount(), 0u);
  EXPECT_EQ(AssetBundleManager::LoadedCount(), 0u);

  // Preloads go through the development queue: done at the first poll.
  int done = 0;
  ResourceLoad::PreloadResource({"hero/look"}, false, "dev", [&] { ++done; });
  ResourceLoad::PreloadResource({"hero/look"}, false, "quiet", [&] { done += 100; });
  ResourceLoad::StopPreloadByName("quiet");
  // A stopped task keeps its place until the poll, so both are counted, though its 100 must not
  // reach done.
  EXPECT_EQ(TarnCore::ResourceManager::TaskCount(), 2u);
  Frame(0.05f);  // adopts the poll timer
  Frame(0.05f);
  EXPECT_EQ(done, 0);
  // The 0.05 + 0.06 = 0.11 seconds since the timer was adopted make the poll due, while 0.05 alone
  // did not.
  Frame(0.06f);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(TarnCore::ResourceManager::TaskCount(), 0u);
  EXPECT_EQ(AssetBundleManager::LoadedCount(), 0u);
}

}  // namespace
