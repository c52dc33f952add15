// The version records' JSON form and the local version state: start-up
// clean-up, defaults, language, level, saves.
#include <filesystem>

#include <gtest/gtest.h>

#include "ResourceTestSupport.h"
#include "resources/AppInfo.h"
#include "resources/AssetBundleManager.h"
#include "resources/AssetTotalInfo.h"
#include "resources/FileUtils.h"
#include "resources/ResourceLoad.h"
#include "resources/ServerConfig.h"

namespace {

namespace fs = std::filesystem;
using TarnCore::AppInfo;
using TarnCore::AssetBundleManager;
using TarnCore::AssetTotalInfo;
using TarnCore::LanguageType;
using TarnCore::ResourceLoad;
using TarnCore::ServerConfig;
using tarn_test::ReadText;
using tarn_test::WriteText;

// ---- JSON form ---------------------------------------------------------------

TEST(RecordJson, WritesCompactWithMembersInFieldOrder) {
  // Pins the member order and the default values at once, so a new field or a changed default has
  // to be entered here as well.
  EXPECT_EQ(AppInfo{}.ToJson(),
            R"({"appVersion":"1.6","assetTotalHash":"","curLevel":0,"curLanguage":1,"updateNotice":"",)"
            R"("isReleaseOk":false,"assetFileSize":2097152})");
  // ServerConfig can hold a string without a value, as the reading test shows for sdkUrl, yet a
  // default object writes an empty string and not null.
  EXPECT_EQ(ServerConfig{}.ToJson(),
            R"({"sdkUrl":"","gameUrl":"","source":"","gameKey":"","gameIdentify":"","channelIdentify":"",)"
            R"("release":true,"test_Version":""})");
  AssetTotalInfo total;
  // Five billion does not fit in 32 bits, so this also shows that file sizes are written at 64-bit
  // width.
  total.configAsset.push_back({"Config/a.db", {{"n", "p"}}, "h", {"res/b"}, 5000000000LL, 3});
  EXPECT_EQ(total.ToJson(),
            R"({"allAssetBundles":[],"allLuaAsset":[],"configAsset":[{"bundleName":"Config/a.db",)"
            R"("resources":[{"ResourceName":"n","ResourcePath":"p"}],"hash":"h","depends":["res/b"],)"
            R"("fileSize":5000000000,"level":3}],"needReleaseAsset":[]})");
}

TEST(RecordJson, ReadsAnyOrderKeepsDefaultsIgnoresOthers) {
  // The members come in another order than ToJson writes them, one is unknown, and appVersion and
  // assetFileSize are left out to show their defaults.
  auto info = AppInfo::FromJson(
      R"({"extra":{"x":[1]},"isReleaseOk":true,"curLanguage":2,"assetTotalHash":"abc","curLevel":"high"})");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->appVersion, "1.6");
  EXPECT_EQ(info->assetFileSize, 2097152);
  EXPECT_EQ(info->curLevel, 0);  // wrong JSON type: the default stays
  EXPECT_EQ(info->curLanguage, LanguageType::En);
  EXPECT_EQ(info->assetTotalHash, "abc");
  EXPECT_TRUE(info->isReleaseOk);

  auto total = AssetTotalInfo::FromJson(
      R"({"needReleaseAsset":[{"level":2,"bundleName":"Release/x","other":1}],"allLuaAsset":[7,{"hash":"q"}]})");
  ASSERT_TRUE(total);
  ASSERT_EQ(total->needReleaseAsset.size(), 1u);
  EXPECT_EQ(total->needReleaseAsset[0].bundleName, "Release/x");
  EXPECT_EQ(total->needReleaseAsset[0].level, 2);
  // The bare 7 is no object and is dropped, while the entry that has only a hash is kept: a record
  // needs no bundleName to be read.
  ASSERT_EQ(total->allLuaAsset.size(), 1u);
  EXPECT_EQ(total->allLuaAsset[0].hash, "q");
  EXPECT_TRUE(total->allAssetBundles.empty());

