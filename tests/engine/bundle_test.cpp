// Asset bundles as the resource registry uses them: real .abx archives,
// written here with libzip into the test's device folder, loaded by file and
// asset path, synchronously and on the worker; broken archives and assets
// that do not decode fail with an error naming both and give null; unloading
// with or without the objects, and the sweep of unused assets.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AddressSpaceLimit.h"
#include "EngineTest.h"
#include "TestArchives.h"
#include "engine/AssetBundle.h"
#include "engine/AudioClip.h"
#include "engine/AudioPlayer.h"
#include "engine/Material.h"
#include "engine/Memory.h"
#include "engine/SceneObject.h"
#include "engine/SkinnedMeshRenderer.h"
#include "engine/Sprite.h"
#include "engine/Template.h"
#include "engine/TextAsset.h"
#include "engine/Texture.h"

using namespace engine;
using tarn_test::EngineTest;

namespace {

using Entries = tarn_test::ZipEntries;

// Drives AssetBundle end to end on archives that the fixture writes before each test body runs, so
// each fixture test starts from the same hero.abx and shared.abx. A test that needs a broken or
// special archive writes its own into the same folder. Asynchronous requests are published by
// engine frames, so tests either pump frames until a request reports done or call Complete on it.
// Failures show up as a null result plus text in log_, which loops clear before each attempt whose
// message could be mistaken for an earlier one. Lifetime tests rely on the difference between a
// Ref, which holds an asset against the sweep, and a weak liveness record, which only watches it.
void WriteBundle(const std::filesystem::path& file, const Entries& entries, bool store = false) {
  tarn_test::WriteZip(file.string(), entries, store);
}

// The material path names an entry of shared.abx, not of hero.abx, so the renderer of "Body" gets
// its material only when the other bundle is loaded as well.
const char* kHero = R"({"name": "Hero", "layer": 11, "children": [{"name": "Body",
    "components": [{"type": "SkinnedMeshRenderer", "material": "assets/shared/look.mat"}]}]})";

class BundleTest : public EngineTest {
 protected:
  // The base class is constructed before the members, so engine_ is ready when dir takes its path
  // from it.
  BundleTest() : dir(engine_->deviceDir() / "bundles") {
    std::filesystem::create_directories(dir);
    // Tests depend on the order and number of these nine entries: hero.tpl must stay first, and
    // the four text assets must stay in the order notes, stats, ai, blob. The sound lengths follow
    // from frames over rate: 4000 / 8000 is 0.5 s and 88200 / 44100 is 2 s.
    WriteBundle(dir / "hero.abx", {{"assets/hero/hero.tpl", kHero},
                                   {"assets/hero/icon.png", tarn_test::PngImage(3, 2)},
                                   {"assets/hero/photo.jpg", tarn_test::JpegImage(8, 4)},
                                   {"assets/hero/notes.txt", "first line\nsecond"},
                                   {"assets/hero/stats.json", R"({"hp": 10})"},
                                   {"assets/hero/ai.lua", "return 1"},
                                   {"assets/hero/blob.bytes", std::string("\0\1\2", 3)},
                                   {"assets/hero/shout.wav", tarn_test::WaveFile(1, 8000, 4000)},
                                   {"assets/hero/theme.wav", tarn_test::WaveFile(2, 44100, 88200)}});
    // The colour has three numbers and no alpha; the material is expected to read back with alpha
    // 1.
    WriteBundle(dir / "shared.abx", {{"assets/shared/look.mat", R"({"color": [1, 0.5, 0.25]})"}});
  }
  // Only joins the names and does not look at the disk, so it also serves for files that are meant
  // to be absent.
  std::string File(const char* name) const { return (dir / name).string(); }

