// The install an update keeps: restored exactly, across an interrupted
// restore, and never overwritten by a newer release's bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <unistd.h>
#include <sys/stat.h>

#include "ResourceTestSupport.h"
#include "hotupdate/KeptInstall.h"
#include "hotupdate/LaunchRecord.h"
#include "resources/AppInfo.h"
#include "resources/PendingFile.h"
#include "resources/ResourceLoad.h"

namespace hotupdate_test {
namespace {

namespace fs = std::filesystem;
using TarnCore::KeptInstall;

// Each test starts from a small good install of two files and two records, then usually calls
// Keep, overwrites the install with InstallBad and checks what a restore leaves. The state lives
// on disk under UpdateDir(), apart from the cached local record of ResourceLoad, which has to be
// cleared when appinfo.json is changed directly.
class KeptInstallTest : public tarn_test::ResourceTest {
 protected:
  KeptInstallTest() {
    fs::create_directories(UpdateDir());
    TarnCore::AppInfo info;
    info.assetTotalHash = "good";
    info.curLevel = 1;
    tarn_test::WriteText(UpdateDir() + "/appinfo.json", info.ToJson());
    tarn_test::WriteText(UpdateDir() + "/assetinfo.json", "{\"manifest\":\"good\"}");
    tarn_test::WriteText(UpdateDir() + "/res/a.abx", "good a");
    tarn_test::WriteText(UpdateDir() + "/Lua/Main.lua", "good main");
    TarnCore::ResourceLoad::InitSearchPaths();
    // An earlier read may have cached a record, so it is dropped here and the next
    // GetLocalAppInfo() reads the appinfo.json just written.
    TarnCore::ResourceLoad::ClearLocalAppInfo();
  }

  // Maps relative path to bytes for regular files, the kept folder included. A snapshot taken
  // before Keep therefore equals a later one only if that folder's files are gone too. Empty
  // directories don't show up in the comparison.
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(UpdateDir()))
      if (e.is_regular_file())
        files[fs::relative(e.path(), UpdateDir()).generic_string()] = tarn_test::ReadText(e.path().string());
    return files;
  }

  // What a download does to a file: new bytes renamed over the name.
  void Replace(const std::string& name, const std::string& bytes) {
    // The rename matters: it gives the name a new inode, so a hard link made by Keep still holds
    // the old bytes. Writing into the existing file would change the kept one as well.
    TarnCore::PendingFile file(UpdateDir() + "/" + name);
    file.Write(bytes.data(), bytes.size());
    ASSERT_TRUE(file.Commit(false));
  }

  // The bad release: two files replaced, one added, the records rewritten.
  void InstallBad() {
    Replace("res/a.abx", "bad a");
    Replace("Lua/Main.lua", "bad main");
    Replace("res/new.abx", "bad new");
    Replace("assetinfo.json", "{\"manifest\":\"bad\"}");
    // The good install has no journal, so a full restore has to remove this file rather than put
    // one back.
    Replace("assetinfo.journal", "{}\n");
    Replace("appinfo.json", "{\"assetTotalHash\":\"bad\"}");
  }
};

