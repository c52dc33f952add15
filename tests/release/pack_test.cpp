// tarn pack on the fixture project: what each output holds, byte for byte
// against the inputs and hashes computed here; the dependency and level
// rules; reproducible output; and what a second pack rebuilds.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>

#include "EngineTest.h"
#include "ReleaseTestSupport.h"
#include "engine/AssetBundle.h"
#include "engine/AudioClip.h"
#include "engine/Template.h"
#include "engine/Texture.h"
#include "resources/AppInfo.h"
#include "resources/AssetTotalInfo.h"
#include "resources/ServerConfig.h"
#include "uitk/Package.h"

namespace {

using namespace tarn_test;
using TarnCore::AppInfo;
using TarnCore::AssetInfo;
using TarnCore::AssetTotalInfo;

// Ends in a slash, so a manifest name can be appended directly to give the path of the served
// file.
const std::string kRelease = "hot_update/fixture_3/";

// assetTotalHash as docs/hot-update.md defines it, computed independently.
std::string ExpectedTotalHash(const AssetTotalInfo& m) {
  // One line per entry, made of name, tab, hash and newline. Size, level and dependencies do not
  // enter the hash directly.
  std::vector<std::string> lines;
  for (const auto* list : {&m.allAssetBundles, &m.allLuaAsset, &m.configAsset, &m.needReleaseAsset})
    for (const auto& e : *list) lines.push_back(e.bundleName + "\t" + e.hash + "\n");
  // Sorting the finished lines makes the hash independent of the list an entry stands in and of
  // its place there.
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const auto& l : lines) all += l;
  return Sha256(all);
}

