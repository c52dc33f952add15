// A release whose launch fails on the device goes back, by itself and in
// the same run, to the release installed before it; the device does not
// fetch that release again, and takes a fixed one.
#include <algorithm>
#include <fstream>

#include "LauncherTest.h"
#include "core/InstanceManager.h"
#include "hotupdate/KeptInstall.h"
#include "hotupdate/LaunchRecord.h"
#include "lua/LuaManager.h"
#include "resources/AppInfo.h"
#include "resources/AssetTotalInfo.h"
#include "resources/ContentHash.h"
#include "resources/ResourceLoad.h"

namespace launcher_test {
namespace {

using TarnCore::DownloadView;
using State = TarnCore::DownloadView::LaunchOutcome::State;
// Runs whole launches against a served release and checks what the device holds and runs
// afterwards. A test packs a release, boots, pumps frames until the launch reaches the awaited
// state, then reads Lua globals, the update directory and the request log. Restart() stands
// between two runs of the same device, so whatever carries over must have come from the files on
// it. InstallTwo() records the good state in two_ and twoTotal_, and the tests that use it compare
// later states with those, so it has to run before a bad release is packed.
constexpr auto npos = std::string::npos;

// A game that launches: its LaunchOk reads a resource and the rollback's
// reason as the scripts see it.
std::string Good(const std::string& tag) {
  // The tag lands between single quotes in Lua, so it must hold no quote or backslash: Good("two")
  // begins with function Main() started = 'two' end. Main sets started and LaunchOk sets launched
  // and reason, so a test can tell a script that merely began from one whose launch completed.
  return "function Main() started = '" + tag + R"(' end
function LaunchOk()
  launched = TarnCore.ResourceLoad.LoadTextAsset("Text/Hello", true).text
  reason = TarnCore.UrlManager.LastRollbackReason
end
)";
}

class RollbackTest : public LauncherTest {
 protected:
  // Version 1 in the package, version 2 served, downloaded and launched:
  // the release a failed one must come back to.
  void InstallTwo() {
    // Each release has its own tag and its own Hello.txt, so script and resource can be checked
    // separately. A rollback that restored only one of them would show up as a mix.
    Pack({{"Lua/Main.lua", Good("one")}, {"res/Text/Hello.txt", "hello 1"}});
    Install();
    Pack({{"Lua/Main.lua", Good("two")}, {"res/Text/Hello.txt", "hello 2"}}, "2");
    // One boot covers both steps: the device starts with version 1 in its package and ends the
    // same run on version 2. Reading "hello 2" below shows that the served release was launched
    // and not the packaged one.
    Boot();
    ASSERT_TRUE(PumpUntil([&] { return Launched(); })) << Screen();
    ASSERT_EQ(Global("launched"), "hello 2");
    EXPECT_FALSE(TarnCore::KeptInstall::Exists(update_.string())) << "dropped once LaunchOk ran";
    // The snapshot waits until LaunchOk has run and the kept install is gone. Taken earlier, it
    // could hold a state that no later rollback should reproduce.
    two_ = Tree();
    twoTotal_ = Total("2");
  }

  // The update directory's files, without the launch record.
  std::map<std::string, std::string> Tree() const {
    // Maps relative name to content, so comparing two trees finds changed, absent and additional
    // files alike. Empty directories do not count.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(update_)) {
      if (!e.is_regular_file()) continue;
      const std::string name = fs::relative(e.path(), update_).generic_string();
      // The launch record changes with starts and rollbacks, for example when a release is marked
      // bad, so with it a correctly restored tree would never equal the snapshot.
      if (name == TarnCore::LaunchRecord::FILE_NAME) continue;
      files[name] = ReadFile(e.path());
    }
    return files;
  }

  std::string Total(const std::string& version) const {
    // Reads the total the server announces for a release, or an empty string when its appinfo.json
    // does not parse. ReplaceServed() leaves that file alone, so the total stays the packed one.
    auto info = TarnCore::AppInfo::FromJson(ReadFile(ReleaseDir(version) / "appinfo.json"));
    return info ? info->assetTotalHash : std::string();
  }

  size_t GetsOf(const std::string& version) {
    auto gets = Gets();
    // The closing slash keeps version 1 from also matching a version such as 12. Requests for
    // appinfo.json are left out, so a start that only asks what is on offer counts as zero.
    const std::string folder = "/110_110_1_1_" + version + "/";
    return static_cast<size_t>(std::count_if(gets.begin(), gets.end(), [&](const std::string& target) {
      return target.find(folder) != npos && target.find("appinfo.json") == npos;
    }));
  }