TEST_F(KeptInstallTest, ARestoreBringsBackExactlyWhatWasInstalledWithoutCopyingAByte) {
  const auto good = Tree();
  // res/new.abx isn't on the device yet, so Keep lists it as added, meaning a restore deletes it.
  // The other two exist and are linked.
  KeptInstall::Keep(UpdateDir(), {"res/a.abx", "Lua/Main.lua", "res/new.abx"});
  ASSERT_TRUE(KeptInstall::Exists(UpdateDir()));
  auto description = KeptInstall::Read(UpdateDir());
  ASSERT_TRUE(description);
  struct stat kept {}, installed {};
  // Both stats must come before InstallBad(), which puts a new inode under the installed name.
  ASSERT_EQ(::stat((UpdateDir() + "/" + KeptInstall::FileOf(*description, "res/a.abx")).c_str(), &kept), 0);
  ASSERT_EQ(::stat((UpdateDir() + "/res/a.abx").c_str(), &installed), 0);
  EXPECT_EQ(kept.st_ino, installed.st_ino) << "a second name, not a copy";
  EXPECT_EQ(description->goodTotal, "good");
  EXPECT_EQ(description->kept, (std::vector<std::string>{"res/a.abx", "Lua/Main.lua"}));
  EXPECT_EQ(description->added, (std::vector<std::string>{"res/new.abx"}));
  // "good a" is 6 bytes and "good main" is 9, which makes 15; the two records are not counted.
  EXPECT_EQ(KeptInstall::KeptBytes(UpdateDir()), 15);

  InstallBad();
  KeptInstall::Restore(UpdateDir());
  EXPECT_EQ(Tree(), good) << "files, manifest, no journal, record; the kept folder gone";
  EXPECT_FALSE(fs::exists(UpdateDir() + "/kept"));
  EXPECT_EQ(TarnCore::ResourceLoad::GetLocalAppInfo()->assetTotalHash, "good") << "the cached record was dropped";
}

TEST_F(KeptInstallTest, ARestoreCutShortIsFinishedByTheNextStart) {
  const auto good = Tree();
  KeptInstall::Keep(UpdateDir(), {"res/a.abx", "res/new.abx"});
  InstallBad();
  // The added name cannot be removed: the restore stops there.
  fs::remove(UpdateDir() + "/res/new.abx");
  // A directory with a file in it takes the name of the added file, so removing that name as a
  // plain file fails.
  tarn_test::WriteText(UpdateDir() + "/res/new.abx/in-the-way", "x");
  EXPECT_THROW(KeptInstall::Restore(UpdateDir()), std::runtime_error);
  EXPECT_EQ(tarn_test::ReadText(UpdateDir() + "/res/a.abx"), "good a") << "put back before the stop";
  EXPECT_NE(tarn_test::ReadText(UpdateDir() + "/appinfo.json").find("bad"), std::string::npos)
      << "the record comes back last";
  fs::remove_all(UpdateDir() + "/res/new.abx");
  // Replace() above rewrote Main.lua too; it was not kept, so it stays.
  auto expected = good;
  // The rest of the good snapshot still holds, manifest and missing journal included: Keep looks
  // after the records without being given their names.
  expected["Lua/Main.lua"] = "bad main";
  EXPECT_TRUE(KeptInstall::Resume(UpdateDir()));
  EXPECT_EQ(Tree(), expected);
  EXPECT_FALSE(KeptInstall::Resume(UpdateDir())) << "nothing left to finish";
}

TEST_F(KeptInstallTest, ARollBackCutShortIsTheRollbackOfTheStartThatFinishesIt) {
  KeptInstall::Keep(UpdateDir(), {"res/a.abx", "res/new.abx"});
  InstallBad();
  tarn_test::WriteText(UpdateDir() + "/res/new.abx.dir/x", "x");
  fs::remove(UpdateDir() + "/res/new.abx");
  fs::rename(UpdateDir() + "/res/new.abx.dir", UpdateDir() + "/res/new.abx");
  // InstallBad() wrote appinfo.json behind the cache, so the cached record is dropped to let the
  // next read see the total "bad".
  TarnCore::ResourceLoad::ClearLocalAppInfo();
  EXPECT_THROW(TarnCore::RollBack(UpdateDir(), "Main raised"), std::runtime_error);
  auto record = TarnCore::LaunchRecord::Load(UpdateDir());
  EXPECT_TRUE(record.IsBad("bad")) << "known bad before anything was restored";
  // The failed roll back has already marked the total as bad, but RunRollback() reports a rollback
  // only once the restore is complete.
  EXPECT_TRUE(TarnCore::RunRollback().reason.empty()) << "not done";
  fs::remove_all(UpdateDir() + "/res/new.abx");
  // No reason is passed this time, yet the one given to the interrupted RollBack is what gets
  // reported below.
  ASSERT_TRUE(TarnCore::ResumeRollBack(UpdateDir()));
  EXPECT_EQ(TarnCore::RunRollback().reason, "Main raised");
  EXPECT_EQ(TarnCore::RunRollback().from, "bad");
  EXPECT_EQ(TarnCore::RunRollback().to, "good");
  EXPECT_EQ(tarn_test::ReadText(UpdateDir() + "/res/a.abx"), "good a");
  EXPECT_FALSE(fs::exists(UpdateDir() + "/kept"));
}

