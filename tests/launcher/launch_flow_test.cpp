// The launcher's whole start-up against a release the packer made: the
// configuration exchange, the first-start extraction, the update check and
// its outcomes, the download, and the launch of the scripts.
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "LauncherTest.h"
#include "core/InstanceManager.h"
#include "engine/Application.h"
#include "engine/EngineLog.h"
#include "engine/Scenes.h"
#include "engine/Time.h"
#include "engine/SceneObject.h"
#include "launcher/DefaultContent.h"
#include "launcher/UpdateLoadingManager.h"
#include "lua/LuaManager.h"
#include "resources/AssetTotalInfo.h"
#include "resources/ContentHash.h"
#include "resources/ResourceLoad.h"
#include "scenes/LevelManager.h"
#include "uitk/Root.h"
#include "uitk/TextScreen.h"

namespace launcher_test {
namespace {

using TarnCore::DownloadView;
using Stage = TarnCore::DownloadView::Stage;

// LaunchOk copies the text of a resource into a global, so a test learns from "launched" both that
// the launch ended and which release's bundle the game read.
constexpr const char* kGame = R"(
function Main() main_ran = true end
function LaunchOk() launched = TarnCore.ResourceLoad.LoadTextAsset("Text/Hello", true).text end
)";

// Every file below dir, by relative name, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  // Names are relative and use forward slashes, and the map keeps them in byte order, capitals
  // before small letters; expected lists have to be written in that order.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[fs::relative(e.path(), dir).generic_string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// What a manifest lists: each name with its hash.
std::vector<std::string> Entries(const std::string& manifest) {
  // A manifest that does not parse gives an empty list. The four lists are merged and sorted, so
  // two manifests compare equal whatever the order of their entries or the layout of their JSON.
  auto total = TarnCore::AssetTotalInfo::FromJson(manifest);
  std::vector<std::string> entries;
  if (!total) return entries;
  for (const auto* list : {&total->allAssetBundles, &total->allLuaAsset, &total->configAsset, &total->needReleaseAsset})
    for (const auto& entry : *list) entries.push_back(entry.bundleName + " " + entry.hash);
  std::sort(entries.begin(), entries.end());
  return entries;
}

using LaunchFlowTest = LauncherTest;

// The device gets release 1 before release 2 is packed, so the update check has something to find.
// Only Hello.txt differs between the two, which makes res/text.abx the one bundle to fetch.
TEST_F(LaunchFlowTest, AFirstStartExtractsDownloadsWhatChangedAndLaunchesTheUpdatedGame) {
  Pack({{"Lua/Main.lua", kGame}, {"res/Text/Hello.txt", "hello 1"}, {"Release/first.txt", "packaged"}});
  Install();
  Pack({{"Lua/Main.lua", kGame}, {"res/Text/Hello.txt", "hello 2"}, {"Release/first.txt", "packaged"}}, "2");
  Boot();
  ASSERT_TRUE(PumpUntil([&] { return Launched(); })) << Screen();
  EXPECT_EQ(Global("main_ran"), "true");
  EXPECT_EQ(Global("launched"), "hello 2") << "the game sees the downloaded resource";
  EXPECT_EQ(ConfigRequests(), 1);
  // The update directory holds the server's manifest and version, and what
  // changed (the rest is read from the package, which has it right), besides
  // the file extracted at first start.
  const fs::path update = device_ / "files/QZ/update";
  const std::map<std::string, std::string> installed = Tree(update), served = Tree(ReleaseDir("2"));
  std::vector<std::string> names;
  for (const auto& [name, bytes] : installed) {
    names.push_back(name);
    // The two records are left out of the byte comparison and compared by content further down.
    // For the others, at() throws when the release holds no such file, so a stray file also fails
    // the test.
    if (name != "appinfo.json" && name != "assetinfo.json") {
      EXPECT_EQ(bytes, served.at(name)) << name;
    }
  }
  // Lua/Main.lua is not among the names: it is the same in both releases, so the game goes on
  // reading it from the package.
  EXPECT_EQ(names, (std::vector<std::string>{"Release/first.txt", "appinfo.json", "assetinfo.json", "res/text.abx"}));
  auto local = TarnCore::ResourceLoad::GetLocalAppInfo();
  auto remote = TarnCore::AppInfo::FromJson(served.at("appinfo.json"));
  ASSERT_TRUE(remote);
  EXPECT_EQ(local->assetTotalHash, remote->assetTotalHash);
  // The mark of a finished extraction has to survive the update's change of the version record, or
  // the next start would copy the packaged files again.
  EXPECT_TRUE(local->isReleaseOk);
  EXPECT_EQ(Entries(installed.at("assetinfo.json")), Entries(served.at("assetinfo.json")));
  EXPECT_EQ(AnalyticsTypes(), (std::vector<std::string>{"AnalysisTypeGameResCompareBegin",
                                                         "AnalysisTypeGameResDownloadBegin",
                                                         "AnalysisTypeGameResDownloadSuccess"}));
  // The first game scene replaced the start-up scene, and with it the
  // launcher and its screens.
  Frame(0.0f);
  EXPECT_EQ(engine::Scenes::ActiveSceneName(), "Game");
  EXPECT_EQ(Launcher(), nullptr);
  EXPECT_EQ(Screen(), "");

  // The next start checks, finds nothing to do and launches; it copies
  // nothing out of the package again.
  fs::remove(update / "Release/first.txt");
  // With the extracted file deleted beforehand, a second extraction would show itself by bringing
  // it back.
  Restart();
  Boot();
  ASSERT_TRUE(PumpUntil([&] { return Launched(); })) << Screen();
  EXPECT_FALSE(fs::exists(update / "Release/first.txt")) << "extracted again";
  EXPECT_EQ(Global("launched"), "hello 2");
  // Nothing differs on this start, so no download event follows the comparison and its success is
  // the last event sent.
  EXPECT_EQ(LastAnalyticsType(), "AnalysisTypeGameResCompareSuccess");
}


constexpr auto npos = std::string::npos;

// Each pass of the loop meets one bad answer, checks the message window, prepares the next answer
// and presses Retry. The passes are chained: a retry's outcome is examined at the top of the next
// pass, the last one's after the loop.
TEST_F(LaunchFlowTest, AFailedConfigurationSaysWhyAndItsRetryAsksAgainUntilTheServerAnswers) {
  Pack({{"Lua/Main.lua", kGame}, {"res/Text/Hello.txt", "hello"}});
  Install();
  // Only the beginning is compared, because the refusal of a malformed answer goes on with details
  // after the quoted part.
  struct Failure {
    std::string answer, message;  // the message begins so
  };
  // An answer with an error code, an empty answer and JSON cut short: each takes its own way to
  // the message window and has its own text.
  const std::vector<Failure> failures = {
      {R"({"code":2,"data":{}})", "The server answered with error 2"},
      {"", "null"},
      {"[1,", "Could not reach the update server: the answer of " + ServerUrl() + "/game/config is refused"},
  };
  AnswerConfig(failures[0].answer);
  Boot();
  for (size_t i = 0; i < failures.size(); ++i) {
    SCOPED_TRACE(failures[i].answer);
    ASSERT_TRUE(PumpUntil([&] { return InStage(Stage::Message); })) << Screen();
    EXPECT_EQ(Launcher()->waitingText().substr(0, failures[i].message.size()), failures[i].message);
    EXPECT_NE(Screen().find("Txt_Tip: " + failures[i].message), npos) << Screen();
    EXPECT_NE(Screen().find("[Retry] (Btn_Sure)"), npos) << Screen();
    EXPECT_NE(Screen().find("Ctrl_ExistError: page 0"), npos) << "no details";
    // One request per attempt: the launcher does not ask again by itself while the message is up.
    EXPECT_EQ(ConfigRequests(), static_cast<int>(i + 1));
    // The next answer must be in place before the click, since the retry asks at once. After the
    // last failure, nullopt puts the server's normal answer back, and that attempt goes through to
    // the launch.
    AnswerConfig(i + 1 < failures.size() ? std::optional(failures[i + 1].answer) : std::nullopt);
    ASSERT_TRUE(Click("Retry"));
    EXPECT_TRUE(InStage(Stage::Configuration)) << "the retry asks again";
    EXPECT_EQ(Screen().find("WndUpdateTip"), npos) << "the message went";
  }
  ASSERT_TRUE(PumpUntil([&] { return Launched(); })) << Screen();
  // Three refused answers and the good one make four requests.
  EXPECT_EQ(ConfigRequests(), 4);
}

TEST_F(LaunchFlowTest, WithoutTheConfigurationExchangeTheFirstScreenPreparesTheFiles) {
  // Without the exchange no server names the version: a test build's own.
  Pack({{"Lua/Main.lua", kGame}, {"res/Text/Hello.txt", "hello"}}, "1",
       {{"release", "false"}, {"test_Version", "\"1\""}});
  Install();
  // The start is deferred because the switch on the next line has to be set after the boot but
  // before the launcher chooses its first stage.
  Boot(/*deferStart=*/true);
  DownloadView::SetEnableGM(false);
  StartLauncher();
  // Read before any frame has run: the first screen already shows the extraction's text, with no
  // configuration stage ahead of it.
  EXPECT_EQ(Line(), "Preparing game files 0%");
  ASSERT_TRUE(PumpUntil([&] { return Launched(); })) << Screen();
  EXPECT_EQ(ConfigRequests(), 0);
}

TEST_F(LaunchFlowTest, TheExtractionCopiesEachPackagedFileInTurnAndMovesAnOldDatabaseFolderAside) {
  engine::EngineLog::KeepEnabled(true);
  Pack({{"Lua/Main.lua", kGame}, {"res/Text/Hello.txt", "hello"}, {"Release/a.txt", "A"}, {"Release/b/c.db", "C"}});
  Install();
  Boot(true);
  // Written between the boot and the launcher's start, because the start-up clears the update
  // directory of a first start and would take the old database with it.
  WriteFile(update_ / "db" / "old.db", "stale");
  StartLauncher();
  std::vector<std::string> lines;
  ASSERT_TRUE(PumpUntil([&] {
    // Keeps each new progress text once, however many frames it stays on screen.
    if (Line().starts_with("Preparing") && (lines.empty() || lines.back() != Line())) lines.push_back(Line());
    return InStage(Stage::UpdateCheck);
  }));
  EXPECT_EQ(ReadFile(update_ / "Release/a.txt"), "A");
  EXPECT_EQ(ReadFile(update_ / "Release/b/c.db"), "C");
  // One file a frame; the first two share the frame the extraction starts in.
  ASSERT_FALSE(lines.empty()) << Screen();
  // Two files are packaged, so one of them is 50%. A line with 100% would have been recorded as
  // well and would fail this check.
  EXPECT_EQ(lines.back(), "Preparing game files 50%");
  EXPECT_FALSE(fs::exists(update_ / "db"));
  std::vector<fs::path> moved;
  // The folder set aside keeps a name beginning with "db", so the search finds it without knowing
  // the rest. Exactly one may be there, and old.db must be gone from it.
  for (const auto& e : fs::directory_iterator(update_))
    if (e.path().filename().string().starts_with("db")) moved.push_back(e.path());
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_TRUE(fs::is_empty(moved[0]));
  EXPECT_TRUE(log_.Contains("tempDir " + moved[0].string()));
  ASSERT_TRUE(PumpUntil([&] { return Launched(); }));
}

// Both cases spoil the second packaged file, b.txt, so that a.txt is copied before the stop. That
// shows what a stopped extraction leaves behind and where its retry begins.
TEST_F(LaunchFlowTest, APackagedFileThatCannotBeCopiedStopsTheExtractionAndItsRetryStartsOver) {
  struct Case {
    const char* name;
    std::function<void()> spoil;  // what is wrong with the installed package
    std::string message;
  };
  const Case cases[] = {
      {"a listed file is missing", [&] { RemoveFromPackage("assets/pkg/Release/b.txt"); },
       "Could not prepare the game files: dbPath is error"},
      {"a listed name leads out of the update directory",
       [&] {
         auto manifest = TarnCore::AssetTotalInfo::FromJson(ReadFromPackage("assets/pkg/assetinfo.json"));
         ASSERT_TRUE(manifest);
         // Entry 1 is b.txt, the one after a.txt. From the update directory, "Release/.." leads
         // back to the directory itself and the second ".." to its parent, which is where the end
         // of the loop looks for outside.txt.
         manifest->needReleaseAsset[1].bundleName = "Release/../../outside.txt";
         ReplaceInPackage("assets/pkg/assetinfo.json", manifest->ToJson());
         // The package really holds an entry under this name, so the refusal can only come from
         // the name and not from a file that cannot be found.
         ReplaceInPackage("assets/pkg/Release/../../outside.txt", "out");
       },
       "Could not prepare the game files: the packaged name \"Release/../../outside.txt\" is refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pack({{"Lua/Main.lua", kGame}, {"res/Text/Hello.txt", "hello"}, {"Release/a.txt", "A"}, {"Release/b.txt", "B"}});
    Install();
    c.spoil();
    Restart();
    Boot();
    // The second pass sees the result of the first pass's Retry: the package is still spoilt, so
    // the same message must come back.
    for (int attempt = 0; attempt < 2; ++attempt) {
      ASSERT_TRUE(PumpUntil([&] { return InStage(Stage::Message); })) << Screen();
      EXPECT_EQ(Launcher()->waitingText().substr(0, c.message.size()), c.message);
      EXPECT_EQ(ReadFile(update_ / "Release/a.txt"), "A") << "what was copied before stays";
      // The mark stays false until the whole list has been copied, so a stopped extraction is
      // never taken for a finished one.
      EXPECT_FALSE(TarnCore::ResourceLoad::GetLocalAppInfo()->isReleaseOk);
      // Deleting the file that was already copied tells a fresh start from a continuation: going
      // on from b.txt would not bring a.txt back.
      fs::remove(update_ / "Release/a.txt");
      ASSERT_TRUE(Click("Retry"));  // starts over: a.txt comes back
    }
    EXPECT_FALSE(fs::exists(update_.parent_path() / "outside.txt"));
  }
}

TEST_F(LaunchFlowTest, AVersionRecordThatCannotBeSavedAfterTheExtractionIsSaidInsteadOfRepeated) {
  Pack({{"Lua/Main.lua", kGame}, {"res/Text/Hello.txt", "hello"}});
  Install();
  // The start is deferred so that the obstacle can be laid after the start-up has prepared the
  // update directory and before the extraction writes its record.
  Boot(true);
  // A folder where the record goes: the safe replace cannot rename onto it.
  fs::remove(update_ / "appinfo.json");
  // The inner folder keeps appinfo.json from being empty; a file cannot be renamed over a folder
  // that holds something.
  fs::create_directories(update_ / "appinfo.json" / "in-the-way");
  StartLauncher();
  ASSERT_TRUE(PumpUntil([&] { return InStage(Stage::Message); })) << Screen();
  EXPECT_EQ(Launcher()->waitingText(),
            "Could not prepare the game files: the version record could not be saved in " + update_.string());
}

// The served release carries another application version than the installed one, which a download
// cannot bridge. The flow therefore stops at the window instead of fetching files, whether or not
// its address may be opened.
TEST_F(LaunchFlowTest, ANewApplicationKeepsTheForcedUpdateWindowAndOpensOnlyAWebAddress) {
  struct Case {
    std::string url;
    bool opened;
  };
  for (const Case& c : {Case{"https://store.example.com/tarn", true}, Case{"intent://store#Intent;end", false}}) {
    SCOPED_TRACE(c.url);
    Pack({{"Lua/Main.lua", kGame}, {"res/Text/Hello.txt", "hello"}});
    Install();
    Pack({{"Lua/Main.lua", kGame}, {"res/Text/Hello.txt", "hello"}}, "2", {{"appVersion", "\"2.0\""}});
    // The first raw string ends with an opening quote and the last begins with the closing one, so
    // the address lands between them as a JSON string. It is pasted unescaped and must hold no
    // quote or backslash.
    AnswerConfig(R"({"code":1,"data":{"hot_version":"2","force_update_url":")" + c.url + R"("}})");
    Restart();
    Boot();
    ASSERT_TRUE(PumpUntil([&] { return InStage(Stage::ForcedUpdate); })) << Screen();
    const std::string screen = Screen();
    EXPECT_NE(screen.find("== WndUpdateVersion ==\n  Txt_Title: New version\n"
                          "  Txt_Tip: A new version of the game is available. Please install it to go on playing.\n"
                          "  [OK] (Btn_Sure)\n"),
              npos)
        << screen;
    ASSERT_TRUE(Click("Btn_Sure"));
    // The second click succeeds only if the first left the window open. An accepted address is
    // then recorded twice, a refused one not at all.
    ASSERT_TRUE(Click("Btn_Sure"));
    const std::vector<std::string> opened = c.opened ? std::vector<std::string>{c.url, c.url} : std::vector<std::string>{};
    EXPECT_EQ(engine::Application::OpenedURLs(), opened);
    Frames(5, 0.0f);
    EXPECT_TRUE(InStage(Stage::ForcedUpdate)) << "the flow goes no further";
    EXPECT_TRUE(Launcher()->screens().updateTipWindow()->isShowing());
    EXPECT_EQ(DownloadView::StartupLaunch().state, DownloadView::LaunchOutcome::State::NotStarted);
  }
}

// The first attempt runs with three faults in place and ends in two download errors and two save
// errors. The faults are then removed, and the requests of the retry show what the launcher still
// held to be out of date.
TEST_F(LaunchFlowTest, ADownloadWithFailuresListsThemAndItsRetryFetchesOnlyWhatIsStillOutOfDate) {
  Pack({{"Lua/Main.lua", kGame}, {"res/Text/Hello.txt", "hello 1"}, {"res/Maps/A.txt", "a 1"}});
  Install();
  Pack({{"Lua/Main.lua", std::string(kGame) + "-- 2\n"}, {"res/Text/Hello.txt", "hello 2"}, {"res/Maps/A.txt", "a 2"}},
       "2");
  // Three ways to fail: the server holds another file than its manifest
  // says (a download failure), the manifest lists a name outside its
  // list's folder (never fetched: a download failure), and the place of the
  // manifest's journal is taken (the record of each file that arrived
  // fails: a save failure each).
  const fs::path served = ReleaseDir("2") / "res/maps.abx", manifest = ReleaseDir("2") / "assetinfo.json";
  // The untouched bytes are kept so that the server can be put right before the retry.
  const std::string good = ReadFile(served), goodManifest = ReadFile(manifest);
  WriteFile(served, "not the bundle the manifest describes");
  WriteFile(ReleaseDir("2") / "extra.txt", "extra");
  auto listed = TarnCore::AssetTotalInfo::FromJson(goodManifest);
  ASSERT_TRUE(listed);
  // The hash and the size of 5 bytes are right for "extra", which leaves the name as the only
  // ground for refusing the entry.
  listed->configAsset.push_back(
      {"extra.txt", {}, TarnCore::ContentHash::Sha256Hex(std::string("extra")), {}, 5, 0});
  WriteFile(manifest, listed->ToJson());
  Boot(true);  // start-up clears the update directory of a first start
  // A folder at the journal's path keeps the journal from being written as a file.
  fs::create_directories(update_ / "assetinfo.journal/in-the-way");
  StartLauncher();
  ASSERT_TRUE(PumpUntil([&] { return InStage(Stage::Message); })) << Screen();
  EXPECT_EQ(Launcher()->waitingText(), "Some files could not be downloaded.");
  const auto& down = *Launcher()->downloader();
  ASSERT_EQ(down.GetDownloadError().size(), 2u);
  // Lua/Main.lua and res/text.abx arrived whole but could not be recorded. res/maps.abx failed its
  // size check earlier, so it counts as a download error only.
  ASSERT_EQ(down.GetSaveError().size(), 2u);
  EXPECT_EQ(down.GetDownloadError()[0].rfind("bundleName \"extra.txt\" is refused", 0), 0u) << down.GetDownloadError()[0];
  EXPECT_NE(down.GetDownloadError()[1].find("res/maps.abx size is error"), npos) << down.GetDownloadError()[1];
  std::vector<std::string> saves = down.GetSaveError();
  // The order in which transfers finish is not fixed, so a sorted copy is checked; capitals sort
  // first, which puts Lua/Main.lua ahead of res/text.abx.
  std::sort(saves.begin(), saves.end());
  EXPECT_NE(saves[0].find("save file is error : Lua/Main.lua"), npos) << saves[0];
  EXPECT_NE(saves[1].find("save file is error : res/text.abx"), npos) << saves[1];
  // Page 1 is the state with the details button; the configuration failures, which have no list to
  // show, stay on page 0.
  EXPECT_NE(Screen().find("Ctrl_ExistError: page 1"), npos) << Screen();
  ASSERT_TRUE(Click("Btn_Tip"));
  // The window lists the download errors before the save errors, each in the downloader's own
  // order, hence not the sorted copy.
  EXPECT_NE(Screen().find("== WndErrorList ==\n  Txt_Title: Error details\n  Com_Error:\n    Txt_Content: " +
                          down.GetDownloadError()[0] + "\n" + down.GetDownloadError()[1] + "\n" +
                          down.GetSaveError()[0] + "\n" + down.GetSaveError()[1] + "\n"),
            npos)
      << Screen();
  ASSERT_TRUE(Click("Btn_Sure"));  // the error list's, on top
  EXPECT_EQ(Screen().find("WndErrorList"), npos);
  EXPECT_EQ(LastAnalyticsType(), "AnalysisTypeGameResDownloadError");

  WriteFile(served, good);
  WriteFile(manifest, goodManifest);
  fs::remove_all(update_ / "assetinfo.journal");
  // Counting the requests made so far lets the retry's own be cut out of the full list below.
  const size_t before = Gets().size();
  ASSERT_TRUE(Click("Retry"));
  ASSERT_TRUE(PumpUntil([&] { return Launched(); })) << Screen();
  const std::vector<std::string> all = Gets();
  std::vector<std::string> retried(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  std::sort(retried.begin(), retried.end());
  const std::string dir = "/hot_update/110_110_1_1_2/";
  // The check reads the two records again. Besides the bundle that failed, the two files whose
  // arrival went unrecorded are fetched once more, since without a record they still count as out
  // of date. The entry extra.txt left with the restored manifest.
  EXPECT_EQ(retried, (std::vector<std::string>{dir + "Lua/Main.lua", dir + "appinfo.json", dir + "assetinfo.json",
                                               dir + "res/maps.abx", dir + "res/text.abx"}));
  EXPECT_EQ(Global("launched"), "hello 2");
}

TEST_F(LaunchFlowTest, TheScreensAndTheirTextsAreRebuiltFromWhatTheDownloadBrought) {
  Pack({{"Lua/Main.lua", kGame}, {"res/Text/Hello.txt", "hello"}});
  Install();
  // The next release brings the game's own update screens and texts.
  std::string package(*TarnCore::DefaultContentFile("ui/GameUpdate/package.json"));
  // This must match the default package file character for character, line break and indent
  // included, because the new text is inserted right behind it as the view's first child. The
  // assertion below stops the test if the default layout changes.
  const std::string view = R"("name": "GameUpdateView", "width": 750, "height": 1334,
      "children": [)";
  ASSERT_NE(package.find(view), npos);
  package.insert(package.find(view) + view.size(), R"({ "name": "Txt_Brand", "type": "text", "text": "A studio's screen" },)");
  Pack({{"Lua/Main.lua", kGame}, {"res/Text/Hello.txt", "hello"}, {"ui/GameUpdate/package.json", package},
        {"res/Json/TipsConfig.json", R"({"tips": [{"name": "enter_game", "en": "Off we go"}]})"}},
       "2");
  Boot();
  // Stopping at this stage catches the screens after the download has replaced them and before the
  // game scene takes them away.
  ASSERT_TRUE(PumpUntil([&] { return InStage(Stage::Launching); })) << Screen();
  EXPECT_NE(Screen().find("Txt_Brand: A studio's screen"), npos) << Screen();
  // The downloaded table replaces the default "Entering the game" in front of the percentage.
  EXPECT_EQ(Line(), "Off we go 0%");
  ASSERT_TRUE(PumpUntil([&] { return Launched(); }));
}

TEST_F(LaunchFlowTest, ACheckThatCannotReachTheReleaseSaysWhyAndItsRetryChecksAgain) {
  Pack({{"Lua/Main.lua", kGame}, {"res/Text/Hello.txt", "hello"}});
  Install();
  AnswerConfig(R"({"code":1,"data":{"hot_version":"9"}})");  // a release not (yet) there
  Boot();
  ASSERT_TRUE(PumpUntil([&] { return InStage(Stage::Message); })) << Screen();
  EXPECT_EQ(Launcher()->waitingText().rfind("Could not reach the update server: error: ", 0), 0u)
      << Launcher()->waitingText();
  EXPECT_EQ(LastAnalyticsType(), "AnalysisTypeGameResCompareError");
  // A copy of release 1 under the folder the configuration named gives the repeated check
  // something to find.
  fs::copy(ReleaseDir("1"), ReleaseDir("9"), fs::copy_options::recursive);
  ASSERT_TRUE(Click("Retry"));
  // Checked without a frame in between: the click itself starts the check again.
  EXPECT_TRUE(InStage(Stage::UpdateCheck));
  ASSERT_TRUE(PumpUntil([&] { return Launched(); })) << Screen();
  EXPECT_EQ(ConfigRequests(), 1) << "the retry repeats the check, not the exchange";
}

TEST_F(LaunchFlowTest, LaunchStepsRunOnePerFrameAndTheBarShowsTheShareDone) {
  // The script notes each step with the frame it ran in and refuses step 2 once. A step that
  // returns false is not done and is called again on the next frame.
  Pack({{"Lua/Main.lua", R"(
calls = ""
local refused = false
function Main() end
function GetLaunchStepCount() return 4 end
function DoLaunchStep(step)
  calls = calls .. step .. "@" .. test_frame() .. " "
  if step == 2 and not refused then refused = true return false end
  return true
end
)"}});
  Install();
  Boot();
  ASSERT_TRUE(PumpUntil([&] { return InStage(Stage::Launching); }));
  std::vector<double> bars;
  // The launcher can go with its scene during a frame, so it is looked up again before each use.
  while (Launcher() && !InStage(Stage::Launched)) {
    Frame(0.0f);
    if (Launcher()) bars.push_back(Bar());
  }
  ASSERT_FALSE(bars.empty());
  // The frame that starts the scripts shows 0 until the steps begin.
  while (!bars.empty() && bars.front() == 0) bars.erase(bars.begin());
  // Step 1 brings the bar to 24, the refused step 2 leaves it there, and its second call brings
  // 49. Steps 3 and 4 bring 74 and 99; 100 comes only with the launch itself.
  EXPECT_EQ(bars, (std::vector<double>{24, 24, 49, 74, 99, 100}));
  EXPECT_EQ(Line(), "Entering the game 100%");
  int first = 0;
  ASSERT_EQ(std::sscanf(Global("calls").c_str(), "1@%d", &first), 1) << Global("calls");
  std::string expected;
  int step = 0;
  // The frame numbers are counted from wherever step 1 ran. If that was frame 50, the text is
  // "1@50 2@51 2@52 3@53 4@54 ", five calls in five successive frames.
  for (int called : {1, 2, 2, 3, 4}) expected += std::to_string(called) + "@" + std::to_string(first + step++) + " ";
  EXPECT_EQ(Global("calls"), expected);
  ASSERT_TRUE(PumpUntil([&] { return Launched(); }));
}

TEST_F(LaunchFlowTest, WithoutLaunchFunctionsSceneOneLoadsOneFrameAfterTheScriptsStarted) {
  Pack({{"Lua/Main.lua", "function Main() started = test_frame() end"}});
  Install();
  Boot();
  // An unset global reads as the text "nil", so the wait ends with the frame in which Main ran.
  ASSERT_TRUE(PumpUntil([&] { return Global("started") != "nil"; }));
  const int64_t started = std::stoll(Global("started"));
  // The manager's presence is asked first, so Level() is called only once there is one.
  while (!(InstanceManager::ContainManager(InstanceManager::LevelName) && InstanceManager::Level()->inTransition()))
    Frame(0.0f);
  EXPECT_EQ(engine::Time::FrameCount(), started + 1);
  // With no GetInitSceneIndex in the script, scene 1 is the one loaded, which is "Game".
  EXPECT_EQ(InstanceManager::Level()->currentMapID, 1);
  ASSERT_TRUE(PumpUntil([&] { return Launched(); }));
  EXPECT_EQ(engine::Scenes::ActiveSceneName(), "Game");
}

TEST_F(LaunchFlowTest, ALaunchThatRaisesOrNamesNoSceneFailsWithTheReason) {
  struct Case {
    const char* main;
    const char* failure;  // found in the outcome's text
  };
  // The cases follow the launch in order: Main raising or absent, a step count that is no integer,
  // a step that returns nothing, a scene index outside the list, and LaunchOk raising. Returning
  // nothing is not the same as false: false repeats the step, nil fails the launch.
  const Case cases[] = {
      {"function Main() error('no luck') end", "no luck"},
      {"x = 1", "Main"},
      {"function Main() end function GetLaunchStepCount() return 'two' end", "must return an integer"},
      {"function Main() end function GetLaunchStepCount() return 1 end function DoLaunchStep() end",
       "must return true or false (step 1)"},
      {"function Main() end function GetInitSceneIndex() return 7 end", "the first scene, 7, is not in"},
      {"function Main() end function LaunchOk() error('after the scene') end", "after the scene"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.main);
    Pack({{"Lua/Main.lua", c.main}});
    Install();
    Restart();
    Boot();
    // The last case fails after the first scene has loaded, so reaching the scene is not yet a
    // successful launch; LaunchOk has to return as well.
    ASSERT_TRUE(PumpUntil([&] { return DownloadView::StartupLaunch().state == DownloadView::LaunchOutcome::State::Failed; }))
        << Screen();
    EXPECT_NE(DownloadView::StartupLaunch().failure.find(c.failure), npos) << DownloadView::StartupLaunch().failure;
  }
}

// The bundle res/hd.abx has level 2, above that of the install, so the normal start leaves it out.
// The script then raises the level and creates the object whose component downloads the rest while
// the game is running.
TEST_F(LaunchFlowTest, AStepDownloadFetchesTheRaisedLevelAndEndsInTheScriptsHandler) {
  Pack({{"Lua/Main.lua", R"(
HandlerDownloadByStep = { EndDownloadByStep = function() ended = true end }
function Main() end
function RaiseLevel()
  TarnCore.ResourceLoad.UpdateResourceLevel(2)
  stepper = TarnCore.ResourceLoad.LoadTemplate("Steps/Downloader")
end
)"},
        {"res/Steps/Downloader.tpl", R"({"name": "Downloader", "components": [{"type": "DownloadByStepManager"}]})"},
        {"res/HD/Sky.txt", "a big sky"}},
       "1", {{"levels", R"([{"pattern": "res/HD/**", "level": 2}])"}});
  Install();
  Boot();
  ASSERT_TRUE(PumpUntil([&] { return Launched(); })) << Screen();
  EXPECT_FALSE(fs::exists(update_ / "res/hd.abx")) << "above the level of the install";
  InstanceManager::Lua()->CallFunction("RaiseLevel");
  engine::SceneObject* stepper = engine::SceneObject::Find("Downloader");
  ASSERT_NE(stepper, nullptr);
  // The component the template calls DownloadByStepManager is found as a DownloadView. Its stage
  // is read from this pointer, because the start-up launcher went with its scene.
  auto* step = stepper->GetComponent<DownloadView>();
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->downloadType(), DownloadView::DownloadType::GameDownloadByStep);
  ASSERT_TRUE(PumpUntil([&] { return step->stage() == Stage::StepDownloadDone; })) << Screen();
  EXPECT_TRUE(fs::exists(update_ / "res/hd.abx"));
  EXPECT_NE(Screen().find("Txt_Tip: The download is complete.\n  [OK] (Btn_Sure)"), npos) << Screen();
  EXPECT_EQ(ConfigRequests(), 1) << "a step download asks no configuration";
  // The confirmation, not the end of the transfer, calls EndDownloadByStep in the script's handler
  // table.
  ASSERT_TRUE(Click("OK"));
  EXPECT_EQ(Global("ended"), "true");
}

TEST_F(LaunchFlowTest, AnAnswerThatArrivesAfterTheLauncherWentDoesNothing) {
  Pack({{"Lua/Main.lua", kGame}, {"res/Text/Hello.txt", "hello"}});
  Install();
  struct Case {
    std::string target;
    Stage stage;
  };
  // One case per request that can be under way when the launcher goes: the configuration answer
  // and the version record of the update check.
  for (const Case& c : {Case{"/game/config", Stage::Configuration},
                        Case{"/hot_update/110_110_1_1_1/appinfo.json", Stage::UpdateCheck}}) {
    SCOPED_TRACE(c.target);
    // The delay holds the answer back long enough for the launcher to be destroyed while its
    // request is still open.
    DelayAnswer(c.target, std::chrono::milliseconds(300));
    Restart();
    Boot();
    ASSERT_TRUE(PumpUntil([&] { return InStage(c.stage); }));
    engine::Destroy(engine::SceneObject::Find("Main"));
    // The destruction takes effect in a frame, so one has to run before the launcher is looked
    // for.
    Frame(0.0f);
    EXPECT_EQ(Launcher(), nullptr);
    EXPECT_EQ(Screen(), "") << "the screens closed with the launcher";
    // 400 ms outlast the 300 ms delay, so the answer has been sent by then. The 30 frames after
    // it, 2 ms apart, give it the chance to be delivered to a launcher that no longer exists.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    for (int i = 0; i < 30; ++i) {
      Frame(0.0f);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(Screen(), "");
    EXPECT_EQ(DownloadView::StartupLaunch().state, DownloadView::LaunchOutcome::State::NotStarted);
    // The delay is lifted so that this request does not slow down the next case, which passes
    // through the configuration exchange on its way to the update check.
    DelayAnswer(c.target, std::chrono::milliseconds(0));
  }
}

}  // namespace
}  // namespace launcher_test
