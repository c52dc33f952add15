// Bundle lifetime over real .abx archives, frame by frame: the one-second
// unused check, bound scene objects, bundles never to unload, dependencies
// let go of, and background preloads polled ten times a second.
#include <gtest/gtest.h>

#include "ResourceTestSupport.h"
#include "engine/Component.h"
#include "engine/Material.h"
#include "engine/SceneObject.h"
#include "engine/Sprite.h"
#include "engine/Texture.h"
#include "resources/ABListener.h"
#include "resources/AssetBundleManager.h"
#include "resources/ResourceLoad.h"

namespace {

using TarnCore::AssetBundleManager;
using TarnCore::ResourceLoad;

// Full names in the manifest start with this prefix. The tests use the short form, so "hero/look"
// stands for the registered name kRoot + "hero/look".
const std::string kRoot = "assets/runresource/assetbundle/";

// The expected text has to match the log character for character, including the space before the
// comma and the quotes around the bundle name.
std::string RemovalLine(const std::string& abName) { return "check \"" + abName + "\" is unused , and remove it"; }

class BundleLifetimeTest : public tarn_test::BundleTest {
 protected:
  // hero and boss both depend on shared, so shared can only go once both have let go of it. Tests
  // that load hero alone see both of its bundles disappear.
  void SetUp() override {
    tarn_test::ZipEntries hero = {{kRoot + "hero/look.mat", R"({"color": [1, 0, 0]})"},
                                  {kRoot + "hero/icon.png", tarn_test::PngImage(2, 2)},
                                  {kRoot + "hero/body.tpl", R"({"name": "Hero"})"}};
    auto listed = hero;
    // Only the manifest's list gets the ghost entry. Its name therefore resolves, and a load of it
    // fails later, inside the bundle.
    listed.push_back({kRoot + "hero/ghost.mat", "{}"});
    // This has to run before WriteZip below, which replaces res/hero.abx with an archive of the
    // three real entries while the manifest still lists four.
    WriteBundles({{"res/hero.abx", listed, {"res/shared.abx"}},
                  {"res/shared.abx", {{kRoot + "shared/base.mat", R"({"color": [0, 1, 0]})"}}},
                  {"res/boss.abx", {{kRoot + "boss/look.mat", "{}"}}, {"res/shared.abx"}}});
    // Listed in the manifest, missing from the file.
    tarn_test::WriteZip(UpdateDir() + "/res/hero.abx", hero);
  }
  // The optional is dereferenced unchecked, so the name must be registered. Use FindFullName
  // directly to test a name that may be unknown.
  std::string Key(const std::string& name) { return *AssetBundleManager::FindFullName(name); }
};

TEST_F(BundleLifetimeTest, AReleasedBundleGoesAtTheCheckTickOneSecondLater) {
  auto* mat = AssetBundleManager::LoadAssetAndRetainAB<engine::Material>(Key("hero/look"));
  ASSERT_NE(mat, nullptr);
  // The Ref turns false when its object is destroyed, so the test can ask about the material after
  // the unload without touching the raw pointer.
  engine::Ref<engine::Material> held = mat;
  AssetBundleManager::ReleaseAB(Key("hero/look"));
  Frame(0.25f);  // the check timer starts counting from the next update
  for (int i = 0; i < 3; ++i) {
    Frame(0.25f);
    ASSERT_TRUE(Loaded("res/hero.abx")) << "after " << (i + 1) * 0.25 << " s";
  }
  // The fourth counted frame brings the timer to 4 * 0.25 = 1.0 s. A quarter is exact in binary
  // floating point, so the sum reaches the second without rounding.
  Frame(0.25f);
  EXPECT_FALSE(Loaded("res/hero.abx"));
  EXPECT_EQ(AssetBundleManager::FindLoadedInfo("res/hero.abx"), nullptr);
  EXPECT_FALSE(held);  // unloaded with its objects
  // Its dependency was queued by the unload and went in the same tick.
  EXPECT_EQ(AssetBundleManager::LoadedCount(), 0u);
  EXPECT_EQ(log_.Count(RemovalLine("res/hero.abx")), 1u);
  EXPECT_EQ(log_.Count(RemovalLine("res/shared.abx")), 1u);
  // Two more seconds pass to show that the finished check does not log a second removal.
  Frames(8, 0.25f);
  EXPECT_EQ(log_.Count(RemovalLine("res/hero.abx")), 1u);
}

TEST_F(BundleLifetimeTest, ALoadWithinTheSecondKeepsTheSameBundle) {
  auto* first = AssetBundleManager::LoadAssetAndRetainAB<engine::Material>(Key("hero/look"));
  // The id is kept as a number because it tells a surviving bundle from one loaded anew, even if
  // the new one happened to get the same address.
  const int32_t bundleId = AssetBundleManager::FindLoadedInfo("res/hero.abx")->assetBundle()->GetInstanceID();
  AssetBundleManager::ReleaseAB(Key("hero/look"));
  // The first of these frames only starts the timer and the second counts 0.25 s, so the next load
  // arrives well before the second is over.
  Frames(2, 0.25f);
  auto* again = AssetBundleManager::LoadAssetAndRetainAB<engine::Material>(Key("hero/look"));
  // Three seconds are enough for the queued check to come due. It has to find the bundle in use
  // again and leave it loaded.
  Frames(12, 0.25f);
  EXPECT_EQ(again, first);
  ASSERT_TRUE(Loaded("res/hero.abx"));
  EXPECT_EQ(AssetBundleManager::FindLoadedInfo("res/hero.abx")->assetBundle()->GetInstanceID(), bundleId);
  EXPECT_EQ(log_.Count(RemovalLine("res/hero.abx")), 0u);
}

TEST_F(BundleLifetimeTest, ABoundSceneObjectKeepsItsBundleUntilItIsDestroyed) {
  engine::SceneObject* hero = AssetBundleManager::LoadSceneObject(Key("hero/body"));
  ASSERT_NE(hero, nullptr);
  EXPECT_EQ(hero->name(), "Hero");
  ASSERT_NE(hero->GetComponent<TarnCore::ABListener>(), nullptr);
  auto* holder = engine::SceneObject::Create("holder");
  ASSERT_NE(AssetBundleManager::LoadAssetWithBinding<engine::Material>(holder, Key("hero/look")), nullptr);
  // The name is in the manifest but the archive has no such entry. The failed load must not bind
  // the holder once more.
  EXPECT_EQ(AssetBundleManager::LoadAssetWithBinding<engine::Material>(holder, Key("hero/ghost")), nullptr);
  EXPECT_TRUE(log_.Contains("不存在的资源 :" + kRoot + "hero/ghost.mat"));
  // One use is the hero instance and one is the holder. The ghost load would have made it 3 if
  // failed loads were counted.
  EXPECT_EQ(AssetBundleManager::FindLoadedInfo("res/hero.abx")->useCount(), 2);

  // This retain and release cancel out, but the release asks for an unused check. The two bound
  // scene objects alone must make that check keep the bundle.
  AssetBundleManager::LoadAssetAndRetainAB<engine::Material>(Key("hero/look"));
  AssetBundleManager::ReleaseAB(Key("hero/look"));
  Frames(12, 0.25f);
  ASSERT_TRUE(Loaded("res/hero.abx"));

  engine::Destroy(hero);
  Frames(12, 0.25f);
  ASSERT_TRUE(Loaded("res/hero.abx"));  // the holder still uses it
  EXPECT_EQ(AssetBundleManager::FindLoadedInfo("res/hero.abx")->useCount(), 1);

  engine::Destroy(holder);
  Frame(0.25f);  // destroyed at the end of this frame: the check is queued
  Frame(0.25f);  // and its timer adopted
  // Counting starts after the two frames above, so these three reach 0.25, 0.5 and 0.75 s and the
  // frame after the loop reaches 1.0 s. That is one frame later than after a plain ReleaseAB.
  for (int i = 0; i < 3; ++i) {
    Frame(0.25f);
    ASSERT_TRUE(Loaded("res/hero.abx"));
  }
  Frame(0.25f);
  EXPECT_FALSE(Loaded("res/hero.abx"));
}

TEST_F(BundleLifetimeTest, ADontUnloadBundleLeavesOnlyWithResetAll) {
  AssetBundleManager::AddDontUnloadBundleName("res/hero.abx");
  AssetBundleManager::LoadAssetAndRetainAB<engine::Material>(Key("hero/look"));
  AssetBundleManager::ReleaseAB(Key("hero/look"));
  // Both ways to a check are tried, the release above and this explicit request, and neither may
  // remove the marked bundle.
  AssetBundleManager::CheckAllUnused();
  Frames(12, 0.25f);
  EXPECT_TRUE(Loaded("res/hero.abx"));
  EXPECT_TRUE(Loaded("res/shared.abx"));  // held by hero
  AssetBundleManager::ResetAll();
  EXPECT_EQ(AssetBundleManager::LoadedCount(), 0u);
  // The registry's own count and the engine's list of open bundles are checked separately, since
  // an emptied registry alone would not prove that the bundles were closed.
  EXPECT_TRUE(engine::AssetBundle::GetAllLoadedAssetBundles().empty());
}

TEST_F(BundleLifetimeTest, AnUnloadedBundleLetsGoOfADependencyOthersStillHold) {
  AssetBundleManager::LoadAssetAndRetainAB<engine::Material>(Key("hero/look"));
  AssetBundleManager::LoadAssetAndRetainAB<engine::Material>(Key("boss/look"));
  // A dependency's refCount holds one reference for each loaded bundle that depends on it, here
  // hero and boss.
  EXPECT_EQ(AssetBundleManager::FindLoadedInfo("res/shared.abx")->refCount(), 2);
  AssetBundleManager::ReleaseAB(Key("hero/look"));
  // Six frames are 1.5 s: one starts the timer, four complete the second and one is spare. Only
  // hero's reference to shared is given back, so its count falls from 2 to 1.
  Frames(6, 0.25f);
  EXPECT_FALSE(Loaded("res/hero.abx"));
  ASSERT_TRUE(Loaded("res/shared.abx"));
  EXPECT_EQ(AssetBundleManager::FindLoadedInfo("res/shared.abx")->refCount(), 1);
  EXPECT_TRUE(Loaded("res/boss.abx"));
}

TEST_F(BundleLifetimeTest, ACachedAssetAskedForAsAnotherTypeGivesNull) {
  auto* texture = AssetBundleManager::LoadAssetAndRetainAB<engine::Texture>(Key("hero/icon"));
  ASSERT_NE(texture, nullptr);
  // The load above has cached the texture under this key. The cached object is not a Sprite, so
  // the answer is null, while the request for the base type Object below gets the same texture.
  EXPECT_EQ(AssetBundleManager::LoadAssetAndRetainAB<engine::Sprite>(Key("hero/icon")), nullptr);
  EXPECT_EQ(AssetBundleManager::LoadAssetAndRetainAB<engine::Object>(Key("hero/icon")), texture);
  // The bundle itself would have answered with the sprite.
  EXPECT_NE(AssetBundleManager::FindLoadedInfo("res/hero.abx")->assetBundle()->LoadAsset<engine::Sprite>(
                kRoot + "hero/icon.png"),
            nullptr);
  // Each of the three LoadAssetAndRetainAB calls took a reference, including the one that returned
  // null. The direct LoadAsset on the engine's bundle took none.
  EXPECT_EQ(AssetBundleManager::FindLoadedInfo("res/hero.abx")->refCount(), 3);
}

struct Calls {
  int done = 0;
  // The callback captures this, so the Calls object must stay alive and in place for as long as a
  // preload may still call it.
  std::function<void()> callback() {
    return [this] { ++done; };
  }
};

TEST_F(BundleLifetimeTest, APreloadCompletesAtTheFirstPollAndKeepsItsBundlesUntilChecked) {
  Calls calls, stopped;
  AssetBundleManager::Preload({Key("hero/look"), Key("hero/icon")}, false, "battle", calls.callback());
  AssetBundleManager::Preload({Key("boss/look")}, true, "menu", stopped.callback());
  // Stopping the task drops its callback but not the bundle load already under way. The checks
  // below find boss loaded, with its reference given back.
  AssetBundleManager::StopPreloadTaskByName("menu");
  auto hero = AssetBundleManager::FindLoadedInfo("res/hero.abx");
  ASSERT_NE(hero, nullptr);
  EXPECT_TRUE(hero->IsPreloadBundle());  // the file loads on the worker
  EXPECT_EQ(hero->refCount(), 2);        // one per listed resource

  ASSERT_TRUE(PreloadSettled({"res/hero.abx", "res/boss.abx"}));
  EXPECT_EQ(calls.done, 0);  // frames of no length: the poll has not come yet
  // The poll interval is 0.1 s. This frame brings the timer to 0.06, which is too early, and the
  // next one to 0.11, which completes the task.
  Frame(0.06f);
  EXPECT_EQ(calls.done, 0);
  Frame(0.05f);
  EXPECT_EQ(calls.done, 1);
  EXPECT_EQ(stopped.done, 0);
  EXPECT_EQ(AssetBundleManager::PreloadTaskCount(), 0u);
  EXPECT_EQ(hero->refCount(), 0);
  EXPECT_EQ(AssetBundleManager::FindLoadedInfo("res/boss.abx")->refCount(), 0);

  // A finished preload leaves its bundles with a refCount of 0 but asks for no check, so three
  // seconds change nothing. They go only after CheckAllUnused.
  Frames(12, 0.25f);
  EXPECT_EQ(calls.done, 1);
  EXPECT_TRUE(Loaded("res/hero.abx"));
  EXPECT_TRUE(Loaded("res/boss.abx"));
  AssetBundleManager::CheckAllUnused();
  Frames(6, 0.25f);
  EXPECT_EQ(AssetBundleManager::LoadedCount(), 0u);
}

TEST_F(BundleLifetimeTest, PreloadAllOnABundleStillLoadingStartsNoAssetLoads) {
  Calls calls;
  AssetBundleManager::Preload({Key("boss/look")}, true, "all", calls.callback());
  auto boss = AssetBundleManager::FindLoadedInfo("res/boss.abx");
  // The second call finds the bundle's file still loading. It adds its own reference, making 2,
  // but must not queue asset requests on a bundle that is not open yet.
  AssetBundleManager::Preload({Key("boss/look")}, true, "all", calls.callback());
  EXPECT_FALSE(boss->HasPendingRequests());
  EXPECT_EQ(boss->refCount(), 2);
  ASSERT_TRUE(FramesUntil([&] { return !boss->IsPreloadBundle(); }));
  EXPECT_FALSE(boss->HasPendingRequests());
  Frames(2, 0.1f);
  EXPECT_EQ(calls.done, 2);
}

TEST_F(BundleLifetimeTest, ASynchronousLoadFinishesABundleStillPreloading) {
  Calls calls;
  AssetBundleManager::Preload({Key("hero/look")}, false, "p", calls.callback());
  auto hero = AssetBundleManager::FindLoadedInfo("res/hero.abx");
  ASSERT_TRUE(hero->IsPreloadBundle());
  // The synchronous load cannot wait for the worker, so it has to complete the bundle and its
  // dependency before it returns.
  auto* mat = AssetBundleManager::LoadAssetAndRetainAB<engine::Material>(Key("hero/look"));
  ASSERT_NE(mat, nullptr);
  EXPECT_FLOAT_EQ(mat->color.r, 1.0f);
  EXPECT_FALSE(hero->IsPreloadBundle());
  EXPECT_TRUE(hero->dependencies()[0]->assetBundle() != nullptr);  // the dependency with it
  // The background task is still pending and must cope with a bundle that was finished for it.
  // When it completes it gives back its own reference, which takes the count from 2 to 1.
  ASSERT_TRUE(PreloadSettled({"res/hero.abx"}));
  Frames(2, 0.1f);
  EXPECT_EQ(calls.done, 1);
  EXPECT_EQ(hero->refCount(), 1);  // the retained load's
}

}  // namespace