  auto config = ServerConfig::FromJson(R"({"release":false,"gameKey":"110_110_1_1"})");
  ASSERT_TRUE(config);
  EXPECT_FALSE(config->release);
  EXPECT_EQ(config->gameKey, "110_110_1_1");
  // An omitted member stays without a value, which callers can tell apart from an empty string.
  EXPECT_FALSE(config->sdkUrl.has_value());
}

TEST(RecordJson, ManifestSkipsWhatItDoesNotKnow) {
  // One text with many oddities. The allLuaAsset nested in x must not be mistaken for the
  // top-level list, and unknown members may themselves contain arrays and objects, which have to
  // be skipped whole for the rest to be read.
  auto total = AssetTotalInfo::FromJson(
      R"({"x":{"allLuaAsset":[{"bundleName":"hidden"}]},"allAssetBundles":[)"
      R"({"bundleName":"res/a","fileSize":"12","level":5000000000,"hash":["h"],"resources":{"a":1},)"
      R"("depends":["res/b",3,{"c":[]},"res/d"],"extra":[[{}]]},)"
      R"({"fileSize":5000000000,"level":-2,"resources":[{"ResourceName":"n","x":[1,{"y":2}],"ResourcePath":"p"},"s"]},)"
      R"(null],"allLuaAsset":"none","configAsset":[],"configAsset":[{"bundleName":"Config/c"}]})");
  ASSERT_TRUE(total);
  // The list has three elements, but null is no object, so two entries come out.
  ASSERT_EQ(total->allAssetBundles.size(), 2u);
  const auto& a = total->allAssetBundles[0];
  EXPECT_EQ(a.bundleName, "res/a");
  // A number in quotes is not converted, so "12" leaves the default 0.
  EXPECT_EQ(a.fileSize, 0);
  // 5000000000 is a proper JSON number but too large for a 32-bit level. It is ignored, not cut
  // down to its low bits; the same number is accepted as fileSize in the next entry.
  EXPECT_EQ(a.level, 0);
  EXPECT_EQ(a.hash, "");
  EXPECT_TRUE(a.resources.empty());
  // The elements are filtered one by one: 3 and the object fall out, while the strings before and
  // after them stay in order.
  EXPECT_EQ(a.depends, (std::vector<std::string>{"res/b", "res/d"}));
  const auto& b = total->allAssetBundles[1];
  EXPECT_EQ(b.fileSize, 5000000000LL);
  EXPECT_EQ(b.level, -2);
  ASSERT_EQ(b.resources.size(), 1u);
  EXPECT_EQ(b.resources[0].ResourceName, "n");
  EXPECT_EQ(b.resources[0].ResourcePath, "p");
  EXPECT_TRUE(total->allLuaAsset.empty());
  // configAsset appears twice, first empty and then with one entry; the earlier empty list does
  // not hide the later one.
  ASSERT_EQ(total->configAsset.size(), 1u);
  EXPECT_EQ(total->configAsset[0].bundleName, "Config/c");

  // Unlike an odd member, a wrong outer form fails the whole read: no text, an array, a number, a
  // text that breaks off, or a second value after the first.
  for (const char* text : {"", "[]", "7", "{\"allAssetBundles\":[", "{} {}"}) {
    std::string error;
    EXPECT_FALSE(AssetTotalInfo::FromJson(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(RecordJson, RoundTripsAManifest) {
  AssetTotalInfo total;
  total.allAssetBundles.push_back({"res/ui.abx", {{"a", "b"}, {"c", "d"}}, "h1", {"res/x", "res/y"}, 12, 1});
  total.allLuaAsset.push_back({"Lua/Main.lua", {}, "h2", {}, 7, 0});
  auto again = AssetTotalInfo::FromJson(total.ToJson());
  ASSERT_TRUE(again);
  // Compares the written texts, so any field that ToJson writes and FromJson loses or changes
  // shows as a difference. The second entry covers empty resources and depends.
  EXPECT_EQ(again->ToJson(), total.ToJson());
}

TEST(RecordJson, TextThatIsNoJsonObjectDoesNotParse) {
  // The last text has a stray x after its object, so it is refused whether or not a byte order
  // mark alone would be accepted. The one before it fails on its extra closing brace.
  for (const char* text : {"", "{", "[1,2]", "\"appinfo\"", "{\"a\":1}}", "\xEF\xBB\xBF{}x"}) {
    std::string error;
    EXPECT_FALSE(AppInfo::FromJson(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

// Each field of the source differs from its default, so a field copied by mistake cannot go
// unnoticed.
TEST(RecordJson, CopyFromTakesVersionHashLevelAndLanguageOnly) {
  AppInfo source;
  source.appVersion = "2.0";
  source.assetTotalHash = "h";
  source.curLevel = 4;
  source.curLanguage = LanguageType::En;
  source.updateNotice = "notice";
  source.isReleaseOk = true;
  source.assetFileSize = 1;
  AppInfo target;
  target.updateNotice = "kept";
  target.CopyFrom(source);
  EXPECT_EQ(target.appVersion, "2.0");
  EXPECT_EQ(target.assetTotalHash, "h");
  EXPECT_EQ(target.curLevel, 4);
  EXPECT_EQ(target.curLanguage, LanguageType::En);
  EXPECT_EQ(target.updateNotice, "kept");
  EXPECT_FALSE(target.isReleaseOk);
  // The source said 1; the default shows that the size was not taken over.
  EXPECT_EQ(target.assetFileSize, 2097152);
}

// ---- Local state ---------------------------------------------------------------

std::string Record(const std::string& version, bool releaseOk, int language = 1) {
  // Fields not passed in keep their defaults, so two calls with the same arguments give identical
  // text and tests can compare whole files with it.
  AppInfo info;
  info.appVersion = version;
  info.isReleaseOk = releaseOk;
  // The number goes in as it would stand in the JSON; the tests below use 1 for Zh_cn and 2 for
  // En.
  info.curLanguage = static_cast<LanguageType>(language);
  return info.ToJson();
}

// Puts a version record into the package or reads the one in the update directory; the directories
// and the captured log come from ResourceTest.
class VersionStateTest : public tarn_test::ResourceTest {
 protected:
  void PackageWith(const std::string& appinfo) { WritePackage({{"assets/pkg/appinfo.json", appinfo}}); }
  std::string UpdateRecord() const { return ReadText(UpdateDir() + "/appinfo.json"); }
  std::vector<fs::path> DiscardedDirs() const {
    std::vector<fs::path> out;
    // Goes by the length of the name alone, 42 characters, so any other entry of that length
    // directly under this folder would be counted as well.
    for (const auto& e : fs::directory_iterator(Device("files/QZ")))
      if (e.path().filename().string().size() == 6 + 36) out.push_back(e.path());
    return out;
  }
};

struct CleanupCase {
  const char* name;
  std::optional<std::string> updateRecord;  // nothing: the update directory has no appinfo.json
  bool kept;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CleanupCase. A failure then shows the case name.
void PrintTo(const CleanupCase& c, std::ostream* os) { *os << c.name; }

class CleanupTest : public VersionStateTest, public ::testing::WithParamInterface<CleanupCase> {};

// The update directory survives only if its record has the packaged version and is marked as
// released. Otherwise its content goes and the packaged record takes its place.
TEST_P(CleanupTest, KeepsOnlyTheUpdateDirectoryOfThisBuild) {
  const auto& c = GetParam();
  const std::string packaged = Record("3.1", false);
  PackageWith(packaged);
  // Stands for downloaded content; whether it is still there afterwards tells if the directory was
  // kept.
  WriteText(UpdateDir() + "/res/old.abx", "old");
  if (c.updateRecord) WriteText(UpdateDir() + "/appinfo.json", *c.updateRecord);

  ResourceLoad::CheckUnusedUpdate();

  if (c.kept) {
    EXPECT_EQ(ReadText(UpdateDir() + "/res/old.abx"), "old");
    EXPECT_EQ(UpdateRecord(), *c.updateRecord);
    EXPECT_FALSE(log_.Contains("删除更新目录"));
    EXPECT_TRUE(DiscardedDirs().empty());
  } else {
    EXPECT_TRUE(log_.Contains("删除更新目录"));
    std::vector<fs::path> children;
    for (const auto& e : fs::directory_iterator(UpdateDir())) children.push_back(e.path().filename());
    // Exactly one entry may remain: the old bundle is gone, and the packaged record has already
    // been put in place.
    EXPECT_EQ(children, std::vector<fs::path>{"appinfo.json"});
    EXPECT_EQ(UpdateRecord(), packaged);
    auto discarded = DiscardedDirs();
    // The discarded directory is still there under its temporary name, but emptied, and the log
    // gives its path.
    ASSERT_EQ(discarded.size(), 1u);
    EXPECT_TRUE(fs::is_empty(discarded[0]));
    EXPECT_TRUE(log_.Contains("tempDir " + discarded[0].string()));
  }
}

// Version 3.1 is the packaged one. The corrupt record begins with that same version but breaks off
// inside a later key, so it must count as no record and not be believed for its readable part. The
// lambda names the cases, and GoogleTest wants those names unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(
    Start, CleanupTest,
    ::testing::Values(CleanupCase{"SameBuildReleased", Record("3.1", true), true},
                      CleanupCase{"SameBuildNotReleased", Record("3.1", false), false},
                      CleanupCase{"OtherBuild", Record("3.0", true), false},
                      CleanupCase{"NoRecord", std::nullopt, false},
                      CleanupCase{"CorruptRecord", std::string("{\"appVersion\":\"3.1\",\"isRel"), false}),
    [](const auto& info) { return std::string(info.param.name); });

// With no packaged version to compare against, even an old, unreleased record is left alone;
// deleting here would leave the update directory with nothing to put in its place.
TEST_F(VersionStateTest, CleanupWithoutPackagedRecordChangesNothing) {
  WritePackage({{"assets/pkg/other", "x"}});
  WriteText(UpdateDir() + "/appinfo.json", Record("0.1", false));
  ResourceLoad::CheckUnusedUpdate();
  EXPECT_EQ(UpdateRecord(), Record("0.1", false));
  EXPECT_FALSE(log_.Contains("删除更新目录"));
}

TEST_F(VersionStateTest, CorruptPackagedRecordIsLoggedAndTreatedAsAbsent) {
  PackageWith("not json");
  WriteText(UpdateDir() + "/appinfo.json", Record("0.1", false));
  ResourceLoad::CheckUnusedUpdate();
  EXPECT_EQ(UpdateRecord(), Record("0.1", false));
  // The error type and the full path must occur on the same line, which a plain search of the
  // whole log would not prove.
  bool named = false;
  for (const auto& line : log_.lines())
    named |= line.type == engine::LogType::Error && line.text.find(StreamingAssets() + "/pkg/appinfo.json") != std::string::npos;
  EXPECT_TRUE(named);
}

// Asset bundles are switched on before InitResourceLoad, as in the other tests that call it. The
// language then comes from the packaged record, 2 for En, and not from the default 1.
TEST_F(VersionStateTest, FirstStartInstallsRootsAndLanguage) {
  PackageWith(Record("3.1", false, 2));
  ResourceLoad::SetEnableAssetBundle(true);
  ResourceLoad::InitResourceLoad();
  // The packaged record is carried over to the update directory unchanged.
  EXPECT_EQ(UpdateRecord(), Record("3.1", false, 2));
  // The two roots are the update directory and the package, in the order in which the log line
  // names them.
  EXPECT_EQ(TarnCore::FileUtils::Instance().SearchPathArray().size(), 2u);
  EXPECT_EQ(ResourceLoad::CurLang(), LanguageType::En);
  EXPECT_EQ(ResourceLoad::GetLanguageMark(), "en");
  // The list is reached through a static pointer and holds just this one template after a first
  // start, in lower case.
  EXPECT_EQ(*AssetBundleManager::fullPaths, std::vector<std::string>{"assets/runresource/assetbundle/?"});
  EXPECT_TRUE(log_.Contains("resource roots " + UpdateDir() + ", " + StreamingAssets() + "/pkg; language \"en\""));
}

// The basic flag goes with levels 0 and 1; level 2 and the fallback 10 are outside it.
struct LevelCase {
  std::optional<std::string> record;
  int level;
  bool basic;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.record.value_or("(no record)"); }

class LevelTest : public VersionStateTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelTest, LevelComesFromTheRecordOrIsTenWithoutOne) {
  // An empty package makes sure that no record can come from there when the update directory has
  // none.
  WritePackage({});
  if (GetParam().record) WriteText(UpdateDir() + "/appinfo.json", *GetParam().record);
  ResourceLoad::SetEnableAssetBundle(true);
  ResourceLoad::InitSearchPaths();
  EXPECT_EQ(ResourceLoad::GetResourceLevel(), GetParam().level);
  EXPECT_EQ(ResourceLoad::CheckIsInBasicLevel(), GetParam().basic);
}

// An empty object is still a record and gives the default level 0, whereas a broken one counts as
// none and gives 10. The two cases therefore also differ in the basic flag.
INSTANTIATE_TEST_SUITE_P(Records, LevelTest,
                         ::testing::Values(LevelCase{std::nullopt, 10, false}, LevelCase{"{}", 0, true},
                                           LevelCase{R"({"curLevel":1})", 1, true},
                                           LevelCase{R"({"curLevel":2})", 2, false},
                                           LevelCase{"{broken", 10, false}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(VersionStateTest, LanguageIsSavedOnlyWhenItChanges) {
  PackageWith(Record("3.1", false, 1));
  ResourceLoad::SetEnableAssetBundle(true);
  ResourceLoad::InitResourceLoad();
  EXPECT_EQ(ResourceLoad::GetLanguageMark(), "zh_cn");
  // With the file gone, any save would create it again, so its absence after the next call proves
  // that nothing was written.
  fs::remove(UpdateDir() + "/appinfo.json");

  ResourceLoad::SetCurLang(LanguageType::Zh_cn);  // already stored: nothing written
  EXPECT_FALSE(fs::exists(UpdateDir() + "/appinfo.json"));

  // None is a real change and is saved, though its mark is empty. The record is written anew from
  // memory, since the file was removed above.
  ResourceLoad::SetCurLang(LanguageType::None);
  EXPECT_EQ(ResourceLoad::GetLanguageMark(), "");
  EXPECT_EQ(ResourceLoad::CurLang(), LanguageType::None);
  EXPECT_EQ(AppInfo::FromJson(UpdateRecord())->curLanguage, LanguageType::None);

  // A number with no language behind it gives an empty mark instead of an error, and a valid
  // language can still be set afterwards.
  ResourceLoad::SetCurLang(static_cast<LanguageType>(7));
  EXPECT_EQ(ResourceLoad::GetLanguageMark(), "");
  ResourceLoad::SetCurLang(LanguageType::En);
  EXPECT_EQ(ResourceLoad::GetLanguageMark(), "en");
  EXPECT_EQ(AppInfo::FromJson(UpdateRecord())->curLanguage, LanguageType::En);
}

TEST_F(VersionStateTest, RaisedLevelIsSaved) {
  PackageWith(Record("3.1", false));
  ResourceLoad::SetEnableAssetBundle(true);
  ResourceLoad::InitResourceLoad();
  EXPECT_TRUE(ResourceLoad::UpdateResourceLevel(5));
  EXPECT_EQ(AppInfo::FromJson(UpdateRecord())->curLevel, 5);
  // Drops the record held in memory, so the 5 read next must come from the saved file.
  ResourceLoad::ClearLocalAppInfo();
  EXPECT_EQ(ResourceLoad::GetResourceLevel(), 5);
}

TEST_F(VersionStateTest, FailedSaveDropsTheChangedRecord) {
  // Level 4 differs from the default 0 and from the 7 tried later, so each check below shows which
  // record answered.
  AppInfo packaged;
  packaged.curLevel = 4;
  PackageWith(packaged.ToJson());
  ResourceLoad::SetEnableAssetBundle(true);
  ResourceLoad::InitSearchPaths();
  // Kept for the comparison further down, which shows whether a failed save leaves the same record
  // in use.
  auto cached = ResourceLoad::GetLocalAppInfo();
  EXPECT_EQ(cached->curLevel, 4);
  // A folder where the record should go: the final rename cannot replace it.
  WriteText(UpdateDir() + "/appinfo.json/blocker", "x");

  EXPECT_FALSE(ResourceLoad::UpdateResourceLevel(7));
  EXPECT_TRUE(log_.Contains("save config error "));
  auto reread = ResourceLoad::GetLocalAppInfo();
  // The record changed to 7 must not stay in memory when it could not be saved. The next call
  // reads again and finds level 4 in the package, because the update directory has only a folder
  // by that name.
  EXPECT_NE(reread, cached);
  EXPECT_EQ(reread->curLevel, 4);
  EXPECT_EQ(ReadText(UpdateDir() + "/appinfo.json/blocker"), "x");
  for (const auto& e : fs::directory_iterator(UpdateDir()))
    EXPECT_EQ(e.path().filename(), "appinfo.json") << "temporary file left behind";
}

TEST_F(VersionStateTest, ManifestIsAFreshParseOrEmpty) {
  WritePackage({});
  ResourceLoad::SetEnableAssetBundle(true);
  ResourceLoad::InitSearchPaths();
  // With no manifest in either root the result is an empty one, not an error.
  EXPECT_TRUE(AssetBundleManager::GetLocalAssetInfo().allAssetBundles.empty());

  AssetTotalInfo total;
  total.allAssetBundles.push_back({"res/a.abx", {}, "h", {}, 1, 0});
  WriteText(UpdateDir() + "/assetinfo.json", total.ToJson());
  auto first = AssetBundleManager::GetLocalAssetInfo();
  ASSERT_EQ(first.allAssetBundles.size(), 1u);
  // The caller owns what it gets: clearing this copy must not change what the next call returns.
  first.allAssetBundles.clear();
  EXPECT_EQ(AssetBundleManager::GetLocalAssetInfo().allAssetBundles.size(), 1u);

  // The broken file replaces a good one that was already read, so an empty result also shows that
  // the earlier content is not served again.
  WriteText(UpdateDir() + "/assetinfo.json", "{\"allAssetBundles\":[");
  EXPECT_TRUE(AssetBundleManager::GetLocalAssetInfo().allAssetBundles.empty());
  EXPECT_TRUE(log_.Contains(UpdateDir() + "/assetinfo.json is not valid JSON"));
}

TEST_F(VersionStateTest, NameTemplatesAreLowerCaseAndUnique) {
  EXPECT_TRUE(AssetBundleManager::AddFullPath("Assets/X/?", false));
  // The name differs from the first only in case and is refused, although the flag asks for the
  // front.
  EXPECT_FALSE(AssetBundleManager::AddFullPath("assets/x/?", true));
  EXPECT_TRUE(AssetBundleManager::AddFullPath("First/?", true));
  // True puts a template at the front and false does not, so the one added last comes first.
  EXPECT_EQ(*AssetBundleManager::fullPaths, (std::vector<std::string>{"first/?", "assets/x/?"}));
}

}  // namespace