  // Takes anything that reaches isDone through ->, and returns false instead of hanging when the
  // operation never finishes. An operation that is already done costs no frame.
  template <class Op>
  bool FramesUntilDone(const Op& op) {
    // The bound gives the worker at least ten seconds in all, 10000 rounds with a pause of 1 ms or
    // more each.
    for (int i = 0; i < 10000 && !op->isDone(); ++i) {
      Frame();
      // The second check skips the pause once the frame has published the result; otherwise the
      // pause gives the worker thread time to get on.
      if (!op->isDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return op->isDone();
  }

  std::filesystem::path dir;
};

TEST_F(BundleTest, EachAssetTypeLoadsByPathAndTheSameObjectComesBack) {
  AssetBundle* hero = AssetBundle::LoadFromFile(File("hero.abx"));
  ASSERT_TRUE(hero);
  EXPECT_EQ(hero->path(), File("hero.abx"));
  EXPECT_EQ(hero->GetAllAssetNames().size(), 9u);
  EXPECT_EQ(hero->GetAllAssetNames().front(), "assets/hero/hero.tpl");

  auto* icon = hero->LoadAsset<Texture>("assets/hero/icon.png");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->name(), "icon");
  EXPECT_EQ(icon->width(), 3);
  EXPECT_EQ(icon->height(), 2);
  // Four bytes for each pixel, 3 x 2 x 4 = 24. The size is asserted, not just expected, because
  // the next lines index into the buffer.
  ASSERT_EQ(icon->pixels().size(), 3u * 2 * 4);
  // Row 1 of a 3 pixel wide image, column 2: (1 * 3 + 2) * 4 is byte 20, the red channel. That the
  // offset equals the expected red value is a coincidence.
  EXPECT_EQ(icon->pixels()[(1 * 3 + 2) * 4], 20);      // pixel (2, 1): red 20
  EXPECT_EQ(icon->pixels()[(1 * 3 + 2) * 4 + 1], 10);  // green 10
  auto* iconSprite = hero->LoadAsset<Sprite>("Assets/Hero/ICON.png");  // paths match in lower case
  ASSERT_TRUE(iconSprite);
  // The sprite and the texture come from one entry, and the sprite points at the very texture
  // already loaded instead of decoding a second one.
  EXPECT_EQ(iconSprite->texture(), icon);
  EXPECT_EQ(iconSprite->rect(), (Rect{0, 0, 3, 2}));
  EXPECT_EQ(hero->LoadAsset<Object>("assets/hero/icon.png"), icon);  // the texture is the asset
  auto* photo = hero->LoadAsset<Texture>("assets/hero/photo.jpg");
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->width(), 8);

  struct TextCase {
    const char* path;
    std::string bytes;
  };
  // The blob begins with a zero byte, so it is built with an explicit length of 3; as a plain C
  // string it would be empty. Comparing whole strings also shows that the bytes come back
  // unaltered.
  for (const TextCase& c : {TextCase{"assets/hero/notes.txt", "first line\nsecond"},
                            TextCase{"assets/hero/stats.json", R"({"hp": 10})"},
                            TextCase{"assets/hero/ai.lua", "return 1"},
                            TextCase{"assets/hero/blob.bytes", std::string("\0\1\2", 3)}}) {
    auto* text = hero->LoadAsset<TextAsset>(c.path);
    ASSERT_TRUE(text) << c.path;
    EXPECT_EQ(text->bytes(), c.bytes) << c.path;
  }

  struct ClipCase {
    const char* path;
    float length;
    int channels, frequency;
  };
  // One mono and one stereo clip with different rates, so a mix-up of channels, rate and frame
  // count would change at least one of the three values.
  for (const ClipCase& c : {ClipCase{"assets/hero/shout.wav", 0.5f, 1, 8000},
                            ClipCase{"assets/hero/theme.wav", 2.0f, 2, 44100}}) {
    auto* clip = hero->LoadAsset<AudioClip>(c.path);
    ASSERT_TRUE(clip) << c.path;
    EXPECT_FLOAT_EQ(clip->length(), c.length) << c.path;
    EXPECT_EQ(clip->channels(), c.channels) << c.path;
    EXPECT_EQ(clip->frequency(), c.frequency) << c.path;
  }

