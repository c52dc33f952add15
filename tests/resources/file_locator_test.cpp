// The file locator and the archive readers on a device whose package and
// expansion file are real zip archives.
#include <filesystem>
#include <iostream>

#include <gtest/gtest.h>

#include "AddressSpaceLimit.h"
#include "ResourceTestSupport.h"
#include "engine/Application.h"
#include "resources/ApkReader.h"
#include "resources/FileUtils.h"
#include "resources/ObbReader.h"
#include "resources/ResourceLoad.h"

namespace {

namespace fs = std::filesystem;
using TarnCore::ApkReader;
using TarnCore::FileUtils;
using TarnCore::ResourceLoad;
using tarn_test::ReadText;
using tarn_test::WriteText;

// Looks resource names up across the update directory, the expansion file and the package, and
// copies entries out of the archives, all on a temporary device. A lookup test writes its
// archives, calls InstallRoots, and then asks FileUtils by name; the archive readers can also be
// asked directly. Found paths are cached, so a file written after a lookup may stay unseen until
// the cache is purged. Refused copies are checked through the log as well as the disk. Text gives
// missing data a marker of its own, which keeps it apart from an empty file.
std::string Text(const std::optional<TarnCore::Bytes>& data) {
  return data ? std::string(data->begin(), data->end()) : "<none>";
}

class FileLocatorTest : public tarn_test::ResourceTest {
 protected:
  // Call it once the archives are written: the tests expect main.obb among the roots only when it
  // was there beforehand. The switch comes first because it is what makes the package a search
  // root.
  void InstallRoots() {
    ResourceLoad::SetEnableAssetBundle(true);
    ResourceLoad::InitSearchPaths();
  }
  FileUtils& files() { return FileUtils::Instance(); }
};

// The package holds the name in every case, so only the other two roots vary; expected is the
// content written into the winning root.
struct SearchOrderCase {
  bool inUpdate, inObb;
  std::string expected;
};

// Found by gtest through the argument's namespace, so a failing case is named by its roots and not
// dumped as raw bytes.
void PrintTo(const SearchOrderCase& c, std::ostream* os) {
  *os << "update " << c.inUpdate << ", expansion " << c.inObb;
}

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SearchOrderTest : public FileLocatorTest, public ::testing::WithParamInterface<SearchOrderCase> {};

TEST_P(SearchOrderTest, FirstRootHoldingTheNameWins) {
  const auto& c = GetParam();
  // In the package the file sits under assets/pkg/, in the expansion file at the top level, yet
  // both answer to the same bare name.
  WritePackage({{"assets/pkg/assetinfo.json", "package"}});
  if (c.inObb) WriteObb({{"assetinfo.json", "expansion"}});
  if (c.inUpdate) WriteText(UpdateDir() + "/assetinfo.json", "update");
  InstallRoots();
  // Depends only on the expansion file being there, even when the update directory wins the
  // lookup.
  EXPECT_EQ(files().IsUseObb, c.inObb);
  EXPECT_EQ(Text(files().GetDataFromFile("assetinfo.json")), c.expected);
  // The archive and entry the same lookup reads, when it reads one.
  const auto packaged = files().PackagedEntryFor("assetinfo.json");
  // A file in the update directory is a plain file, so there is no archive entry to report.
  if (c.expected == "update") {
    EXPECT_FALSE(packaged.has_value());
  } else {
    ASSERT_TRUE(packaged.has_value());
    EXPECT_EQ(packaged->archivePath, Device(c.inObb ? "main.obb" : "base.apk"));
    EXPECT_EQ(packaged->entryName, c.inObb ? "assetinfo.json" : "assets/pkg/assetinfo.json");
  }
}

// Asked of files an update is about to replace: a file that has since
// arrived in the update directory is seen at once, and a name no root
// holds is in no archive.
TEST_F(FileLocatorTest, ThePackagedEntryOfANameIsLookedUpAfresh) {
  WritePackage({{"assets/pkg/res/a.abx", "packaged"}});
  InstallRoots();
  ASSERT_TRUE(files().PackagedEntryFor("res/a.abx").has_value());
  // This lookup puts the package path in the cache, so the check after the write shows that
  // PackagedEntryFor does not answer from it.
  EXPECT_EQ(files().FullPathForFilename("res/a.abx"), StreamingAssets() + "/pkg/res/a.abx");
  WriteText(UpdateDir() + "/res/a.abx", "updated");
  EXPECT_FALSE(files().PackagedEntryFor("res/a.abx").has_value());
  // The update file exists by now, so the backslash form of its name must not lead back to the
  // package either.
  for (const char* name : {"res/absent.abx", "", "/res/a.abx", "res\\a.abx"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(files().PackagedEntryFor(name).has_value());
  }
}

// Indexes start at 0, so Case1 is the one with no update file and an expansion file.
INSTANTIATE_TEST_SUITE_P(Roots, SearchOrderTest,
                         ::testing::Values(SearchOrderCase{true, true, "update"},
                                           SearchOrderCase{false, true, "expansion"},
                                           SearchOrderCase{true, false, "update"},
                                           SearchOrderCase{false, false, "package"}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(FileLocatorTest, RootsAreUpdateExpansionPackageInThatOrder) {
  WritePackage({{"assets/pkg/a", "a"}});
  WriteObb({{"a", "a"}});
  InstallRoots();
  const std::string obb = Device("main.obb");
  EXPECT_EQ(files().SearchPathArray(),
            (std::vector<std::string>{UpdateDir(), obb, StreamingAssets() + "/pkg"}));
  EXPECT_TRUE(log_.Contains("obbPath " + obb));
  // Both archives hold the name and the update directory does not, so the second root answers,
  // with the entry name joined to the archive's path.
  EXPECT_EQ(files().FullPathForFilename("a"), obb + "/a");
}

TEST_F(FileLocatorTest, ResolutionIsCachedUntilPurged) {
  WritePackage({{"assets/pkg/Lua/Main.lua", "packaged"}});
  InstallRoots();
  EXPECT_EQ(Text(files().GetDataFromFile("Lua\\Main.lua")), "packaged");
  // The update directory ranks before the package, so without the cache this file would win the
  // next read.
  WriteText(UpdateDir() + "/Lua/Main.lua", "downloaded");
  // The backslash form shares its cache entry with the slash form.
  EXPECT_EQ(Text(files().GetDataFromFile("Lua/Main.lua")), "packaged");
  EXPECT_EQ(files().FullPathForFilename("Lua\\Main.lua"), StreamingAssets() + "/pkg/Lua/Main.lua");
  files().PurgeCachedEntries();
  EXPECT_EQ(Text(files().GetDataFromFile("Lua\\Main.lua")), "downloaded");
  EXPECT_EQ(files().FullPathForFilename("Lua/Main.lua"), UpdateDir() + "/Lua/Main.lua");
}

TEST_F(FileLocatorTest, MissingNamesGiveNothingAndAreNotCached) {
  WritePackage({{"assets/pkg/a", "a"}});
  InstallRoots();
  EXPECT_EQ(files().FullPathForFilename("late.txt"), "");
  EXPECT_FALSE(files().GetDataFromFile("late.txt").has_value());
  EXPECT_EQ(files().FullPathForFilename(""), "");
  EXPECT_FALSE(files().IsFileExit("late.txt"));
  // No purge follows: had the failed lookups above been remembered, the file would stay unseen.
  WriteText(UpdateDir() + "/late.txt", "now");
  EXPECT_TRUE(files().IsFileExit("late.txt"));
}

TEST_F(FileLocatorTest, FullPackagePathsReadBeforeRootsExist) {
  WritePackage({{"assets/pkg/appinfo.json", "{}"}});
  // InstallRoots is not called in this test, so a bare name has nowhere to be looked up, while a
  // full package path needs no root.
  EXPECT_TRUE(files().SearchPathArray().empty());
  EXPECT_EQ(Text(files().GetDataFromFile(StreamingAssets() + "/pkg/appinfo.json")), "{}");
  EXPECT_FALSE(files().GetDataFromFile("appinfo.json").has_value());
}

TEST_F(FileLocatorTest, NoExpansionReaderWithoutExpansionFile) {
  WritePackage({{"assets/pkg/a", "a"}});
  InstallRoots();
  EXPECT_FALSE(files().IsUseObb);
  // Just the update directory and the package.
  EXPECT_EQ(files().SearchPathArray().size(), 2u);
  EXPECT_EQ(Text(files().GetDataFromFile("a")), "a");
  // No root holds this name, so none ends the search early before the log is checked for traces of
  // an expansion reader.
  EXPECT_EQ(files().FullPathForFilename("nowhere/b"), "");
  EXPECT_TRUE(log_.Contains("apkreader "));
  EXPECT_FALSE(log_.Contains("obbreader"));
  EXPECT_FALSE(log_.Contains("obbPath"));
}

TEST_F(FileLocatorTest, PackageEntryByBareNameOrFullPath) {
  WritePackage({{"assets/pkg/appinfo.json", "x"}, {"lib/native.so", "elf"}});
  ApkReader& apk = ApkReader::Instance();
  // A bare name is taken relative to assets/, the full form loses everything up to there, and
  // backslashes count as slashes; all three end at one entry name.
  for (const std::string& form : {std::string("pkg/appinfo.json"), StreamingAssets() + "/pkg/appinfo.json",
                                  std::string("pkg\\appinfo.json")}) {
    auto entry = apk.GetEntry(form);
    ASSERT_TRUE(entry) << form;
    EXPECT_EQ(entry->name, "assets/pkg/appinfo.json") << form;
    EXPECT_EQ(entry->size, 1u);
  }
  EXPECT_EQ(apk.IndexedCount(), 1u);  // only entries under assets/
  // Joined to assets/ and folded, this would name lib/native.so, which the archive does hold but
  // the index does not.
  EXPECT_FALSE(apk.Contains("../lib/native.so"));
  EXPECT_EQ(apk.AssetsPath(), Device("base.apk") + "/assets");
}

TEST_F(FileLocatorTest, PackagePathsOnADeviceFolderNamedAssets) {
  // The full package path now has /assets in it twice, in the folder and after base.apk!, so
  // cutting it at the first one would give a wrong entry name.
  const fs::path dir = fs::path(Device()).parent_path() / (fs::path(Device()).filename().string() + "-assets") / "assets";
  // Assigning alone would build the new engine while the old one still lived, so the old one goes
  // first.
  engine_.reset();
  engine_ = std::make_unique<engine::Engine>(engine::EngineOptions{dir});
  tarn_test::WriteZip((dir / "base.apk").string(), {{"assets/pkg/appinfo.json", "found"}});
  EXPECT_EQ(Text(FileUtils::Instance().GetDataFromFile(engine::Application::StreamingAssetsPath() +
                                                        "/pkg/appinfo.json")),
            "found");
  // The engine is dropped before the folder it runs on is removed, and the fixture gets a fresh
  // one to finish with.
  engine_.reset();
  fs::remove_all(dir.parent_path());
  engine_ = std::make_unique<engine::Engine>();
}

TEST_F(FileLocatorTest, ExpansionEntriesNeedTheExpansionPath) {
  WritePackage({});
  WriteObb({{"Lua/a.lua", "obb"}});
  InstallRoots();
  auto& obb = TarnCore::ObbReader::Instance();
  EXPECT_TRUE(obb.Contains(Device("main.obb") + "/Lua/a.lua"));
  // Unlike the package reader, this one does not take a bare entry name.
  EXPECT_FALSE(obb.Contains("Lua/a.lua"));
  EXPECT_EQ(Text(obb.ReadAll(Device("main.obb") + "\\Lua\\a.lua")), "obb");
  EXPECT_TRUE(log_.Contains("obbreader "));
}

TEST_F(FileLocatorTest, CopyDirectoryWalksTheFolderUntilItsEntriesEnd) {
  // The order matters. The walk starts at the folder entry and ends at data2/x.txt, the first name
  // not under assets/data/, so late.txt is not reached although it belongs to the folder.
  WritePackage({{"assets/data/", ""},
                {"assets/data/a.txt", "A"},
                {"assets/data/sub/", ""},
                {"assets/data/sub/b.txt", "B"},
                {"assets/data2/x.txt", "X"},
                {"assets/data/late.txt", "stored after the walk ended"}});
  ApkReader& apk = ApkReader::Instance();
  // A relative destination lands under files/, and the next call gives the same kind of place as a
  // full path. Entries keep their whole name below it, so a.txt ends up in
  // files/outA/assets/data/.
  EXPECT_TRUE(apk.CopyDirectory("data", "outA"));
  EXPECT_TRUE(apk.CopyDirectory("data/", Device("files/outB")));
  for (const std::string out : {"outA", "outB"}) {
    const std::string base = Device("files/" + out + "/assets/");
    EXPECT_EQ(ReadText(base + "data/a.txt"), "A") << out;
    EXPECT_EQ(ReadText(base + "data/sub/b.txt"), "B") << out;
    // The name begins with assets/data but not with assets/data/, so comparing without the slash
    // would copy it too.
    EXPECT_FALSE(fs::exists(base + "data2")) << out;
    EXPECT_FALSE(fs::exists(base + "data/late.txt")) << out;
  }
  EXPECT_FALSE(apk.CopyDirectory("", "outC"));
  EXPECT_FALSE(apk.CopyDirectory("data/a.txt", "outC"));  // not a folder entry
  EXPECT_FALSE(apk.CopyDirectory("nothing", "outC"));
  EXPECT_FALSE(fs::exists(Device("files/outC")));
}

TEST_F(FileLocatorTest, AnEntryClaimingMoreThanItHoldsFailsItsReadWithoutAllocatingTheClaim) {
  tarn_test::WriteZip(Device("base.apk"), {{"assets/pkg/boast.txt", "hello"}, {"assets/pkg/liar.txt", "hello"}});
  // 200 MiB is under the reader's limit of 268435456 bytes, so this claim passes the size check
  // and has to fail while reading; the next one, 4294967280, is stopped by the limit.
  tarn_test::ClaimEntrySize(Device("base.apk"), "assets/pkg/boast.txt", 200u << 20);
  tarn_test::ClaimEntrySize(Device("base.apk"), "assets/pkg/liar.txt", 0xFFFFFFF0u);
  // The child starts the test binary afresh instead of carrying on from a fork, which suits a
  // process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Runs in a child process, so the address space limit ends with it. Allocating the claimed 200
  // MiB would throw std::bad_alloc, which the handler for std::runtime_error does not catch, and
  // the test would fail.
  EXPECT_EXIT(
      {
        tarn_test::LimitAddressSpace(64u << 20);
        for (const char* name : {"pkg/boast.txt", "pkg/liar.txt"}) {
          try {
            ApkReader::Instance().ReadAll(name);
            // Reached only if the read returned, and exit code 1 then fails the expectation.
            std::_Exit(1);
          } catch (const std::runtime_error& e) {
            // EXPECT_EXIT matches its pattern against the child's stderr, where both messages must
            // stand in this order.
            std::cerr << e.what() << std::endl;
          }
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "cannot read archive entry assets/pkg/boast.txt: Zip archive inconsistent\n"
      "archive entry assets/pkg/liar.txt of .* is too large to read whole \\(4294967280 bytes, the limit is 268435456\\)");
}

TEST_F(FileLocatorTest, ACopyCutShortLeavesTheTargetAsItWasAndNoTemporaryFile) {
  std::string data(300000, ' ');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  // The last argument has the entry stored uncompressed, so its text can be found in the archive's
  // own bytes below.
  tarn_test::WriteZip(Device("base.apk"), {{"assets/big.bin", data}}, true);
  // One byte of the stored entry changed half-way: the read fails its
  // checksum at the end, after most of the copy was written.
  std::string apk = ReadText(Device("base.apk"));
  const size_t at = apk.find(data.substr(150000, 40));
  ASSERT_NE(at, std::string::npos);
  // The data holds only the letters a to z, so this is sure to change the byte, and the archive
  // keeps its length and offsets.
  apk[at] = '#';
  WriteText(Device("base.apk"), apk);
  WriteText(Device("files/big.bin"), "the copy of an earlier start");

  EXPECT_THROW(ApkReader::Instance().CopyFile("big.bin", "big.bin"), std::runtime_error);
  const std::string kept = ReadText(Device("files/big.bin"));
  // EXPECT_EQ would print the whole content on failure, up to 300000 bytes, so only the size is
  // shown.
  EXPECT_TRUE(kept == "the copy of an earlier start") << "the target holds " << kept.size() << " other bytes";
  std::vector<std::string> left;
  for (const auto& f : fs::directory_iterator(Device("files"))) left.push_back(f.path().filename().string());
  // Comparing the whole listing catches a leftover temporary file whatever its name.
  EXPECT_EQ(left, std::vector<std::string>{"big.bin"});
}

TEST_F(FileLocatorTest, CopiesRefuseNamesThatLeaveTheirDestination) {
  // From files/out/assets/evil the four steps up lead to the device folder itself, so the first
  // entry would land beside base.apk. The second climbs with backslashes.
  WritePackage({{"assets/evil/", ""},
                {"assets/evil/../../../../escaped.txt", "E"},
                {"assets/evil/..\\..\\back.txt", "E"},
                {"assets/evil/ok.txt", "ok"}});
  ApkReader& apk = ApkReader::Instance();
  // False tells that something was refused, but the walk goes on: ok.txt, stored after both bad
  // entries, is still copied.
  EXPECT_FALSE(apk.CopyDirectory("evil", "out"));
  EXPECT_EQ(ReadText(Device("files/out/assets/evil/ok.txt")), "ok");
  EXPECT_EQ(log_.Count("refused archive entry"), 2u);
  // Where the climbing entry would have landed, and every folder on the way.
  for (const std::string at : {"escaped.txt", "files/escaped.txt", "files/out/escaped.txt"})
    EXPECT_FALSE(fs::exists(Device(at))) << at;
  EXPECT_FALSE(fs::exists(fs::path(Device()).parent_path() / "escaped.txt"));

  EXPECT_FALSE(apk.CopyFile("evil/ok.txt", "../outside.txt"));
  // Begins with the files folder as text but folds to x.txt beside it, so a check of the prefix
  // alone would let it pass.
  EXPECT_FALSE(apk.CopyFile("evil/ok.txt", Device("files/../x.txt")));
  EXPECT_FALSE(fs::exists(Device("x.txt")));
  EXPECT_FALSE(fs::exists(Device("outside.txt")));
  EXPECT_TRUE(log_.Contains("refused destination ../outside.txt"));
  // A step up is allowed as long as the folded path, here files/ok.txt, stays inside.
  EXPECT_TRUE(apk.CopyFile("evil/ok.txt", "copied/../ok.txt"));
  EXPECT_EQ(ReadText(Device("files/ok.txt")), "ok");
  EXPECT_FALSE(apk.CopyFile("evil/", "dir.txt"));  // a folder entry is no file
}

// The paths are optional because a null path is a case of its own, apart from an empty string.
struct CopyRefusal {
  std::optional<std::string> src, dest;  // "<files>/" stands for the persistent data path
  std::string message;
};

void PrintTo(const CopyRefusal& c, std::ostream* os) {
  *os << c.src.value_or("(null)") << " -> " << c.dest.value_or("(null)");
}

class CopyRefusalTest : public FileLocatorTest, public ::testing::WithParamInterface<CopyRefusal> {};

TEST_P(CopyRefusalTest, LogsAndLeavesTheDestinationAlone) {
  // The parameters are built before any device exists, so the "<files>/" mark, 8 characters long,
  // is swapped for the real folder only here. A null path or one without the mark passes through
  // unchanged.
  auto expand = [&](std::optional<std::string> p) {
    if (p && p->rfind("<files>/", 0) == 0) p = Device("files/") + p->substr(8);
    return p;
  };
  WritePackage({{"assets/pkg/x", "packaged"}});
  // Gives the destination known content, so a copy that went ahead despite the message would show.
  WriteText(Device("files/dest.txt"), "before");
  FileUtils::Copy(expand(GetParam().src), expand(GetParam().dest));
  EXPECT_TRUE(log_.Contains(GetParam().message));
  EXPECT_EQ(ReadText(Device("files/dest.txt")), "before");
}

// A bare dest.txt means files/dest.txt, the file the test has filled, so rows one and four aim at
// an existing target.
INSTANTIATE_TEST_SUITE_P(
    Copy, CopyRefusalTest,
    ::testing::Values(
        CopyRefusal{std::nullopt, "dest.txt", "Source path or destination path can not null when copy"},
        CopyRefusal{"pkg/x", std::nullopt, "Source path or destination path can not null when copy"},
        CopyRefusal{"<files>/dest.txt", "<files>/dest.txt", "Source path and destination path can not same when copy : "},
        CopyRefusal{"<files>/missing.txt", "dest.txt", "Source file not exists persistentDataPath : "},
        CopyRefusal{"pkg/x", "../dest.txt", "refused destination ../dest.txt"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(FileLocatorTest, CopyTakesPackageAndPersistentSources) {
  WritePackage({{"assets/pkg/x", std::string(20000, 'p')}});
  // A relative source is read from the package, whereas a relative destination lies under files/.
  FileUtils::Copy("pkg/x", "one.txt");
  EXPECT_EQ(ReadText(Device("files/one.txt")), std::string(20000, 'p'));
  FileUtils::Copy(Device("files/one.txt"), Device("files/two.txt"));
  EXPECT_EQ(ReadText(Device("files/two.txt")), std::string(20000, 'p'));
  FileUtils::Copy("pkg/absent", "three.txt");  // no stream: nothing happens
  EXPECT_FALSE(fs::exists(Device("files/three.txt")));
}

TEST_F(FileLocatorTest, ClearFolderEmptiesButKeepsTheFolder) {
  const std::string dir = Device("files/junk");
  WriteText(dir + "/a.txt", "a");
  WriteText(dir + "/deep/er/b.txt", "b");
  WriteText(dir + "/ro.txt", "r");
  // Read-only files have to go as well; the last check makes sure that no deletion logged an
  // error.
  fs::permissions(dir + "/ro.txt", fs::perms::owner_read);
  files().ClearFolder(dir);
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(fs::is_empty(dir));
  files().ClearFolder(Device("files/none"));  // no such folder: nothing happens
  EXPECT_FALSE(fs::exists(Device("files/none")));
  EXPECT_FALSE(log_.Contains("delete error"));
}

TEST_F(FileLocatorTest, SubAndroidAssetsPathDropsTheStreamingAssetsPrefix) {
  // The slash after the prefix stays, so the result begins with one.
  EXPECT_EQ(files().SubAndroidAssetsPath(StreamingAssets() + "/pkg/x"), "/pkg/x");
  EXPECT_EQ(ResourceLoad::GetPackageResPath(), StreamingAssets() + "/pkg");
  EXPECT_EQ(ResourceLoad::GetUpdateResPath(), UpdateDir());
}

}  // namespace