TEST_F(KeptInstallTest, ASecondUpdateBeforeALaunchKeepsNoNewerBytes) {
  KeptInstall::Keep(UpdateDir(), {"res/a.abx", "res/new.abx"});
  InstallBad();
  // A retried download, or another release, before any launch.
  KeptInstall::Keep(UpdateDir(), {"res/a.abx", "res/new.abx", "Lua/Main.lua"});
  // By the second Keep, res/a.abx holds bad bytes and res/new.abx exists. Both stay as first
  // described, and so does the good total; only Lua/Main.lua, not named before, is newly kept.
  auto description = KeptInstall::Read(UpdateDir());
  ASSERT_TRUE(description);
  EXPECT_EQ(description->goodTotal, "good");
  EXPECT_EQ(description->kept, (std::vector<std::string>{"res/a.abx", "Lua/Main.lua"}));
  EXPECT_EQ(description->added, (std::vector<std::string>{"res/new.abx"}));
  KeptInstall::Restore(UpdateDir());
  EXPECT_EQ(tarn_test::ReadText(UpdateDir() + "/res/a.abx"), "good a");
  EXPECT_EQ(tarn_test::ReadText(UpdateDir() + "/Lua/Main.lua"), "bad main") << "kept as it was at the second keep";
  EXPECT_FALSE(fs::exists(UpdateDir() + "/res/new.abx"));
}

TEST_F(KeptInstallTest, LeftoversOfACutShortKeepAreClearedAndADropFreesEverything) {
  tarn_test::WriteText(UpdateDir() + "/kept/files/res/a.abx", "half a keep");
  EXPECT_FALSE(KeptInstall::Exists(UpdateDir())) << "links without the description are no install";
  // False because no restore was finished, though the call still deletes the leftover folder.
  EXPECT_FALSE(KeptInstall::Resume(UpdateDir()));
  EXPECT_FALSE(fs::exists(UpdateDir() + "/kept"));
  KeptInstall::Keep(UpdateDir(), {"res/a.abx"});
  KeptInstall::Drop(UpdateDir());
  EXPECT_FALSE(fs::exists(UpdateDir() + "/kept"));
  EXPECT_EQ(KeptInstall::KeptBytes(UpdateDir()), 0);
  // Dropping removes the second names only; the installed name still refers to the same bytes.
  EXPECT_EQ(tarn_test::ReadText(UpdateDir() + "/res/a.abx"), "good a");
}

TEST_F(KeptInstallTest, AnUpdateOfManyFilesIsKeptOnSeveralThreadsAndRestoredWhole) {
  std::vector<std::string> names;
  for (int i = 0; i < 600; ++i) {
    names.push_back("res/many/" + std::to_string(i) + ".abx");
    // Multiples of 3 are left unwritten: 200 of the 600 names become added and 400 kept. Name 0 is
    // one of them, so the kept list begins with 1 and 2.
    if (i % 3 != 0) tarn_test::WriteText(UpdateDir() + "/" + names.back(), "good " + std::to_string(i));
  }
  const auto good = Tree();
  KeptInstall::Keep(UpdateDir(), names);
  auto description = KeptInstall::Read(UpdateDir());
  ASSERT_TRUE(description);
  EXPECT_EQ(description->kept.size(), 400u);
  EXPECT_EQ(description->added.size(), 200u);
  ASSERT_GE(description->kept.size(), 2u);
  EXPECT_EQ(description->kept[0], "res/many/1.abx") << "listed in the order asked";
  EXPECT_EQ(description->kept[1], "res/many/2.abx");
  std::set<int> folders;
  for (const auto& name : description->kept) folders.insert(KeptInstall::FolderOf(*description, name));
  // The kept links must be spread over more than one folder, so a file's place has to be looked up
  // through the description.
  EXPECT_GT(folders.size(), 1u);
  for (const auto& name : names) Replace(name, "bad");
  KeptInstall::Restore(UpdateDir());
  EXPECT_EQ(Tree(), good);
}