  // A served file replaced by these bytes, its manifest entry made to
  // match: a release broken after its packer checked it.
  void ReplaceServed(const std::string& version, const std::string& name, const std::string& bytes) {
    const fs::path manifest = ReleaseDir(version) / "assetinfo.json";
    auto total = TarnCore::AssetTotalInfo::FromJson(ReadFile(manifest));
    ASSERT_TRUE(total);
    auto* list = total->ListFor(name);
    ASSERT_NE(list, nullptr);
    auto entry = std::find_if(list->begin(), list->end(), [&](const auto& e) { return e.bundleName == name; });
    ASSERT_NE(entry, list->end()) << name;
    // Hash and size must both follow the new bytes. Otherwise the download would reject the file
    // and the test would never reach the failing launch it is about.
    entry->hash = TarnCore::ContentHash::Sha256Hex(bytes);
    entry->fileSize = static_cast<int64_t>(bytes.size());
    WriteFile(ReleaseDir(version) / name, bytes);
    WriteFile(manifest, total->ToJson());
  }

  // The update directory as InstallTwo() left it, by relative name.
  std::map<std::string, std::string> two_;
  // Version 2's total, which a rollback has to name as its target.
  std::string twoTotal_;
};

TEST_F(RollbackTest, AReleaseWhoseLaunchFailsIsRolledBackInTheSameRunAndNotFetchedAgain) {
  struct Case {
    const char* script;
    const char* reason;  // found in the rollback's reason
  };
  // The rows fail at different points: loading the script, Main, the step count and LaunchOk. The
  // last one shows that the kept release must survive until LaunchOk has returned without an
  // error, since it is still needed when LaunchOk itself throws.
  const Case cases[] = {
      {nullptr, "Main.lua"},  // a syntax error
      {"function Main() error('three is broken') end", "three is broken"},
      {"function Main() end function GetLaunchStepCount() return 'two' end", "must return an integer"},
      {"function Main() end function LaunchOk() error('no lobby') end", "no lobby"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script ? c.script : "a syntax error");
    std::error_code ec;
    // Each case begins on a device without files, so neither the installed release nor the bad
    // mark of the case before can influence it.
    fs::remove_all(device_ / "files", ec);
    Restart();
    InstallTwo();
    // A fatal assertion inside InstallTwo() leaves only that helper, so the caller has to check
    // for it before going on.
    if (HasFatalFailure()) return;

    Pack({{"Lua/Main.lua", c.script ? c.script : Good("three")}, {"res/Text/Hello.txt", "hello 3"}}, "3");
    // The syntax error is put in after packing, with version 3 first packed from a good script.
    if (!c.script) ReplaceServed("3", "Lua/Main.lua", "function Main( started = 'three' end");
    const std::string bad = Total("3");
    // Restart() does not empty the request log, so the fetches of this case are counted as a
    // difference: 3 before and 6 after would give 3.
    const size_t before = GetsOf("3");
    Restart();
    Boot();
    // Waits for a completed launch although version 3 fails, because the rollback happens within
    // this one Boot(). The failure text is printed in case the run ends there instead.
    ASSERT_TRUE(PumpUntil([&] { return Launched(); })) << Screen() << DownloadView::StartupLaunch().failure;
    EXPECT_EQ(Global("started"), "two");
    EXPECT_EQ(Global("launched"), "hello 2") << "the kept release runs, resources and all";
    EXPECT_NE(Global("reason").find(c.reason), npos) << Global("reason");
    // Both ends of the rollback are named by total hash, not by version number.
    const auto& rollback = TarnCore::RunRollback();
    EXPECT_EQ(rollback.from, bad);
    EXPECT_EQ(rollback.to, twoTotal_);
    EXPECT_EQ(Tree(), two_) << "exactly what was installed before, and nothing kept";
    EXPECT_TRUE(TarnCore::LaunchRecord::Load(update_.string()).IsBad(bad));
    const auto types = AnalyticsTypes();
    EXPECT_NE(std::find(types.begin(), types.end(), "AnalysisTypeGameResRollback"), types.end());
    const size_t fetched = GetsOf("3");
    EXPECT_EQ(fetched - before, 3u) << "the manifest and the two files";

    // The server still offers it: nothing is fetched, the kept release runs.
    Restart();
    Boot();
    ASSERT_TRUE(PumpUntil([&] { return Launched(); })) << Screen();
    EXPECT_EQ(Global("launched"), "hello 2");
    EXPECT_EQ(Global("reason"), "") << "no rollback in this run";
    // The mark outlives the restart because it is in the launch record on the device. It is
    // compared by total, so only this release is passed over.
    EXPECT_EQ(TarnCore::SkippedBadTotal(), bad);
    EXPECT_EQ(GetsOf("3"), fetched) << "the bad release is not fetched again";
    EXPECT_EQ(Tree(), two_);
  }

  // A fixed release is taken.
  Pack({{"Lua/Main.lua", Good("four")}, {"res/Text/Hello.txt", "hello 4"}}, "4");
  // The device still carries the bad mark from the last case here. Version 4 has other content and
  // so another total, which the mark does not cover.
  Restart();
  Boot();
  ASSERT_TRUE(PumpUntil([&] { return Launched(); })) << Screen();
  EXPECT_EQ(Global("started"), "four");
  EXPECT_EQ(Global("launched"), "hello 4");
  EXPECT_TRUE(TarnCore::RunRollback().reason.empty());
  EXPECT_FALSE(TarnCore::KeptInstall::Exists(update_.string()));
}