  // Same path, same object; another type or an absent path, null.
  EXPECT_EQ(hero->LoadAsset<Texture>("assets/hero/icon.png"), icon);
  // The path exists and its texture is already loaded, yet a type that does not fit gives null and
  // not some other object.
  EXPECT_EQ(hero->LoadAsset<Material>("assets/hero/icon.png"), nullptr);
  EXPECT_EQ(hero->LoadAsset<Object>("assets/hero/missing.png"), nullptr);
  // Texture and sprite share a path but are separate objects with their own ids, and the bundle
  // has an id of its own too.
  EXPECT_NE(icon->GetInstanceID(), iconSprite->GetInstanceID());
  EXPECT_NE(icon->GetInstanceID(), hero->GetInstanceID());
  // The log was not cleared since the start of the test, so this covers the mismatched type and
  // the absent path above: both give null without this error.
  EXPECT_FALSE(log_.Contains("not loaded"));
}

TEST_F(BundleTest, ATemplateInstantiatesWithTheAssetsItNamesFromTheLoadedBundles) {
  AssetBundle* shared = AssetBundle::LoadFromFile(File("shared.abx"));
  AssetBundle* hero = AssetBundle::LoadFromFile(File("hero.abx"));
  // Both bundles have to be loaded before the template is instantiated, because its material is
  // found by path among the loaded ones.
  ASSERT_TRUE(shared && hero);
  auto* look = shared->LoadAsset<Material>("assets/shared/look.mat");
  ASSERT_TRUE(look);
  EXPECT_EQ(look->color, (Color{1, 0.5f, 0.25f, 1}));

  auto* tpl = hero->LoadAsset<ObjectTemplate>("assets/hero/hero.tpl");
  ASSERT_TRUE(tpl);
  SceneObject* a = tpl->Instantiate();
  SceneObject* b = tpl->Instantiate();
  ASSERT_TRUE(a && b);
  // One template can be instantiated repeatedly, and each call builds a separate tree.
  EXPECT_NE(a, b);
  EXPECT_EQ(a->name(), "Hero");
  EXPECT_EQ(a->layer(), 11);
  auto* renderer = a->GetComponentInChildren<SkinnedMeshRenderer>();
  ASSERT_TRUE(renderer);
  // Compares addresses: the renderer refers to the object loaded from the shared bundle, not to a
  // copy of it.
  EXPECT_EQ(renderer->material.get(), look);

  // Instances outlive the bundles and their objects; what they referred to does not.
  Ref<SceneObject> instance(a);
  // After this call shared, hero, look and tpl point at destroyed objects and must not be touched.
  // Only the Ref and the renderer, which belongs to the scene, are used below.
  AssetBundle::UnloadAllAssetBundles(true);
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
  EXPECT_TRUE(instance);
  // The handle turns empty by itself when the material is destroyed, so the surviving renderer is
  // not left with a stale pointer.
  EXPECT_FALSE(renderer->material);
}

// A component created by the instantiation unloads every bundle, the
// template's own among them, and the instantiation still reads the rest of
// the tree (a use after free that AddressSanitizer shows, make check-asan).
TEST_F(BundleTest, AComponentThatUnloadsTheTemplatesBundleLeavesTheInstantiationWhole) {
  // Both registered types add this component. Since on starts as false, finding it true later
  // proves that the field was read from the template.
  struct Flag : Component {
    bool on = false;
  };
  // Runs while Instantiate is still working through the template, and destroys that template
  // before adding its component.
  Templates::RegisterComponent("UnloadsBundles", [](SceneObject& o, const TemplateFields&) -> Component* {
    AssetBundle::UnloadAllAssetBundles(true);
    return o.AddComponent<Flag>();
  });
  Templates::RegisterComponent("Flag", [](SceneObject& o, const TemplateFields& fields) -> Component* {
    auto* flag = o.AddComponent<Flag>();
    flag->on = fields.GetBool("on", false);
    return flag;
  });
  // The order of the two components is the point: the unloading one comes first, so the type and
  // the "on" field of the second are read after the bundle is gone.
  WriteBundle(dir / "drop.abx", {{"assets/drop/drop.tpl", R"({"name": "Dropper", "components": [
      {"type": "UnloadsBundles"}, {"type": "Flag", "on": true}]})"}});
  AssetBundle* drop = AssetBundle::LoadFromFile(File("drop.abx"));
  ASSERT_TRUE(drop);
  auto* tpl = drop->LoadAsset<ObjectTemplate>("assets/drop/drop.tpl");
  ASSERT_TRUE(tpl);
  // tpl is dangling once this returns; the rest of the test uses only the new object.
  SceneObject* o = tpl->Instantiate();
  ASSERT_TRUE(o);
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
  EXPECT_EQ(o->name(), "Dropper");
  auto flags = o->GetComponents<Flag>();
  ASSERT_EQ(flags.size(), 2u);
  // Index 1 is the component built after the unload; the one at index 0 keeps its default.
  EXPECT_TRUE(flags[1]->on);
}

