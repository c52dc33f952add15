// The demo game of examples/demo as a studio meets it: version 1 (game/) and
// version 2 (game/ with update/ laid over it) pack with tarn pack without a
// word of complaint; version 2 differs from version 1 in exactly the files
// its overlay brings (a script, the hero's portrait, the heroes database, and
// a backdrop of a higher level that the package leaves on the server); and
// version 1 installed on a device runs its scripts.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "ReleaseTestSupport.h"
#include "resources/AssetTotalInfo.h"

namespace {

using namespace tarn_test;

const fs::path kDemo = fs::path(TARN_SOURCE_DIR) / "examples" / "demo";

// Version 2's project: version 1 with the overlay's files written over it.
void WriteVersionTwo(const fs::path& dir) {
  fs::copy(kDemo / "game", dir, fs::copy_options::recursive);
  fs::copy(kDemo / "update", dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// Every entry of a manifest: name to (hash, level).
std::map<std::string, std::pair<std::string, int>> Entries(const fs::path& manifest) {
  auto total = TarnCore::AssetTotalInfo::FromJson(ReadFile(manifest));
  EXPECT_TRUE(total) << manifest;
  std::map<std::string, std::pair<std::string, int>> out;
  if (!total) return out;
  for (const auto* list : {&total->allAssetBundles, &total->allLuaAsset, &total->configAsset, &total->needReleaseAsset})
    for (const auto& e : *list) out[e.bundleName] = {e.hash, e.level};
  return out;
}

TEST(DemoGame, TheOverlayHoldsOnlyWhatVersionTwoChanges) {
  // A file of update/ that is the same as in game/ would be content kept twice.
  for (const auto& [rel, bytes] : TreeContents(kDemo / "update")) {
    const fs::path before = kDemo / "game" / rel;
    if (fs::exists(before)) EXPECT_NE(ReadFile(before), bytes) << rel << " is unchanged in update/";
  }
}

TEST(DemoGame, BothVersionsPackCleanlyAndVersionTwoChangesWhatItSays) {
  TempDir work;
  WriteVersionTwo(work / "v2");
  const ProgramRun one = RunTarn({"pack", (kDemo / "game").string(), "--out", (work / "out1").string()});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(one.err, "") << "no warning either";
  const ProgramRun two = RunTarn({"pack", (work / "v2").string(), "--out", (work / "out2").string()});
  ASSERT_EQ(two.exitCode, 0) << two.err;
  EXPECT_EQ(two.err, "");

  // The game key is one the start-up checks for updates.
  const fs::path release1 = work / "out1/hot_update/110_110_1_1_1", release2 = work / "out2/hot_update/110_110_1_1_2";
  const auto v1 = Entries(release1 / "assetinfo.json"), v2 = Entries(release2 / "assetinfo.json");
  std::set<std::string> changed;
  for (const auto& [name, entry] : v2) {
    auto was = v1.find(name);
    if (was == v1.end() || was->second.first != entry.first) changed.insert(name);
  }
  for (const auto& [name, entry] : v1) EXPECT_TRUE(v2.count(name)) << name << " is gone in version 2";
  EXPECT_EQ(changed, (std::set<std::string>{"Lua/Game/Rules.lua", "Release/heroes.db", "res/arena.abx",
                                            "res/heroes.abx"}));
  EXPECT_EQ(v2.at("res/arena.abx").second, 1) << "the backdrop waits for resource level 1";
  for (const auto& [name, entry] : v2)
    if (name != "res/arena.abx") EXPECT_EQ(entry.second, 0) << name;

  // The package of version 2 leaves the backdrop on the server.
  const auto package = ZipContents(work / "out2/base.apk");
  EXPECT_TRUE(package.count("assets/pkg/res/heroes.abx"));
  EXPECT_FALSE(package.count("assets/pkg/res/arena.abx"));
  EXPECT_NE(ReadFile(release1 / "appinfo.json"), ReadFile(release2 / "appinfo.json"));
}

TEST(DemoGame, VersionOneInstalledOnADeviceRunsItsScripts) {
  TempDir work;
  const ProgramRun pack = RunTarn({"pack", (kDemo / "game").string(), "--out", (work / "out").string()});
  ASSERT_EQ(pack.exitCode, 0) << pack.err;
  fs::create_directories(work / "device");
  fs::copy_file(work / "out/base.apk", work / "device/base.apk");
  const ProgramRun run = RunTarn({"run", "--device", (work / "device").string(), "--lua", "--frames", "10", "--fast",
                                  "--engine-log"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Dice Duel: Main\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("[error]"), std::string::npos) << run.out;
}

}  // namespace
