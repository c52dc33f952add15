// tarn pack into a folder that holds an earlier release writes patches from
// its files: listed beside the manifest with the hashes and sizes a client
// checks, each turning the earlier bytes into the new ones exactly, none
// for a file that did not change, signed with the release when it is, and
// written again only when their inputs change.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "ReleaseTestSupport.h"
#include "release/PatchWriter.h"
#include "resources/AssetTotalInfo.h"
#include "resources/BinaryPatch.h"
#include "resources/ContentHash.h"
#include "resources/PatchListFormat.h"
#include "resources/ReleaseSignature.h"
#include "NoiseBytes.h"


namespace {

using namespace tarn_test;

using Patch = TarnCore::PatchListFormat::Entry;

// Decodes a patch list. A list that does not decode fails the test with the decoder's reason, but
// EXPECT_TRUE does not return, so an empty vector stands in and the optional is not read while
// empty.
std::vector<Patch> ListOf(const std::string& bytes) {
  std::string why;
  auto list = TarnCore::PatchListFormat::Decode(bytes, &why);
  EXPECT_TRUE(list) << why;
  return list ? *list : std::vector<Patch>{};
}

// Flattens the four asset lists of a manifest into one map keyed by bundle name, so that two
// releases can be compared file by file. Should a name stand in two lists, the later list wins. A
// manifest that does not parse fails the test and gives an empty map.
std::map<std::string, TarnCore::AssetInfo> ByName(const fs::path& manifest) {
  std::map<std::string, TarnCore::AssetInfo> out;
  auto m = TarnCore::AssetTotalInfo::FromJson(ReadFile(manifest));
  EXPECT_TRUE(m);
  if (!m) return out;
  for (const auto* list : {&m->allAssetBundles, &m->allLuaAsset, &m->configAsset, &m->needReleaseAsset})
    for (const auto& e : *list) out[e.bundleName] = e;
  return out;
}

// Every test packs one project, several times over, into one output folder. That sharing is what
// makes patches possible: a pack finds the releases that earlier calls left under hot_update.
class PatchPackTest : public ::testing::Test {
 protected:
  TarnRelease::PackResult PackVersion(const std::string& version, const fs::path& key = {}) {
    TarnRelease::PackOptions options;
    options.signingKey = key;
    options.project = project.path();
    options.out = out.path();
    options.version = version;
    options.defaults = FixtureDefaults();
    return TarnRelease::Pack(options);
  }
  // Version 3, then a change to a bundle's template and to a large script.
  void PackTwoVersions(const fs::path& key = {}) {
    WriteFixtureProject(project.path());
    std::string script;
    // 400 one-line functions make the script large enough for a small change to be worth a patch.
    for (int i = 0; i < 400; ++i) script += "function F" + std::to_string(i) + "() return " + std::to_string(i) + " end\n";
    WriteFile(project / "Lua/Big.lua", script);
    auto first = PackVersion("3", key);
    ASSERT_TRUE(first.ok()) << Problems(first);
    std::string knight = ReadFile(project / "res/Heroes/Knight.tpl");
    // The new name has six letters like the old one, so the template changes without changing its
    // length.
    knight.replace(knight.find("Knight"), 6, "Paladn");
    WriteFile(project / "res/Heroes/Knight.tpl", knight);
    // The 12 characters "return 7 end" occur in F7 alone, as F17 has "return 17 end". The
    // replacement has 13, so everything after it moves by one byte and the patch has to cope with
    // shifted content, not just with changed bytes.
    script.replace(script.find("return 7 end"), 12, "return 70 end");
    WriteFile(project / "Lua/Big.lua", script);
    auto second = PackVersion("4", key);
    ASSERT_TRUE(second.ok()) << Problems(second);
  }
  fs::path Release(const std::string& version) const { return out / ("hot_update/fixture_" + version); }