TEST_F(KeptInstallTest, AnInstallKeptInOneFolderByAnEarlierVersionIsRestored) {
  const auto good = Tree();
  ASSERT_TRUE(fs::create_directories(UpdateDir() + "/kept/files/res"));
  // Hard links, as Keep makes them, so the Replace calls below leave the kept bytes alone.
  ASSERT_EQ(::link((UpdateDir() + "/res/a.abx").c_str(), (UpdateDir() + "/kept/files/res/a.abx").c_str()), 0);
  ASSERT_EQ(::link((UpdateDir() + "/appinfo.json").c_str(), (UpdateDir() + "/kept/appinfo.json").c_str()), 0);
  ASSERT_EQ(::link((UpdateDir() + "/assetinfo.json").c_str(), (UpdateDir() + "/kept/assetinfo.json").c_str()), 0);
  // This description names no folders, and FileOf then has to resolve to the single kept/files
  // folder.
  tarn_test::WriteText(UpdateDir() + "/kept/install.json",
                       R"({"good":"good","kept":["res/a.abx"],"added":["res/new.abx"],"absent":["assetinfo.journal"]})");
  auto description = KeptInstall::Read(UpdateDir());
  ASSERT_TRUE(description);
  EXPECT_EQ(KeptInstall::FileOf(*description, "res/a.abx"), "kept/files/res/a.abx");
  Replace("res/a.abx", "bad a");
  Replace("res/new.abx", "bad new");
  Replace("appinfo.json", "{\"assetTotalHash\":\"bad\"}");
  KeptInstall::Restore(UpdateDir());
  EXPECT_EQ(Tree(), good);
}

TEST_F(KeptInstallTest, TheLaunchRecordRemembersBadTotalsAndReadsHostileTextAsEmpty) {
  TarnCore::LaunchRecord record;
  // More totals than kMaxBad are added, so the list is cut: t39, the newest, survives and t0 does
  // not.
  for (int i = 0; i < 40; ++i) record.AddBad("t" + std::to_string(i));
  record.pending = 2;
  record.Save(UpdateDir());
  auto read = TarnCore::LaunchRecord::Load(UpdateDir());
  EXPECT_EQ(read.pending, 2);
  ASSERT_EQ(read.bad.size(), TarnCore::LaunchRecord::kMaxBad);
  EXPECT_TRUE(read.IsBad("t39"));
  EXPECT_FALSE(read.IsBad("t0")) << "the oldest go first";
  // An install without a total hash must not match the list of bad ones.
  EXPECT_FALSE(read.IsBad(""));
  // Unclosed nesting, valid JSON with members of the wrong type, and text that isn't JSON: each
  // loads as an empty record instead of throwing.
  for (const char* text : {"[[[[", "{\"pending\":\"x\",\"bad\":7}", "not json"}) {
    tarn_test::WriteText(UpdateDir() + "/launch.json", text);
    auto hostile = TarnCore::LaunchRecord::Load(UpdateDir());
    EXPECT_EQ(hostile.pending, 0) << text;
    EXPECT_TRUE(hostile.bad.empty()) << text;
  }
  // The loop left a launch.json behind, so this save has to delete a file, not just skip writing
  // one.
  TarnCore::LaunchRecord().Save(UpdateDir());
  EXPECT_FALSE(fs::exists(UpdateDir() + "/launch.json")) << "an empty record leaves no file";
  EXPECT_FALSE(TarnCore::RollBack(UpdateDir(), "why").has_value()) << "nothing kept, nothing to do";
}

}  // namespace
}  // namespace hotupdate_test