TEST_F(RollbackTest, TwoStartsThatStopBeforeLaunchOkRollBackOnTheNext) {
  InstallTwo();
  if (HasFatalFailure()) return;
  // Its launch never ends: the player gives up and the process goes, twice.
  Pack({{"Lua/Main.lua", R"(
function Main() started = 'three' end
function GetLaunchStepCount() return 1 end
function DoLaunchStep() return false end
)"},
        {"res/Text/Hello.txt", "hello 3"}},
       "3");
  // DoLaunchStep keeps returning false, so the single step never completes and LaunchOk is not
  // reached. The loop waits for started, as waiting for Launched() would run out.
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    Restart();
    Boot();
    ASSERT_TRUE(PumpUntil([&] { return Global("started") == "three"; })) << Screen();
    for (int i = 0; i < 5; ++i) Frame(0.0f);
    EXPECT_EQ(DownloadView::StartupLaunch().state, State::Launching);
    // The count is read from the device while the launch is still going: 1 in the first start, 2
    // in the second. It has to be written before the launch ends, or a process that is killed
    // would leave no trace.
    EXPECT_EQ(TarnCore::LaunchRecord::Load(update_.string()).pending, start);
  }
  Restart();
  Boot();
  ASSERT_TRUE(PumpUntil([&] { return Launched(); })) << Screen();
  EXPECT_EQ(Global("started"), "two");
  EXPECT_EQ(Global("launched"), "hello 2");
  EXPECT_NE(Global("reason").find("stopped twice"), npos) << Global("reason");
  EXPECT_EQ(Tree(), two_);
  const auto types = AnalyticsTypes();
  EXPECT_NE(std::find(types.begin(), types.end(), "AnalysisTypeGameResRollback"), types.end());
  EXPECT_EQ(GetsOf("3"), 3u) << "fetched once, by the first of the three starts";
  EXPECT_EQ(TarnCore::LaunchRecord::Load(update_.string()).pending, 0);
}

TEST_F(RollbackTest, AFirstStartFromThePackageThatFailsHasNothingToReturnToAndFailsAsBefore) {
  Pack({{"Lua/Main.lua", "function Main() error('broken in the package') end"}});
  Install();
  Boot();
  // With no earlier release to go back to, Failed is where the run ends, and the script's own
  // error stays readable in failure.
  ASSERT_TRUE(PumpUntil([&] { return DownloadView::StartupLaunch().state == State::Failed; })) << Screen();
  EXPECT_NE(DownloadView::StartupLaunch().failure.find("broken in the package"), npos);
  EXPECT_TRUE(TarnCore::RunRollback().reason.empty());
}