  TempDir project, out;
};

TEST_F(PatchPackTest, EachChangedFileGetsAPatchFromTheEarlierReleaseThatMakesItsBytesExactly) {
  PackTwoVersions();
  const auto older = ByName(Release("3") / "assetinfo.json"), newer = ByName(Release("4") / "assetinfo.json");
  const auto list = ListOf(ReadFile(Release("4") / TarnRelease::PatchWriter::kListName));
  std::map<std::string, Patch> byName;
  for (const Patch& p : list) byName[p.bundleName] = p;
  // Two entries of the same name would fall together in the map, so equal sizes prove that no file
  // is listed twice.
  EXPECT_EQ(byName.size(), list.size()) << "one earlier release, one patch a file";
  // Both changed files must be listed; without these checks an empty list would pass the loops
  // below.
  ASSERT_TRUE(byName.count("Lua/Big.lua"));
  ASSERT_TRUE(byName.count("res/heroes.abx"));
  for (const auto& [name, e] : newer)
    if (older.count(name) && older.at(name).hash == e.hash) {
      EXPECT_FALSE(byName.count(name)) << name << " did not change";
    }
  for (const Patch& p : list) {
    SCOPED_TRACE(p.bundleName);
    // Checked before the at() calls below, which throw on a name that is not there.
    ASSERT_TRUE(newer.count(p.bundleName) && older.count(p.bundleName));
    const TarnCore::AssetInfo& made = newer.at(p.bundleName);
    // The hash of the earlier file says which bytes the patch applies to, and it is also part of
    // what PatchPath builds the patch's path from.
    EXPECT_EQ(p.from, older.at(p.bundleName).hash);
    const std::string bytes = ReadFile(Release("4") / TarnCore::PatchListFormat::PatchPath(p.bundleName, p.from));
    EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), p.patchSize);
    EXPECT_EQ(TarnCore::ContentHash::Sha256Hex(bytes), p.patchHash);
    // A patch may be at most three quarters of the file it makes: for a file of 1000 bytes, 750.
    EXPECT_LE(static_cast<double>(p.patchSize), 0.75 * static_cast<double>(made.fileSize));
    EXPECT_GT(made.fileSize - p.patchSize, TarnCore::PatchListFormat::EntryCost(p.bundleName, p.patchSize))
        << "a patch saves more than its entry costs";
    TempDir scratch;
    // Applies the patch as a client would: the old file is read from release 3, and the result
    // goes to a scratch folder so that neither release is touched.
    TarnCore::BinaryPatch::Applier applier((Release("3") / p.bundleName).string(), (scratch / "made").string(),
                                           made.fileSize);
    ASSERT_TRUE(applier.Feed(bytes.data(), bytes.size())) << applier.error();
    ASSERT_TRUE(applier.Finish()) << applier.error();
    EXPECT_EQ(applier.sha256(), made.hash);
    // The hash above is what the applier reports; this compares the bytes that really reached the
    // disk.
    EXPECT_EQ(ReadFile(scratch / "made"), ReadFile(Release("4") / p.bundleName));
  }
  // The earlier release has none: nothing came before it.
  EXPECT_FALSE(fs::exists(Release("3") / TarnRelease::PatchWriter::kListName));

  // Nothing changed: nothing is written again.
  auto again = PackVersion("4");
  ASSERT_TRUE(again.ok()) << Problems(again);
  // An empty list of written files covers the patches and their list too, not just the assets.
  EXPECT_TRUE(again.written.empty());
}

TEST_F(PatchPackTest, TheListOfASignedReleaseIsSignedWithItsKey) {
  const auto key = TarnCore::ReleaseSignature::GenerateKeyPair();
  const fs::path keyFile = project / "../patch-key.pem";
  WriteFile(keyFile, key.privatePem);
  PackTwoVersions(keyFile);
  const std::string list = ReadFile(Release("4") / TarnRelease::PatchWriter::kListName);
  const std::string signature =
      ReadFile(Release("4") / (std::string(TarnRelease::PatchWriter::kListName) + TarnCore::ReleaseSignature::kSuffix));
  // A list with entries also has bytes, which the change to its last byte below relies on.
  ASSERT_FALSE(ListOf(list).empty());
  EXPECT_TRUE(TarnCore::ReleaseSignature::Verify(key.releaseKey, list, signature));
  std::string altered = list;
  // Flips the lowest bit of the last byte. The length stays the same, so the signature must cover
  // the content up to its very end.
  altered[altered.size() - 1] = static_cast<char>(altered.back() ^ 1);
  EXPECT_FALSE(TarnCore::ReleaseSignature::Verify(key.releaseKey, altered, signature));
}

