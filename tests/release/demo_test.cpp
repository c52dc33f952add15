// The demo game of examples/demo as a studio meets it: version 1 (game/) and
// version 2 (game/ with update/ laid over it) pack with tarn pack without a
// word of complaint; version 2 differs from version 1 in exactly the files
// its overlay brings (a script, the hero's portrait, the heroes database, and
// a backdrop of a higher level that the package leaves on the server).
//
// Then the demo as `make demo` runs it (tarn run, here on a device folder
// the test keeps): the phone updates from version 1 to version 2, every file
// it reads then has version 2's hash, the lobby shows, and the summary says
// so; a second run finds nothing to fetch; a phone whose server is gone
// ends the run with the retry it could not make.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "LoopbackPort.h"
#include "ReleaseTestSupport.h"
#include "release/KeyFiles.h"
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
    if (fs::exists(before)) {
      EXPECT_NE(ReadFile(before), bytes) << rel << " is unchanged in update/";
    }
  }
}

TEST(DemoGame, BothVersionsPackCleanlyAndVersionTwoChangesWhatItSays) {
  TempDir work;
  WriteVersionTwo(work / "v2");
  const ProgramRun one = RunTarn({"pack", (kDemo / "game").string(), "--out", (work / "out1").string()});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  // The one warning: the demo is not signed.
  EXPECT_EQ(one.err, std::string("warning: ") + TarnRelease::kUnsignedProjectWarning + "\n");
  const ProgramRun two = RunTarn({"pack", (work / "v2").string(), "--out", (work / "out2").string()});
  ASSERT_EQ(two.exitCode, 0) << two.err;
  EXPECT_EQ(two.err, one.err);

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
  for (const auto& [name, entry] : v2) {
    if (name != "res/arena.abx") {
      EXPECT_EQ(entry.second, 0) << name;
    }
  }

  // The package of version 2 leaves the backdrop on the server.
  const auto package = ZipContents(work / "out2/base.apk");
  EXPECT_TRUE(package.count("assets/pkg/res/heroes.abx"));
  EXPECT_FALSE(package.count("assets/pkg/res/arena.abx"));
  EXPECT_NE(ReadFile(release1 / "appinfo.json"), ReadFile(release2 / "appinfo.json"));
}

TEST(DemoGame, TheDemoRunUpdatesThePhoneToVersionTwoAndASecondRunFindsNothingToFetch) {
  TempDir work;
  const fs::path phone = work / "phone";
  const ProgramRun first = RunTarn({"run", "--demo", "--device", phone.string(), "--fast", "--play", "0.5"});
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("Downloading the update"), std::string::npos) << first.out;
  for (const char* line : {"Txt_Title: Dice Duel 2\n", "Txt_Hero: Hero: Knight the Steadfast, attack 14, defence 8\n",
                           "Txt_Portrait: Portrait: 48x48\n", "== Summary ==\n", "  update: 3 files, ",
                           "  launch: \"LaunchOk\" ran "})
    EXPECT_NE(first.out.find(line), std::string::npos) << line << "\n" << first.out;

  // Version 2 as the demo packs it: the same bytes on every pack.
  WriteVersionTwo(work / "v2");
  ASSERT_EQ(RunTarn({"pack", (work / "v2").string(), "--out", (work / "out2").string()}).exitCode, 0);
  const auto release = Entries(work / "out2/hot_update/110_110_1_1_2/assetinfo.json");
  ASSERT_FALSE(release.empty());
  // Every file the phone reads (its update directory first, then its
  // package) is version 2's; the backdrop of level 1 stays on the server.
  const fs::path updates = phone / "files/QZ/update";
  const auto package = ZipContents(phone / "base.apk");
  for (const auto& [name, entry] : release) {
    const auto& [hash, level] = entry;
    const bool updated = fs::exists(updates / name);
    if (level > 0) {
      EXPECT_FALSE(updated || package.count("assets/pkg/" + name)) << name << " should wait on the server";
      continue;
    }
    const std::string bytes = updated ? ReadFile(updates / name) : package.count("assets/pkg/" + name)
                                                                      ? package.at("assets/pkg/" + name)
                                                                      : std::string("(missing)");
    EXPECT_EQ(Sha256(bytes), hash) << name << (updated ? " in the update directory" : " in the package");
  }
  for (const char* changed : {"Lua/Game/Rules.lua", "Release/heroes.db", "res/heroes.abx"})
    EXPECT_TRUE(fs::exists(updates / changed)) << changed;

  // The phone has the current release: nothing to fetch, straight to the game.
  const ProgramRun second = RunTarn({"run", "--demo", "--device", phone.string(), "--fast", "--play", "0"});
  ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("  update: nothing to fetch"), std::string::npos) << second.out;
  EXPECT_EQ(second.out.find("Downloading the update"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("Txt_Title: Dice Duel 2\n"), std::string::npos) << second.out;
}

TEST(DemoGame, APhoneWhoseServerIsGoneEndsWithTheRetryItCouldNotMakeAndABrokenProjectNeverReachesIt) {
  TempDir work;
  const std::string gone = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort());
  const ProgramRun run = RunTarn({"run", "--project", (kDemo / "game").string(), "--server", gone, "--device",
                                  (work / "phone").string(), "--fast", "--answer-delay", "0"});
  EXPECT_NE(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("== WndUpdateTip =="), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[Retry] (Btn_Sure)"), std::string::npos) << "the retry was offered:\n" << run.out;
  EXPECT_NE(run.err.find("tarn run: nothing can answer the dialog"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("== Summary =="), std::string::npos) << "no summary for a run that did not launch";

  // A project that cannot be packed never reaches the phone.
  WriteFile(work / "broken/tarn.json", "{\"gameKey\": 1}");
  const ProgramRun broken = RunTarn({"run", "--project", (work / "broken").string(), "--server", gone, "--device",
                                     (work / "phone2").string()});
  EXPECT_EQ(broken.exitCode, 1) << broken.out;
  EXPECT_NE(broken.err.find("cannot be packed"), std::string::npos) << broken.err;
  EXPECT_NE(broken.err.find("tarn.json"), std::string::npos) << "the problem is named:\n" << broken.err;
  EXPECT_FALSE(fs::exists(work / "phone2/base.apk"));
}

}  // namespace