// Joins the four lists into one lookup by name. A name that stood in two lists would keep the
// entry of the later one.
std::map<std::string, AssetInfo> ByName(const AssetTotalInfo& m) {
  std::map<std::string, AssetInfo> out;
  for (const auto* list : {&m.allAssetBundles, &m.allLuaAsset, &m.configAsset, &m.needReleaseAsset})
    for (const auto& e : *list) out[e.bundleName] = e;
  return out;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. On a parse failure
// the test goes on with an empty manifest, so later checks fail and no empty optional is
// dereferenced.
AssetTotalInfo Manifest(const std::string& json) {
  auto m = AssetTotalInfo::FromJson(json);
  EXPECT_TRUE(m);
  return m.value_or(AssetTotalInfo{});
}

// Packs a new fixture project before each test. The result is not const, because a test that edits
// the project may replace it with that of a second pack.
class PackTest : public ::testing::Test {
 protected:
  PackTest() {
    WriteFixtureProject(project.path());
    result = PackFixture(project.path(), out.path());
  }
  std::string Out(const std::string& rel) const { return ReadFile(out / rel); }

  TempDir project, out;
  TarnRelease::PackResult result;
};

TEST_F(PackTest, TheServerReleaseListsEveryFileWithItsRealHashSizeAndList) {
  ASSERT_TRUE(result.ok()) << Problems(result);
  const AssetTotalInfo manifest = Manifest(Out(kRelease + "assetinfo.json"));
  auto entries = ByName(manifest);
  std::set<std::string> names;
  for (const auto& [name, e] : entries) names.insert(name);
  // Bundle names are in lower case whatever the case of the source folder: res/Heroes becomes
  // res/heroes.abx. A UI package gets the assetbundle_ui_ prefix under res/, while Lua, Config and
  // Release files keep their own paths.
  EXPECT_EQ(names, (std::set<std::string>{"Config/game.db", "Lua/Extra/Late.lua", "Lua/Main.lua", "Release/first.txt",
                                          "res/assetbundle_ui_common.abx", "res/assetbundle_ui_gameupdate.abx",
                                          "res/assetbundle_ui_lobby.abx", "res/common.abx", "res/hd.abx",
                                          "res/heroes.abx", "res/json.abx", "res/ultra.abx"}));
  // Each name in the list its prefix says, each file served at its name.
  for (const auto& e : manifest.allLuaAsset) EXPECT_TRUE(e.bundleName.starts_with("Lua/"));
  for (const auto& e : manifest.allAssetBundles) EXPECT_TRUE(e.bundleName.starts_with("res/"));
  ASSERT_EQ(manifest.configAsset.size(), 1u);
  ASSERT_EQ(manifest.needReleaseAsset.size(), 1u);
  // Collects what really lies in the release folder. The two JSON records are taken out because
  // the manifest does not list them; after that the sets must be equal, so there is neither a file
  // without an entry nor an entry without a file.
  std::set<std::string> served;
  for (const auto& [rel, bytes] : TreeContents(out / kRelease)) served.insert(rel);
  served.erase("appinfo.json");
  served.erase("assetinfo.json");
  EXPECT_EQ(served, names);
  for (const auto& [name, e] : entries) {
    const std::string bytes = Out(kRelease + name);
    // Hash and size are worked out again from the served bytes, so an entry that described the
    // source file or an earlier build would fail here.
    EXPECT_EQ(e.hash, Sha256(bytes)) << name;
    EXPECT_EQ(e.fileSize, static_cast<std::int64_t>(bytes.size())) << name;
  }
  EXPECT_EQ(Out(kRelease + "Lua/Main.lua"), ReadFile(project / "Lua/Main.lua"));
  EXPECT_EQ(Out(kRelease + "Config/game.db"), ReadFile(project / "Config/game.db"));

  auto app = AppInfo::FromJson(Out(kRelease + "appinfo.json"));
  ASSERT_TRUE(app);
  EXPECT_EQ(app->appVersion, "2.0");
  EXPECT_EQ(app->assetTotalHash, ExpectedTotalHash(manifest));
  EXPECT_EQ(app->updateNotice, "Fixture notice");
  EXPECT_EQ(app->curLanguage, TarnCore::LanguageType::En);
  // The order counts in this comparison. A release folder is reported as one item, not file by
  // file, and main.obb is absent because the fixture has no expansion patterns.
  EXPECT_EQ(result.written, (std::vector<std::string>{"hot_update/fixture_3", "base.apk", "config-answer.json"}));
  // Compared as text down to the closing newline, so a change in key order or spacing fails as
  // well.
  EXPECT_EQ(Out("config-answer.json"),
            "{\"code\":1,\"data\":{\"hot_version\":\"3\",\"force_update_url\":\"\",\"updateinfo\":0}}\n");
}

TEST_F(PackTest, BundlesHoldTheirAssetsUnderLowerCasePathsAndListTheirResourceNames) {
  ASSERT_TRUE(result.ok()) << Problems(result);
  // A bundle opens as a zip archive. Its entry names are lower-cased paths below res/, while the
  // bytes stay those of the source files.
  auto heroes = ZipContents(out / (kRelease + "res/heroes.abx"));
  EXPECT_EQ(heroes.size(), 2u);
  EXPECT_EQ(heroes["heroes/knight.tpl"], ReadFile(project / "res/Heroes/Knight.tpl"));
  EXPECT_EQ(heroes["heroes/knighticon.png"], ReadFile(project / "res/Heroes/KnightIcon.png"));
  auto entries = ByName(Manifest(Out(kRelease + "assetinfo.json")));
  const auto& resources = entries["res/heroes.abx"].resources;
  // The lookup above uses operator[], which gives an empty entry for a missing bundle. Checking
  // the size first stops the test before it indexes into nothing.
  ASSERT_EQ(resources.size(), 2u);
  // ResourceName is a fixed prefix plus the lower-cased path without its extension, while
  // ResourcePath keeps the extension and has no prefix.
  EXPECT_EQ(resources[0].ResourceName, "assets/runresource/assetbundle/heroes/knight");
  EXPECT_EQ(resources[0].ResourcePath, "heroes/knight.tpl");
  EXPECT_EQ(resources[1].ResourceName, "assets/runresource/assetbundle/heroes/knighticon");
  // The project's own tip texts win over the framework default.
  EXPECT_EQ(ZipContents(out / (kRelease + "res/json.abx"))["json/tipsconfig.json"],
            ReadFile(project / "res/Json/TipsConfig.json"));
}

// The lists are compared as ordered vectors, so their order is part of the expectation: ultra has
// common before hd, although its own template names only hd.
TEST_F(PackTest, DependenciesComeFromTemplatesAndPackagesAndListEveryBundleNeeded) {
  ASSERT_TRUE(result.ok()) << Problems(result);
  auto entries = ByName(Manifest(Out(kRelease + "assetinfo.json")));
  using List = std::vector<std::string>;
  EXPECT_EQ(entries["res/heroes.abx"].depends, List{"res/common.abx"});   // names shared/hit.wav
  EXPECT_EQ(entries["res/hd.abx"].depends, List{"res/common.abx"});       // names shared/red.mat
  // Big names hd/sky.png only; the client follows one level, so common is listed too.
  EXPECT_EQ(entries["res/ultra.abx"].depends, (List{"res/common.abx", "res/hd.abx"}));
  EXPECT_EQ(entries["res/assetbundle_ui_lobby.abx"].depends, List{"res/assetbundle_ui_common.abx"});
  EXPECT_TRUE(entries["res/common.abx"].depends.empty());
  EXPECT_TRUE(entries["Lua/Main.lua"].depends.empty());
}

// A bundle must be present wherever one of its users is. common is needed by heroes at 0, hd at 2
// and ultra at 3, so its own 5 drops to 0. Left at 5, it would be missing from a level 0 package
// that contains heroes.
TEST_F(PackTest, LevelsComeFromPatternsAndADependencyIsLoweredToItsLowestUser) {
  ASSERT_TRUE(result.ok()) << Problems(result);
  auto entries = ByName(Manifest(Out(kRelease + "assetinfo.json")));
  EXPECT_EQ(entries["Lua/Extra/Late.lua"].level, 1);
  EXPECT_EQ(entries["res/hd.abx"].level, 2);
  EXPECT_EQ(entries["res/ultra.abx"].level, 3);
  EXPECT_EQ(entries["res/common.abx"].level, 0);  // level 5 by its rule, but heroes (level 0) needs it
  EXPECT_EQ(entries["Lua/Main.lua"].level, 0);
}

TEST_F(PackTest, ThePackageHoldsTheInstallLevelWithItsOwnManifestAndTheBuildConfiguration) {
  ASSERT_TRUE(result.ok()) << Problems(result);
  auto apk = ZipContents(out / "base.apk");
  const AssetTotalInfo manifest = Manifest(apk["assets/pkg/assetinfo.json"]);
  auto entries = ByName(manifest);
  // Starts with the three files the package's manifest does not list. The loop adds one path under
  // assets/pkg/ for each entry, and the set comparison then rules out anything extra or missing in
  // the archive.
  std::set<std::string> expected = {"assets/gameconfig.json", "assets/pkg/appinfo.json", "assets/pkg/assetinfo.json"};
  for (const auto& [name, e] : entries) {
    EXPECT_LE(e.level, 0) << name;
    // The package and the server release must hold the same bytes for a file, since both describe
    // it by name and hash.
    EXPECT_EQ(apk["assets/pkg/" + name], Out(kRelease + name)) << name;
    expected.insert("assets/pkg/" + name);
  }
  std::set<std::string> names;
  for (const auto& [name, bytes] : apk) names.insert(name);
  EXPECT_EQ(names, expected);
  EXPECT_FALSE(entries.count("res/hd.abx"));
  EXPECT_FALSE(entries.count("Lua/Extra/Late.lua"));
  EXPECT_TRUE(entries.count("res/common.abx"));

  auto app = AppInfo::FromJson(apk["assets/pkg/appinfo.json"]);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->assetTotalHash, ExpectedTotalHash(manifest));
  // The package lists fewer files than the server release, without hd.abx or Late.lua for example,
  // so its total hash has to be its own and not a copy of the server's.
  EXPECT_NE(app->assetTotalHash, AppInfo::FromJson(Out(kRelease + "appinfo.json"))->assetTotalHash);
  EXPECT_EQ(app->curLevel, 0);
  EXPECT_FALSE(app->isReleaseOk);

  // The build configuration lies directly under assets/, outside the pkg folder that holds the
  // content and its two records.
  auto config = TarnCore::ServerConfig::FromJson(apk["assets/gameconfig.json"]);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->gameKey, "fixture");
  EXPECT_EQ(config->gameIdentify, "com.example.fixture");
  EXPECT_EQ(config->channelIdentify, "test");
  EXPECT_EQ(config->sdkUrl, "http://127.0.0.1:1");
  EXPECT_TRUE(config->release);
  EXPECT_FALSE(fs::exists(out / "main.obb"));
}