// The patches depend only on the releases' bytes: another output folder
// holding the same earlier release gets the same bytes, and a pack after
// the earlier release left the folder writes the release again without them.
TEST_F(PatchPackTest, PatchesAreTheSameInEveryPackAndFollowTheEarlierReleasesThere) {
  PackTwoVersions();
  ASSERT_TRUE(fs::exists(Release("4") / TarnRelease::PatchWriter::kListName));
  TempDir other;
  fs::create_directories(other / "hot_update");
  // Release 3 alone is copied, so version 4 has to be made from scratch here instead of being
  // found finished.
  fs::copy(Release("3"), other / "hot_update/fixture_3", fs::copy_options::recursive);
  // The options are filled in by hand because PackVersion always packs into the fixture's own
  // folder.
  TarnRelease::PackOptions options;
  options.project = project.path();
  options.out = other.path();
  options.version = "4";
  options.defaults = FixtureDefaults();
  auto packed = TarnRelease::Pack(options);
  ASSERT_TRUE(packed.ok()) << Problems(packed);
  EXPECT_EQ(TreeContents(other / "hot_update/fixture_4"), TreeContents(Release("4")));

  // With release 3 gone there is nothing left to patch from. The pack must notice this although
  // the project itself has not changed, and must remove both the list and the patches folder.
  fs::remove_all(Release("3"));
  auto again = PackVersion("4");
  ASSERT_TRUE(again.ok()) << Problems(again);
  EXPECT_FALSE(again.written.empty());
  EXPECT_FALSE(fs::exists(Release("4") / TarnRelease::PatchWriter::kListName));
  EXPECT_FALSE(fs::exists(Release("4") / "patches"));
}

// A patch is listed only when it saves more than its entry adds to the list,
// and a list only when it saves a client holding one earlier release more
// than the whole list costs it (all its entries, its request, and in a
// signed release its signature's), whatever the patches save together.
TEST_F(PatchPackTest, APatchOrAListThatCannotPayForItselfIsNotWritten) {
  // Each row gives the file's size, the number of earlier releases, and whether a list is expected
  // without and with a signature. In the last row a client uses one of the two patches but
  // downloads a list holding both entries, so 950 bytes do not pay once the signature is added.
  const struct {
    const char* what;
    std::size_t size;
    int sources;
    bool listedUnsigned, listedSigned;
  } cases[] = {
      {"a file smaller than an entry of the list", 60, 1, false, false},
      {"a file that pays for an unsigned list only", 600, 1, true, false},
      {"a file that pays for any list", 20000, 1, true, true},
      {"two earlier releases, each alone too little for a signed list", 950, 2, true, false},
  };
  const auto key = TarnCore::ReleaseSignature::GenerateKeyPair();
  // A manifest with one Lua file, its hash and size taken from the very bytes given. PatchWriter
  // is called directly here, so this stands in for what a pack would have produced.
  auto manifestOf = [](const std::string& bytes) {
    TarnCore::AssetTotalInfo m;
    m.allLuaAsset.push_back({"Lua/A.lua", {}, Sha256(bytes), {}, static_cast<std::int64_t>(bytes.size()), 0});
    return m;
  };
  for (const auto& c : cases)
    for (bool signs : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (signs ? ", signed" : ""));
      TempDir newer;
      const std::string after = NoiseBytes(c.size, 5);
      WriteFile(newer / "Lua/A.lua", after);
      // Owned through pointers, so the folders stay where they are while the vector grows, and
      // they outlive the Write call that reads from them.
      std::vector<std::unique_ptr<TempDir>> olderDirs;
      std::vector<TarnRelease::PatchWriter::Source> sources;
      for (int i = 0; i < c.sources; ++i) {
        std::string before = after;
        // Each earlier file differs from the new one in a single bit, at a place that depends on
        // i: for 950 bytes, byte 475 for the first source and byte 316 for the second. The sources
        // thus differ from each other as well, and each needs a patch of its own.
        before[c.size / (2 + i)] = static_cast<char>(before[c.size / (2 + i)] ^ 1);
        olderDirs.push_back(std::make_unique<TempDir>());
        WriteFile(*olderDirs.back() / "Lua/A.lua", before);
        sources.push_back({olderDirs.back()->path(), manifestOf(before), "m" + std::to_string(i)});
      }
      const auto files =
          TarnRelease::PatchWriter::Write(newer.path(), manifestOf(after), sources, signs ? key.privatePem : "");
      const bool listed = signs ? c.listedSigned : c.listedUnsigned;
      EXPECT_EQ(fs::exists(newer / TarnRelease::PatchWriter::kListName), listed);
      EXPECT_EQ(fs::exists(newer / "patches"), listed) << "no patch is left behind unlisted";
      // One patch per source plus the list, and in a signed release the list's signature: two
      // sources unsigned give 2 + 1 = 3 files, one source signed gives 1 + 2 = 3.
      EXPECT_EQ(files.size(), listed ? static_cast<std::size_t>(c.sources) + (signs ? 2 : 1) : 0u);
      if (listed) {
        EXPECT_EQ(ListOf(ReadFile(newer / TarnRelease::PatchWriter::kListName)).size(),
                  static_cast<std::size_t>(c.sources));
      }
    }
}