TEST_F(RollbackTest, AStepDownloadWhoseFilesFailTheNextLaunchIsRolledBack) {
  Pack({{"Lua/Main.lua", R"(
HandlerDownloadByStep = { EndDownloadByStep = function() ended = true end }
function Main()
  if TarnCore.ResourceLoad.GetResourceLevel() >= 2 then require("HD") end
  started = 'level ' .. TarnCore.ResourceLoad.GetResourceLevel()
end
function RaiseLevel()
  TarnCore.ResourceLoad.UpdateResourceLevel(2)
  stepper = TarnCore.ResourceLoad.LoadTemplate("Steps/Downloader")
end
function LaunchOk() reason = TarnCore.UrlManager.LastRollbackReason end
)"},
        {"res/Steps/Downloader.tpl", R"({"name": "Downloader", "components": [{"type": "DownloadByStepManager"}]})"},
        {"Lua/HD.lua", "hd = true"}},
       "1", {{"levels", R"([{"pattern": "Lua/HD.lua", "level": 2}])"}});
  Install();
  // HD.lua has level 2 and the device starts at level 0, so the first launch neither needs nor
  // loads it. The broken file takes effect only after the level is raised and Main requires it.
  ReplaceServed("1", "Lua/HD.lua", "this is not Lua");
  Boot();
  ASSERT_TRUE(PumpUntil([&] { return Launched(); })) << Screen();
  ASSERT_EQ(Global("started"), "level 0");
  // Taken before the level is raised, so the restored tree must be without HD.lua.
  const auto before = Tree();
  InstanceManager::Lua()->CallFunction("RaiseLevel");
  engine::SceneObject* stepper = engine::SceneObject::Find("Downloader");
  ASSERT_NE(stepper, nullptr);
  auto* step = stepper->GetComponent<DownloadView>();
  ASSERT_NE(step, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return step->stage() == DownloadView::Stage::StepDownloadDone; })) << Screen();
  ASSERT_TRUE(fs::exists(update_ / "Lua/HD.lua"));
  // The new files have not been through a launch yet, so the earlier state has to stay available
  // until the next start proves them.
  EXPECT_TRUE(TarnCore::KeptInstall::Exists(update_.string())) << "kept like any update";

  Restart();
  Boot();
  ASSERT_TRUE(PumpUntil([&] { return Launched(); })) << Screen() << DownloadView::StartupLaunch().failure;
  // Restoring the files alone would not be enough: at level 2 Main would require HD again and fail
  // once more.
  EXPECT_EQ(Global("started"), "level 0") << "the level went back with the record";
  EXPECT_NE(Global("reason").find("HD"), npos) << Global("reason");
  EXPECT_FALSE(fs::exists(update_ / "Lua/HD.lua"));
  EXPECT_EQ(Tree(), before);
}

TEST_F(RollbackTest, ThePublishersOlderReleaseComesBackOnADeviceWhoseUpdateDeferredEntries) {
  const std::map<std::string, std::string> levels = {{"levels", R"([{"pattern": "res/HD/**", "level": 2}])"}};
  // The device runs version 2, complete: its record holds version 2's total.
  InstallTwo();
  if (HasFatalFailure()) return;
  // Version 3 brings an entry above the device's level: it is deferred.
  Pack({{"Lua/Main.lua", Good("three")}, {"res/Text/Hello.txt", "hello 3"}, {"res/HD/Sky.txt", "sky"}}, "3", levels);
  Restart();
  Boot();
  ASSERT_TRUE(PumpUntil([&] { return Launched(); })) << Screen();
  ASSERT_EQ(Global("launched"), "hello 3");
  auto record = TarnCore::AppInfo::FromJson(ReadFile(update_ / "appinfo.json"));
  ASSERT_TRUE(record);
  // After a deferred entry the record holds two totals: contentTotalHash for version 3, whose
  // files are installed, and assetTotalHash for version 2, the last complete one.
  EXPECT_EQ(record->contentTotalHash, Total("3")) << "the release the files are of";
  EXPECT_EQ(record->assetTotalHash, twoTotal_) << "older readers still see the last complete release";

  // The publisher withdraws version 3 by serving version 2 again, whose
  // total is the one the record's older member still holds.
  Pack({{"Lua/Main.lua", Good("two")}, {"res/Text/Hello.txt", "hello 2"}}, "2");
  // The same files must pack to the same total, or the case would not arise. A device that
  // compared the offer with assetTotalHash alone would think itself up to date and stay on version
  // 3.
  ASSERT_EQ(Total("2"), twoTotal_);
  Restart();
  Boot();
  ASSERT_TRUE(PumpUntil([&] { return Launched(); })) << Screen();
  EXPECT_EQ(Global("started"), "two");
  EXPECT_EQ(Global("launched"), "hello 2");
  record = TarnCore::AppInfo::FromJson(ReadFile(update_ / "appinfo.json"));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->assetTotalHash, twoTotal_);
  // An empty contentTotalHash means that assetTotalHash also describes the installed files.
  EXPECT_EQ(record->contentTotalHash, "") << "complete again: the older form says it all";
}

}  // namespace
}  // namespace launcher_test
