// tarn pack into a folder that holds an earlier release writes patches from
// its files: listed beside the manifest with the hashes and sizes a client
// checks, each turning the earlier bytes into the new ones exactly, none
// for a file that did not change, signed with the release when it is, and
// written again only when their inputs change.
#include <gtest/gtest.h>

#include <map>

#include "ReleaseTestSupport.h"
#include "release/PatchWriter.h"
#include "resources/AssetTotalInfo.h"
#include "resources/BinaryPatch.h"
#include "resources/ContentHash.h"
#include "resources/ReleaseSignature.h"

#include <rapidjson/document.h>

namespace {

using namespace tarn_test;

struct Patch {
  std::string bundleName, hash, from, patch, patchHash;
  std::int64_t fileSize = 0, patchSize = 0;
};

std::vector<Patch> ListOf(const std::string& json) {
  rapidjson::Document d;
  d.Parse(json.data(), json.size());
  std::vector<Patch> out;
  EXPECT_TRUE(d.IsObject() && d.HasMember("patches") && d["patches"].IsArray()) << json;
  if (!d.IsObject() || !d.HasMember("patches") || !d["patches"].IsArray()) return out;
  for (const auto& p : d["patches"].GetArray())
    out.push_back({p["bundleName"].GetString(), p["hash"].GetString(), p["from"].GetString(), p["patch"].GetString(),
                   p["patchHash"].GetString(), p["fileSize"].GetInt64(), p["patchSize"].GetInt64()});
  return out;
}

std::map<std::string, TarnCore::AssetInfo> ByName(const fs::path& manifest) {
  std::map<std::string, TarnCore::AssetInfo> out;
  auto m = TarnCore::AssetTotalInfo::FromJson(ReadFile(manifest));
  EXPECT_TRUE(m);
  if (!m) return out;
  for (const auto* list : {&m->allAssetBundles, &m->allLuaAsset, &m->configAsset, &m->needReleaseAsset})
    for (const auto& e : *list) out[e.bundleName] = e;
  return out;
}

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
    for (int i = 0; i < 400; ++i) script += "function F" + std::to_string(i) + "() return " + std::to_string(i) + " end\n";
    WriteFile(project / "Lua/Big.lua", script);
    auto first = PackVersion("3", key);
    ASSERT_TRUE(first.ok()) << Problems(first);
    std::string knight = ReadFile(project / "res/Heroes/Knight.tpl");
    knight.replace(knight.find("Knight"), 6, "Paladn");
    WriteFile(project / "res/Heroes/Knight.tpl", knight);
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
  EXPECT_EQ(byName.size(), list.size()) << "one earlier release, one patch a file";
  ASSERT_TRUE(byName.count("Lua/Big.lua"));
  ASSERT_TRUE(byName.count("res/heroes.abx"));
  for (const auto& [name, e] : newer)
    if (older.count(name) && older.at(name).hash == e.hash) EXPECT_FALSE(byName.count(name)) << name << " did not change";
  for (const Patch& p : list) {
    SCOPED_TRACE(p.bundleName);
    ASSERT_TRUE(newer.count(p.bundleName) && older.count(p.bundleName));
    EXPECT_EQ(p.hash, newer.at(p.bundleName).hash);
    EXPECT_EQ(p.fileSize, newer.at(p.bundleName).fileSize);
    EXPECT_EQ(p.from, older.at(p.bundleName).hash);
    const std::string bytes = ReadFile(Release("4") / p.patch);
    EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), p.patchSize);
    EXPECT_EQ(TarnCore::ContentHash::Sha256Hex(bytes), p.patchHash);
    EXPECT_LE(static_cast<double>(p.patchSize), 0.75 * static_cast<double>(p.fileSize));
    TempDir scratch;
    TarnCore::BinaryPatch::Applier applier((Release("3") / p.bundleName).string(), (scratch / "made").string(),
                                           p.fileSize);
    ASSERT_TRUE(applier.Feed(bytes.data(), bytes.size())) << applier.error();
    ASSERT_TRUE(applier.Finish()) << applier.error();
    EXPECT_EQ(applier.sha256(), p.hash);
    EXPECT_EQ(ReadFile(scratch / "made"), ReadFile(Release("4") / p.bundleName));
  }
  // The earlier release has none: nothing came before it.
  EXPECT_FALSE(fs::exists(Release("3") / TarnRelease::PatchWriter::kListName));

  // Nothing changed: nothing is written again.
  auto again = PackVersion("4");
  ASSERT_TRUE(again.ok()) << Problems(again);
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
  ASSERT_FALSE(ListOf(list).empty());
  EXPECT_TRUE(TarnCore::ReleaseSignature::Verify(key.releaseKey, list, signature));
  std::string altered = list;
  altered.replace(altered.find("\"from\":\"") + 8, 1, altered[altered.find("\"from\":\"") + 8] == 'a' ? "b" : "a");
  EXPECT_FALSE(TarnCore::ReleaseSignature::Verify(key.releaseKey, altered, signature));
}

}  // namespace