TEST_F(BundleTest, AsynchronousLoadsFinishOnALaterFrame) {
  auto create = AssetBundle::LoadFromFileAsync(File("hero.abx"));
  ASSERT_TRUE(create);
  // Checked before any frame has run: the call itself does not publish a result, even for a small
  // file.
  EXPECT_FALSE(create->isDone());
  EXPECT_FALSE(create->assetBundle());
  ASSERT_TRUE(FramesUntilDone(create));
  EXPECT_FLOAT_EQ(create->progress(), 1);
  AssetBundle* hero = create->assetBundle();
  ASSERT_TRUE(hero);

  // Three requests are in flight on one bundle at the same time, each pumped to its end
  // separately. The one for an absent path must finish too, with null.
  auto one = hero->LoadAssetAsync<Texture>("assets/hero/icon.png");
  auto texts = hero->LoadAllAssetsAsync<TextAsset>();
  auto absent = hero->LoadAssetAsync<Texture>("assets/hero/none.png");
  EXPECT_FALSE(one->isDone());
  EXPECT_FALSE(texts->isDone());
  ASSERT_TRUE(FramesUntilDone(one));
  ASSERT_TRUE(FramesUntilDone(texts));
  ASSERT_TRUE(FramesUntilDone(absent));
  ASSERT_TRUE(one->asset());
  // The asynchronous result is the bundle's object, which a later load gives again.
  EXPECT_EQ(one->asset(), hero->LoadAsset<Texture>("assets/hero/icon.png"));
  std::vector<std::string> names;
  for (auto* o : texts->allAssets()) names.push_back(o->name());
  // The names are the file names without folder or extension, in the order of the archive's
  // entries. Images, sounds and the template are left out because they are not text assets.
  EXPECT_EQ(names, (std::vector<std::string>{"notes", "stats", "ai", "blob"}));
  EXPECT_EQ(texts->allAssets().front(), hero->LoadAsset<TextAsset>("assets/hero/notes.txt"));
  EXPECT_EQ(absent->asset(), nullptr);

  // Every asset of any type: nine entries, the images with their sprites.
  auto all = hero->LoadAllAssetsAsync<Object>();
  all->Complete();
  EXPECT_TRUE(all->isDone());
  // The two images each count twice, as texture and as sprite: 9 + 2 = 11.
  EXPECT_EQ(all->allAssets().size(), 11u);
}

TEST_F(BundleTest, CompleteFinishesAPendingLoadAtOnce) {
  auto create = AssetBundle::LoadFromFileAsync(File("shared.abx"));
  // No frame runs between the request and the checks, so Complete alone has to finish the read and
  // publish the bundle.
  create->Complete();
  ASSERT_TRUE(create->isDone());
  ASSERT_TRUE(create->assetBundle());
  auto request = create->assetBundle()->LoadAssetAsync<Material>("assets/shared/look.mat");
  request->Complete();
  ASSERT_TRUE(request->isDone());
  ASSERT_TRUE(request->asset());
  Frames(2);  // nothing is published twice
  EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 1u);
}

