// What a server's manifest may name and which release a signed record
// belongs to, as pure rules: the update directory's own names and the
// list folders, integer versions, the identity a signed client accepts,
// and the total hash the packer and the client both compute.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "resources/ContentHash.h"
#include "resources/ManifestJournal.h"
#include "resources/PathConst.h"
#include "resources/ReleaseIdentity.h"
#include "resources/UpdateDirNames.h"

namespace {

namespace names = TarnCore::UpdateDirNames;
namespace identity = TarnCore::ReleaseIdentity;

// Each reserved name is checked two ways, in the list from OwnNames and through IsOwnName, so the
// list and the predicate cannot drift apart. A name added to one and not the other fails here.
TEST(UpdateDirNames, TheRecordsTheJournalAndTheDatabaseFolderAreTheClientsOwn) {
  auto own = names::OwnNames();
  for (const std::string& name : {TarnCore::PathConst::APP_INFO_FILE_NAME, TarnCore::PathConst::ASSET_INFO_FILE_NAME,
                                  std::string(TarnCore::ManifestJournal::FILE_NAME), std::string("db")}) {
    EXPECT_NE(std::find(own.begin(), own.end(), name), own.end()) << name;
    EXPECT_TRUE(names::IsOwnName(name)) << name;
  }
  // Owning "db" covers the paths below it, but the match ends at a path separator, so "dbx" stays
  // free. Names match whole and from the root: a suffix such as ".bak" or a folder in front makes
  // a different file.
  EXPECT_TRUE(names::IsOwnName("db/game.db"));
  EXPECT_FALSE(names::IsOwnName("dbx"));
  EXPECT_FALSE(names::IsOwnName("appinfo.json.bak"));
  EXPECT_FALSE(names::IsOwnName("Config/appinfo.json"));
}

// Several cases break more than one rule, and the expected reason fixes which one is reported.
// "appinfo.json" is not below "Config/" either, yet it must be refused as the client's own name.
// "Release/db/config.db" passes because "db" is reserved only at the root. "res/../appinfo.json"
// does start with its prefix, so only the path check stops it. A name ending in a GUID has the
// form that PendingFile::RemoveLeftovers deletes as a temporary file.
TEST(UpdateDirNames, AReleaseFileLiesBelowItsListsFolderAndIsNoneOfTheClientsOwn) {
  const struct {
    std::string name, prefix;
    std::string why;  // empty: accepted; otherwise the start of the reason
  } cases[] = {
      {"res/ui/a.abx", "res/", ""},
      {"Lua/Main.lua", "Lua/", ""},
      {"Config/game.db", "Config/", ""},
      {"Release/db/config.db", "Release/", ""},
      {"res/%2e%2e/a b#c?d", "res/", ""},  // odd but a plain name: escaped for the request
      {"appinfo.json", "Config/", "is a name the client keeps"},
      {"assetinfo.json", "res/", "is a name the client keeps"},
      {"assetinfo.journal", "Lua/", "is a name the client keeps"},
      {"db/x.db", "Config/", "is a name the client keeps"},
      {"Lua/Main.lua", "res/", "is listed among the files below \"res/\""},
      {"misc/readme.txt", "Config/", "is listed among the files below \"Config/\""},
      {"Lua/", "Lua/", "is not a safe relative path"},
      {"Lua", "Lua/", "is listed among the files below"},
      {"res/../appinfo.json", "res/", "is not a safe relative path"},
      {"Config/a.db0123abcd-0000-4000-8000-00000000abcd", "Config/", "ends in a GUID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " in " + c.prefix);
    auto why = names::WhyNotReleaseFile(c.name, c.prefix);
    if (c.why.empty()) {
      EXPECT_FALSE(why) << *why;
    } else {
      // The next line dereferences the reason, so a missing one has to end the test here.
      ASSERT_TRUE(why);
      // rfind with position 0 can only match at the very start, which makes it a starts-with test;
      // the wording after the expected part is left free.
      EXPECT_EQ(why->rfind(c.why, 0), 0u) << *why;
    }
  }
}

// Leading zeros are accepted and dropped, so "007" and "7" give the same version and the text of a
// version is not unique.
TEST(ReleaseIdentity, AVersionIsAnIntegerOfDecimalDigits) {
  EXPECT_EQ(identity::VersionNumber("0"), 0);
  EXPECT_EQ(identity::VersionNumber("7"), 7);
  EXPECT_EQ(identity::VersionNumber("007"), 7);
  EXPECT_EQ(identity::VersionNumber("999999999999999999"), 999999999999999999);
  // The limit is on the number of digits, not on overflow: eighteen nines pass above, while the
  // nineteen digits here are refused although the value would fit in an int64_t. The last entry is
  // a digit outside ASCII, which does not count as decimal either.
  for (const char* not_one : {"", "-1", "+1", "1.2", "v3", " 3", "3 ", "1e3", "1234567890123456789", "٣"})
    EXPECT_FALSE(identity::VersionNumber(not_one)) << not_one;
}

TEST(ReleaseIdentity, ASignedRecordMustNameTheFolderAndNoLowerVersion) {
  TarnCore::AppInfo record;
  record.gameKey = "game";
  record.releaseVersion = 5;
  const struct {
    const char* what;
    std::string gameKey, folder;
    // No value means nothing is installed, which leaves out the comparison with an installed
    // version.
    std::optional<int64_t> installed;
    std::string why;  // empty: accepted
  } cases[] = {
      {"its folder, nothing installed", "game", "5", std::nullopt, ""},
      {"its folder, an older one installed", "game", "5", 4, ""},
      {"its folder, itself installed", "game", "5", 5, ""},
      {"its folder, a newer one installed", "game", "5", 6, "it is signed as version 5, lower than the installed version 6"},
      {"another version's folder", "game", "6", std::nullopt, "it is signed as version 5, not 6"},
      {"a folder of no integer", "game", "5a", std::nullopt, "it was fetched as version \"5a\", which is not an integer"},
      {"another game", "other", "5", std::nullopt, "it is signed for the game key \"game\", not \"other\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh string for each case, so the comparison below also proves that an accepted record
    // leaves the reason untouched.
    std::string why;
    EXPECT_EQ(identity::Accepts(record, c.gameKey, c.folder, c.installed, &why), c.why.empty());
    EXPECT_EQ(why, c.why);
  }
  // A record without a game key and version is refused even when nothing is installed, so leaving
  // the members out is no way past the checks.
  TarnCore::AppInfo unnamed;
  std::string why;
  EXPECT_FALSE(identity::Accepts(unnamed, "game", "5", std::nullopt, &why));
  EXPECT_EQ(why.rfind("it names no release", 0), 0u) << why;
}

TEST(ReleaseIdentity, TheTotalHashIsOverTheSortedNameAndHashLines) {
  TarnCore::AssetTotalInfo manifest;
  // The Lua entry is added first but must be hashed second: the lines of all three lists are
  // merged and then sorted by name. Each line is the name, a tab, the hash and a newline, and the
  // sizes and other members do not enter the total.
  manifest.allLuaAsset.push_back({"Lua/b.lua", {}, "hb", {}, 1, 0});
  manifest.allAssetBundles.push_back({"res/a.abx", {}, "ha", {}, 1, 0});
  manifest.configAsset.push_back({"Config/c.db", {}, "hc", {}, 1, 0});
  // "C" < "L" < "r" as bytes, whatever the lists.
  EXPECT_EQ(identity::TotalHash(manifest), TarnCore::ContentHash::Sha256Hex("Config/c.db\thc\nLua/b.lua\thb\nres/a.abx\tha\n"));
  // A manifest without entries contributes no lines, so its total is the hash of empty text and
  // not an error.
  EXPECT_EQ(identity::TotalHash({}), TarnCore::ContentHash::Sha256Hex(""));
}

TEST(ReleaseIdentity, TheMembersAreWrittenOnlyWhenPresentAndReadBack) {
  TarnCore::AppInfo plain;
  EXPECT_EQ(plain.ToJson().find("gameKey"), std::string::npos);
  EXPECT_EQ(plain.ToJson().find("releaseVersion"), std::string::npos);
  TarnCore::AppInfo named;
  named.gameKey = "game";
  named.releaseVersion = 12;
  const std::string text = named.ToJson();
  // The search text also pins the form: the two members stand side by side in this order, without
  // spaces, and the version is a bare number.
  EXPECT_NE(text.find(R"("gameKey":"game","releaseVersion":12)"), std::string::npos) << text;
  auto back = TarnCore::AppInfo::FromServerJson(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->gameKey, "game");
  EXPECT_EQ(back->releaseVersion, 12);
  std::string why;
  // A version in quotes is refused with a reason that names the type found; it is not converted to
  // 12.
  EXPECT_FALSE(TarnCore::AppInfo::FromServerJson(R"({"releaseVersion":"12"})", &why));
  EXPECT_EQ(why, "releaseVersion is a string, not an integer");
}

}  // namespace