TEST_F(PackTest, AHigherInstallLevelAndExpansionPatternsMoveFilesIntoThePackageAndTheExpansionFile) {
  // Level 2 brings in Late.lua (1) and hd.abx (2) but still leaves out ultra.abx (3). The patterns
  // then decide which of the installed files go to the expansion file. The pattern is written with
  // HD, although the bundle it selects is named hd.abx.
  WriteFile(project / "tarn.json", ProjectJson(R"("installLevel":2,"expansion":["res/HD/**","Lua/Extra/**"])"));
  result = RepackFixture(project.path(), out.path());
  ASSERT_TRUE(result.ok()) << Problems(result);
  auto apk = ZipContents(out / "base.apk");
  auto obb = ZipContents(out / "main.obb");
  // Exactly two entries, so the expansion file carries no manifest of its own. Its names also lack
  // the assets/pkg/ prefix used in the package.
  EXPECT_EQ(obb.size(), 2u);
  EXPECT_EQ(obb["res/hd.abx"], Out(kRelease + "res/hd.abx"));
  EXPECT_EQ(obb["Lua/Extra/Late.lua"], Out(kRelease + "Lua/Extra/Late.lua"));
  EXPECT_FALSE(apk.count("assets/pkg/res/hd.abx"));
  EXPECT_FALSE(apk.count("assets/pkg/res/ultra.abx"));  // level 3
  // The package's manifest covers everything installed, whichever of the two archives holds it. A
  // file moved to main.obb therefore stays listed, while one above the install level does not
  // appear.
  auto packaged = ByName(Manifest(apk["assets/pkg/assetinfo.json"]));
  EXPECT_TRUE(packaged.count("res/hd.abx"));  // installed, in the expansion file
  EXPECT_FALSE(packaged.count("res/ultra.abx"));

  // Without expansion patterns, the stale expansion file goes.
  WriteFile(project / "tarn.json", ProjectJson(R"("installLevel":2)"));
  ASSERT_TRUE(Problems(RepackFixture(project.path(), out.path())).empty());
  EXPECT_FALSE(fs::exists(out / "main.obb"));
}

TEST_F(PackTest, FrameworkDefaultsJoinUnlessTheProjectHasItsOwn) {
  ASSERT_TRUE(result.ok()) << Problems(result);
  // The embedded table is the fixture folder, byte for byte.
  auto defaults = FixtureDefaults();
  // Copied into a map of the same type TreeContents returns, so one comparison covers names, bytes
  // and any file present on one side only.
  std::map<std::string, std::string> embedded;
  for (const auto& d : defaults) embedded[std::string(d.name)] = std::string(d.bytes);
  EXPECT_EQ(embedded, TreeContents(TARN_FIXTURE_CONTENT_DIR));

  auto gameUpdate = ZipContents(out / (kRelease + "res/assetbundle_ui_gameupdate.abx"));
  EXPECT_EQ(gameUpdate["ui/gameupdate/package.json"], embedded["ui/GameUpdate/package.json"]);
  EXPECT_EQ(gameUpdate["ui/gameupdate/bar.png"], embedded["ui/GameUpdate/bar.png"]);

  // A project package of the same name replaces the whole default package.
  WriteFile(project / "ui/GameUpdate/package.json", R"({"name":"GameUpdate","items":[]})");
  ASSERT_TRUE(Problems(RepackFixture(project.path(), out.path())).empty());
  gameUpdate = ZipContents(out / (kRelease + "res/assetbundle_ui_gameupdate.abx"));
  // The default's bar.png must be gone too. Replacement works on the whole package, so a project
  // package is never mixed with leftover default files.
  EXPECT_EQ(gameUpdate.size(), 1u);
  EXPECT_EQ(gameUpdate["ui/gameupdate/package.json"], R"({"name":"GameUpdate","items":[]})");
}

// The outputs depend on nothing but the project: not the time, the time zone,
// the thread count or the output folder.
TEST_F(PackTest, TheSameProjectGivesByteIdenticalOutputs) {
  ASSERT_TRUE(result.ok()) << Problems(result);
  const char* oldTz = std::getenv("TZ");
  // The text is copied before setenv runs, because the pointer from getenv may no longer show the
  // old value afterwards. After that, oldTz only tells whether the variable was set at all.
  const std::string saved = oldTz ? oldTz : "";
  ::setenv("TZ", "Asia/Shanghai", 1);
  ::tzset();
  TempDir other;
  // The second pack differs from the first in time zone, output folder and the last argument, so a
  // dependence on one of them would show as differing bytes.
  auto again = PackFixture(project.path(), other.path(), 1);
  // The zone is restored before the next ASSERT, which returns from the test on failure and would
  // leave the changed zone to later tests in this process. A variable that was unset is removed
  // again, since an empty TZ does not mean the same as none.
  if (oldTz) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
  ASSERT_TRUE(again.ok()) << Problems(again);
  const auto a = TreeContents(out.path()), b = TreeContents(other.path());
  // With equal sizes, finding every name of a in b is enough to prove that both trees have the
  // same names.
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [name, bytes] : a) {
    ASSERT_TRUE(b.count(name)) << name;
    // Compares inside EXPECT_TRUE so that a failure prints the file name and not the binary
    // contents of both files.
    EXPECT_TRUE(bytes == b.at(name)) << name << " differs";
  }
}

TEST_F(PackTest, ASecondPackRebuildsOnlyWhatChangedAndWritesNothingWhenNothingDid) {
  ASSERT_TRUE(result.ok()) << Problems(result);
  const auto before = ByName(Manifest(Out(kRelease + "assetinfo.json")));
  // The same size, so only the content can tell.
  std::string knight = ReadFile(project / "res/Heroes/Knight.tpl");
  // Both words have six letters, which keeps the file size the same. If the template did not
  // contain "Knight", find would return npos and replace would throw.
  knight.replace(knight.find("Knight"), 6, "Paladn");
  WriteFile(project / "res/Heroes/Knight.tpl", knight);
  auto second = RepackFixture(project.path(), out.path());
  ASSERT_TRUE(second.ok()) << Problems(second);
  // Only the bundle holding the edited template is built again. The loop below confirms it from
  // the other side: heroes has a new hash and every other entry keeps its old one.
  EXPECT_EQ(second.built, 1u);
  const auto after = ByName(Manifest(Out(kRelease + "assetinfo.json")));
  for (const auto& [name, e] : after) {
    if (name == "res/heroes.abx") EXPECT_NE(e.hash, before.at(name).hash);
    else EXPECT_EQ(e.hash, before.at(name).hash) << name;
  }
  EXPECT_EQ(ZipContents(out / (kRelease + "res/heroes.abx"))["heroes/knight.tpl"], knight);

  struct stat apkBefore;
  ::stat((out / "base.apk").c_str(), &apkBefore);
  // A plain PackFixture is accepted here because the project still matches the release that the
  // repack just wrote under version 3.
  auto third = PackFixture(project.path(), out.path());
  ASSERT_TRUE(third.ok()) << Problems(third);
  EXPECT_EQ(third.built, 0u);
  EXPECT_TRUE(third.written.empty());
  struct stat apkAfter;
  ::stat((out / "base.apk").c_str(), &apkAfter);
  // Two checks for two ways of writing: rewriting the file in place would move its modification
  // time, and replacing it by a newly created file would normally change its inode.
  EXPECT_EQ(apkAfter.st_mtim.tv_nsec, apkBefore.st_mtim.tv_nsec);
  EXPECT_EQ(apkAfter.st_ino, apkBefore.st_ino);

  // An output changed behind the packer's back is written again.
  WriteFile(out / (kRelease + "Lua/Main.lua"), "tampered");
  auto fourth = PackFixture(project.path(), out.path());
  ASSERT_TRUE(fourth.ok()) << Problems(fourth);
  // Only the release folder is listed, so damage to one served file leads neither to a new package
  // nor to a new configuration answer.
  EXPECT_EQ(fourth.written, std::vector<std::string>{"hot_update/fixture_3"});
  EXPECT_EQ(Out(kRelease + "Lua/Main.lua"), ReadFile(project / "Lua/Main.lua"));
}

TEST_F(PackTest, ACacheThatCannotBeReadCostsAFullPackNotAWrongOne) {
  ASSERT_TRUE(result.ok()) << Problems(result);
  const auto before = TreeContents(out.path());
  // Keeps a header line but puts text where the record should hold a number, so the failure comes
  // from reading a record and not from a missing file.
  WriteFile(out / ".tarn-cache/index", "tarn-pack-cache 2\nF\tLua/Main.lua\tnot a number\n");
  auto again = PackFixture(project.path(), out.path());
  ASSERT_TRUE(again.ok()) << Problems(again);
  // Equal counts mean that no entry was taken from the cache. The problem shows up as a warning,
  // while the pack itself still succeeds.
  EXPECT_EQ(again.built, again.entries);  // nothing is trusted without its index
  EXPECT_FALSE(again.warnings.empty());
  // The full rebuild gives the same bytes as before, which is also why the existing version 3 is
  // not refused as other content.
  EXPECT_EQ(TreeContents(out.path()), before);
}

// The bundles the packer writes are the ones the engine and the UI toolkit
// read: a template with its dependency's clip, a UI package with its image.
class PackedBundlesTest : public EngineTest {
 protected:
  TempDir project, out;
};

TEST_F(PackedBundlesTest, TheEngineLoadsThemAndTemplatesFindAssetsOfTheirDependencies) {
  WriteFixtureProject(project.path());
  ASSERT_TRUE(Problems(PackFixture(project.path(), out.path())).empty());
  const fs::path release = out / kRelease;
  // common is loaded before heroes because the knight template names shared/hit.wav, which lies in
  // common and not in its own bundle.
  auto* common = engine::AssetBundle::LoadFromFile((release / "res/common.abx").string());
  auto* heroes = engine::AssetBundle::LoadFromFile((release / "res/heroes.abx").string());
  ASSERT_TRUE(common && heroes);
  EXPECT_TRUE(heroes->LoadAsset<engine::Texture>("heroes/knighticon.png"));
  EXPECT_TRUE(common->LoadAsset<engine::AudioClip>("shared/hit.wav"));
  EXPECT_TRUE(heroes->LoadAsset<engine::ObjectTemplate>("heroes/knight.tpl"));

  auto* lobby = engine::AssetBundle::LoadFromFile((release / "res/assetbundle_ui_lobby.abx").string());
  auto* package = uitk::Package::AddPackage(lobby);
  ASSERT_TRUE(package);
  EXPECT_EQ(package->name(), "Lobby");
  ASSERT_TRUE(package->GetItem("bg"));
  EXPECT_TRUE(package->GetItem("bg")->texture);
  // Only the name of the dependency is checked. The Common package itself is not added in this
  // test.
  EXPECT_EQ(package->dependencies().at(0).name, "Common");
  // Packages are added and removed through static calls, so they are not tied to a local object.
  // This clears them before the test ends.
  uitk::Package::RemoveAllPackages();
}

}  // namespace