TEST_F(BundleTest, BrokenArchivesFailWithAnErrorNamingTheFile) {
  {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // file is loaded.
    std::ofstream(dir / "garbage.abx") << "this is not a zip archive at all";
  }
  // A folder with a bundle's name exists on disk but cannot be read as a file, and it has a reason
  // of its own, separate from an absent path.
  std::filesystem::create_directories(dir / "folder.abx");
  struct Case {
    const char* file;
    const char* why;
  };
  // Each file goes through both the synchronous and the asynchronous load, which must report the
  // same text.
  for (const Case& c : {Case{"garbage.abx", "not a valid archive"}, Case{"absent.abx", "no such file"},
                        Case{"folder.abx", "not a file"}}) {
    log_.Clear();
    EXPECT_EQ(AssetBundle::LoadFromFile(File(c.file)), nullptr) << c.file;
    EXPECT_TRUE(log_.Contains("asset bundle " + File(c.file) + ": " + c.why)) << c.file;
    // Without this the asynchronous check would pass on the message that the synchronous load left
    // behind.
    log_.Clear();
    auto request = AssetBundle::LoadFromFileAsync(File(c.file));
    ASSERT_TRUE(FramesUntilDone(request)) << c.file;
    EXPECT_EQ(request->assetBundle(), nullptr) << c.file;
    EXPECT_TRUE(log_.Contains("asset bundle " + File(c.file) + ": " + c.why)) << c.file;
  }
  // Six failed loads must leave no half-made bundle in the list of loaded ones.
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

TEST_F(BundleTest, AnAssetThatDoesNotDecodeFailsWithAnErrorNamingFileAndAsset) {
  // Each entry fails at a different step: image data with a plausible start, JSON cut short, valid
  // JSON that is an array, bad audio, a colour of the wrong type, and an extension without an
  // asset type. The last entry is good and serves as the control.
  WriteBundle(dir / "bad.abx", {{"assets/bad/broken.png", "\x89PNG but not really"},
                                {"assets/bad/broken.tpl", "{\"name\": "},
                                {"assets/bad/list.tpl", "[1, 2]"},
                                {"assets/bad/broken.wav", "RIFF...."},
                                {"assets/bad/red.mat", R"({"color": "red"})"},
                                {"assets/bad/model.fbx", "binary"},
                                {"assets/bad/fine.txt", "fine"}});
  AssetBundle* bad = AssetBundle::LoadFromFile(File("bad.abx"));
  ASSERT_TRUE(bad);
  struct Case {
    const char* asset;
    const char* why;
  };
  const Case cases[] = {
      {"assets/bad/broken.png", "is not a decodable image"}, {"assets/bad/broken.tpl", "is not valid JSON"},
      {"assets/bad/list.tpl", "is not a JSON object"},       {"assets/bad/broken.wav", "is not decodable audio"},
      {"assets/bad/red.mat", "has a \"color\""},                    {"assets/bad/model.fbx", "has no asset type"},
  };
  for (auto& c : cases) {
    log_.Clear();
    EXPECT_EQ(bad->LoadAsset<Object>(c.asset), nullptr) << c.asset;
    std::string expected = "asset bundle " + File("bad.abx") + ": asset '" + c.asset + "' ";
    EXPECT_TRUE(log_.Contains(expected + c.why)) << c.asset;
    log_.Clear();
    // A second load of the same failed path must report the error again, so a failure is not
    // silently remembered as null.
    auto request = bad->LoadAssetAsync<Object>(c.asset);
    ASSERT_TRUE(FramesUntilDone(request)) << c.asset;
    EXPECT_EQ(request->asset(), nullptr) << c.asset;
    EXPECT_TRUE(log_.Contains(expected + c.why)) << c.asset;
  }
  // The rest of the bundle is unharmed, and a load-all skips what fails.
  EXPECT_TRUE(bad->LoadAsset<TextAsset>("assets/bad/fine.txt"));
  auto all = bad->LoadAllAssetsAsync<Object>();
  all->Complete();
  // Seven entries less the six that fail.
  ASSERT_EQ(all->allAssets().size(), 1u);
  EXPECT_EQ(all->allAssets()[0]->name(), "fine");
}

TEST_F(BundleTest, AnEntryDamagedInsideTheArchiveFailsItsLoad) {
  const std::string payload = "PAYLOAD-PAYLOAD-PAYLOAD";
  // Stored without compression, so the payload stands in the file byte for byte and can be found
  // by a plain search.
  WriteBundle(dir / "damaged.abx", {{"assets/d/text.txt", payload}, {"assets/d/other.txt", "ok"}}, true);
  std::string bytes;
  {
    std::ifstream in(dir / "damaged.abx", std::ios::binary);
    // The empty braces make the end-of-stream iterator, so the whole file is read, zero bytes
    // included.
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto at = bytes.find(payload);
  ASSERT_NE(at, std::string::npos);
  // Replaces one byte by another, P by X, so sizes and offsets in the archive still hold and only
  // the checksum of this entry is off.
  bytes[at] = 'X';  // the checksum no longer matches
  {
    std::ofstream(dir / "damaged.abx", std::ios::binary) << bytes;
  }
  AssetBundle* damaged = AssetBundle::LoadFromFile(File("damaged.abx"));
  // Opening the archive succeeds; the damage comes to light only when the entry itself is read,
  // and the other entry still loads.
  ASSERT_TRUE(damaged);
  EXPECT_EQ(damaged->LoadAsset<TextAsset>("assets/d/text.txt"), nullptr);
  EXPECT_TRUE(log_.Contains("asset 'assets/d/text.txt' is damaged in the archive"));
  EXPECT_TRUE(damaged->LoadAsset<TextAsset>("assets/d/other.txt"));
}

TEST_F(BundleTest, AnEntryClaimingMoreThanItHoldsIsDamagedAndNothingIsAllocatedForTheClaim) {
  struct Case {
    const char* file;
    std::uint32_t claim;
    bool store;
    std::string why;
  };
  // The two claims take different paths. 0xFFFFFFF0 is 4294967280, above the limit, and is refused
  // on the number alone. 200 << 20 is 209715200, below the limit, so it is caught only when the
  // data inflates to the five bytes of "hello".
  const Case cases[] = {
      {"liar.abx", 0xFFFFFFF0u, true, "it declares 4294967280 bytes, more than the limit of 268435456"},
      // Deflated, so only the inflation tells how much there really is.
      {"boast.abx", 200u << 20, false, "is damaged in the archive (Zip archive inconsistent)"},
  };
  for (const Case& c : cases) {
    WriteBundle(dir / c.file, {{"assets/l/text.txt", "hello"}}, c.store);
    tarn_test::ClaimEntrySize(File(c.file), "assets/l/text.txt", c.claim);
  }
  // On the worker, with far less address space left than either claim: a
  // buffer sized by the claim would fail there and end the process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The body runs in a child process, so the lowered address space limit does not touch the other
  // tests. In the threadsafe style the child starts the test anew, fixture included, and so writes
  // the archives again.
  EXPECT_EXIT(
      {
        tarn_test::LimitAddressSpace(64u << 20);
        for (const Case& c : cases) {
          auto create = AssetBundle::LoadFromFileAsync(File(c.file));
          // The exit code tells which step failed: 2 when the bundle did not open, 3 when the
          // asset load hung or gave an object, 4 when the log lacks the expected reason.
          if (!FramesUntilDone(create) || !create->assetBundle()) std::_Exit(2);
          auto load = create->assetBundle()->LoadAssetAsync<TextAsset>("assets/l/text.txt");
          if (!FramesUntilDone(load) || load->asset()) std::_Exit(3);
          if (!log_.Contains(c.why)) std::_Exit(4);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(BundleTest, UnloadWithObjectsDestroysTheAssetsWithoutLeavesThemForTheSweep) {
  AssetBundle* hero = AssetBundle::LoadFromFile(File("hero.abx"));
  ASSERT_TRUE(hero);
  // A Ref does not protect against an explicit unload: Unload(true) destroys the bundle and its
  // assets although all three are held here.
  Ref<AssetBundle> heroRef(hero);
  Ref<Texture> icon(hero->LoadAsset<Texture>("assets/hero/icon.png"));
  Ref<AudioClip> shout(hero->LoadAsset<AudioClip>("assets/hero/shout.wav"));
  ASSERT_TRUE(icon && shout);
  hero->Unload(true);
  EXPECT_FALSE(heroRef);
  EXPECT_FALSE(icon);
  EXPECT_FALSE(shout);

  // The old pointer is dangling after the unload, so the file is loaded afresh for the second
  // half.
  hero = AssetBundle::LoadFromFile(File("hero.abx"));
  ASSERT_TRUE(hero);
  Ref<Texture> kept(hero->LoadAsset<Texture>("assets/hero/icon.png"));
  // Watched without holding: a weak record does not count as a holder.
  std::weak_ptr<Liveness> notes = hero->LoadAsset<TextAsset>("assets/hero/notes.txt")->liveness();
  std::weak_ptr<Liveness> sprite = hero->LoadAsset<Sprite>("assets/hero/icon.png")->liveness();
  // The bundle goes but its objects stay, held or not; the ones nobody holds wait for the sweep.
  hero->Unload(false);
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
  EXPECT_TRUE(kept);
  EXPECT_FALSE(notes.expired());

  Memory::UnloadUnusedAssets();
  EXPECT_TRUE(notes.expired());
  EXPECT_FALSE(sprite.expired());  // it goes with the texture someone holds
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->width(), 3);

  // With the last holder gone, nothing keeps the texture, and the sprite that depended on it is
  // swept too.
  kept = nullptr;
  Memory::UnloadUnusedAssets();
  EXPECT_TRUE(sprite.expired());
}

TEST_F(BundleTest, TheSweepAlsoDropsUnheldAssetsOfLoadedBundlesWhichThenLoadAnew) {
  AssetBundle* hero = AssetBundle::LoadFromFile(File("hero.abx"));
  ASSERT_TRUE(hero);
  auto* clip = hero->LoadAsset<AudioClip>("assets/hero/shout.wav");
  // The id is kept instead of the address, because a new clip could be placed where the old one
  // was.
  const int32_t firstId = clip->GetInstanceID();
  std::weak_ptr<Liveness> watched = clip->liveness();
  auto* player = SceneObject::Create("Sound")->AddComponent<AudioPlayer>();
  player->clip = clip;  // a component's handle holds it
  Memory::UnloadUnusedAssets();
  EXPECT_FALSE(watched.expired());
  // The same id shows that the load found the surviving clip and did not decode a new one.
  EXPECT_EQ(hero->LoadAsset<AudioClip>("assets/hero/shout.wav")->GetInstanceID(), firstId);

  player->clip = nullptr;
  Memory::UnloadUnusedAssets();
  EXPECT_TRUE(watched.expired());
  // The bundle is still loaded, so the path can be read again; the new id below shows that this is
  // a new object.
  auto* again = hero->LoadAsset<AudioClip>("assets/hero/shout.wav");
  ASSERT_TRUE(again);
  EXPECT_NE(again->GetInstanceID(), firstId);
}

TEST_F(BundleTest, AnAssetLoadStillInFlightWhenItsBundleUnloadsGivesNull) {
  AssetBundle* hero = AssetBundle::LoadFromFile(File("hero.abx"));
  ASSERT_TRUE(hero);
  auto request = hero->LoadAssetAsync<Texture>("assets/hero/icon.png");
  // Unloads before any frame has run, so the request cannot have been published yet. It must still
  // finish, with null, and not wait forever for a bundle that is gone.
  hero->Unload(true);
  ASSERT_TRUE(FramesUntilDone(request));
  EXPECT_EQ(request->asset(), nullptr);
}

}  // namespace

namespace {

// Binary mode keeps the bytes of an archive unaltered. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// On the phone the packaged bundles are entries of the application package,
// named by the streaming-assets form "jar:file://<package>!/<entry>".
TEST_F(BundleTest, ABundleInsideThePackageLoadsByItsPackagedPath) {
  const auto package = dir / "base.apk";
  // An archive within an archive: the bytes of shared.abx become one entry of the package, next to
  // an entry that is no archive at all.
  WriteBundle(package, {{"assets/pkg/shared.abx", ReadAll(dir / "shared.abx")},
                        {"assets/pkg/garbage.abx", "this is not a zip archive at all"}});
  const std::string root = "jar:file://" + package.string() + "!/assets/pkg/";

  AssetBundle* shared = AssetBundle::LoadFromFile(root + "shared.abx");
  ASSERT_TRUE(shared);
  Material* look = shared->LoadAsset<Material>("assets/shared/look.mat");
  ASSERT_TRUE(look);
  EXPECT_FLOAT_EQ(look->color.g, 0.5f);

  // The first bundle from this path is still loaded at this point, and a second load of it must
  // also give a bundle.
  auto request = AssetBundle::LoadFromFileAsync(root + "shared.abx");
  ASSERT_TRUE(FramesUntilDone(request));
  EXPECT_NE(request->assetBundle(), nullptr);

  struct Case {
    std::string url;
    const char* why;
  };
  // Three separate points of failure: the package opens but lacks the entry, the entry is there
  // but is no archive, and the package itself does not exist.
  for (const Case& c : {Case{root + "absent.abx", "no such file in the package"},
                        Case{root + "garbage.abx", "not a valid archive"},
                        Case{"jar:file://" + (dir / "none.apk").string() + "!/assets/pkg/shared.abx", "cannot be opened"}}) {
    log_.Clear();
    EXPECT_EQ(AssetBundle::LoadFromFile(c.url), nullptr) << c.url;
    EXPECT_TRUE(log_.Contains(c.why)) << c.url;
  }
}

namespace {

TEST(TextureSizeTest, AnImageHeaderGivesItsSizeWithoutDecodingAndOtherDataNone) {
  struct Case {
    std::string data;
    bool image;
    int width, height;
  };
  // The sizes are not square, so swapped width and height would be noticed. Text and empty data
  // must be turned down without a size.
  const Case cases[] = {{tarn_test::PngImage(5, 3), true, 5, 3},
                        {tarn_test::JpegImage(4, 7), true, 4, 7},
                        {"<html>not found</html>", false, 0, 0},
                        {"", false, 0, 0}};
  for (const auto& c : cases) {
    int w = 0, h = 0;
    EXPECT_EQ(Texture::ReadSize(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size(), w, h), c.image);
    // The size is compared only where one was read; what the outputs hold after a refusal is left
    // open.
    if (c.image) {
      EXPECT_EQ(std::pair(w, h), std::pair(c.width, c.height));
    }
  }
}

// A real PNG whose header is rewritten to claim width x height pixels (its
// header checksum made to match), with the few pixels it really holds.
std::string PngClaiming(uint32_t width, uint32_t height) {
  std::string png = tarn_test::PngImage(2, 2);
  // PNG stores both numbers with the high byte first, width at byte 16 and height at byte 20.
  // 12000 is 0x2EE0, so its four bytes are 00 00 2E E0.
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
  }
  uint32_t crc = 0xFFFFFFFFu;  // over the chunk type and data, bytes 12 to 28
  for (size_t at = 12; at < 29; ++at) {
    crc ^= static_cast<uint8_t>(png[at]);
    // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the polynomial
    // is applied only when the bit shifted out was 1.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xFFFFFFFFu;
  // The checksum follows the header data at byte 29, also high byte first. If it did not match, a
  // decoder could refuse the image for that and the size would go untested.
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  return png;
}

TEST(TextureSizeTest, AnImageClaimingMorePixelsThanATextureMayHaveIsRefusedBeforeDecoding) {
  std::string error;
  const std::string huge = PngClaiming(12000, 12000);
  int w = 0, h = 0;
  // Proves first that the forged header is accepted and read as 12000 x 12000, so the refusal
  // below is due to the size and not to a malformed file.
  ASSERT_TRUE(Texture::ReadSize(reinterpret_cast<const uint8_t*>(huge.data()), huge.size(), w, h));
  ASSERT_EQ(std::pair(w, h), std::pair(12000, 12000));
  // 144 million pixels at four bytes each would take 576000000 bytes. The reason comes back
  // through error, worded to follow an asset's name as in the bundle messages.
  EXPECT_EQ(Texture::Decode("huge", reinterpret_cast<const uint8_t*>(huge.data()), huge.size(), error), nullptr);
  EXPECT_EQ(error, "is too large to decode (12000 x 12000 pixels)");
}

}  // namespace