// --patch-from N: patches from the files of the last N earlier releases (a
// script changed in every one of them), none for 0.
TEST_F(PatchPackTest, PatchesComeFromTheLastNEarlierReleases) {
  WriteFixtureProject(project.path());
  std::string script;
  for (int i = 0; i < 400; ++i) script += "function F" + std::to_string(i) + "() return " + std::to_string(i) + " end\n";
  for (int version = 1; version <= 5; ++version) {
    // A line added for each version gives the script a different hash in all five releases, so no
    // two earlier releases can share a patch.
    script += "V = " + std::to_string(version) + "\n";
    WriteFile(project / "Lua/Big.lua", script);
    auto packed = PackVersion(std::to_string(version));
    ASSERT_TRUE(packed.ok()) << Problems(packed);
  }
  const std::string fromVersion4 = ByName(Release("4") / "assetinfo.json").at("Lua/Big.lua").hash;
  const struct {
    unsigned patchFrom;
    std::size_t sources;
  } cases[] = {{0, 0}, {1, 1}, {3, 3}, {10, 4}};
  // Version 5 is packed again into the same folder for each row, so a row also has to replace what
  // the one before left; the first, with 0, must clear the list away. Asking for 10 gives 4, as
  // only versions 1 to 4 came earlier.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patchFrom);
    TarnRelease::PackOptions options;
    options.project = project.path();
    options.out = out.path();
    options.version = "5";
    options.defaults = FixtureDefaults();
    options.patchFrom = c.patchFrom;
    auto packed = TarnRelease::Pack(options);
    ASSERT_TRUE(packed.ok()) << Problems(packed);
    const fs::path list = Release("5") / TarnRelease::PatchWriter::kListName;
    ASSERT_EQ(fs::exists(list), c.sources > 0);
    if (!c.sources) {
      EXPECT_FALSE(fs::exists(Release("5") / "patches"));
      continue;
    }
    std::vector<std::string> froms;
    // Other files may have patches too; only those of the script, which changed in every release,
    // are counted.
    for (const Patch& p : ListOf(ReadFile(list)))
      if (p.bundleName == "Lua/Big.lua") froms.push_back(p.from);
    EXPECT_EQ(froms.size(), c.sources);
    // For one source this proves that the patch comes from version 4 and not from the oldest
    // release.
    EXPECT_NE(std::find(froms.begin(), froms.end(), fromVersion4), froms.end()) << "the latest earlier one is first";
  }
}

}  // namespace
