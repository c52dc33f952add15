// The launcher's update against a release server that fails in the ways a
// broken network or a failing CDN does, or serves a release its publisher
// did not sign: the player is told what went wrong and offered a retry,
// nothing half-written is left in the update directory but the bytes of
// transfers cut mid-body, kept to go on from, and the retry, once the
// server is well again, fetches what failed and launches the new version.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "FaultServer.h"
#include "LauncherTest.h"
#include "hotupdate/ResDownloader.h"
#include "hotupdate/UrlManager.h"
#include "resources/ContentHash.h"
#include "resources/PendingFile.h"
#include "resources/ReleaseSignature.h"

namespace launcher_test {
namespace {

using tarn_test::Fault;
using Stage = TarnCore::DownloadView::Stage;

constexpr auto npos = std::string::npos;
constexpr const char* kGame = R"(
function Main() end
function LaunchOk() launched = TarnCore.ResourceLoad.LoadTextAsset("Text/Hello", true).text end
)";

// Every file name below dir that only a writer stopped before its commit leaves.
std::vector<std::string> Leftovers(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && TarnCore::PendingFile::IsTemporaryName(e.path().filename().string()))
      names.push_back(e.path().string());
  return names;
}

using DownloadFaultsTest = LauncherTest;

TEST_F(DownloadFaultsTest, EveryFaultEndsInTheRetryOfferAndTheRetryLaunchesTheNewVersionOnceTheServerIsWell) {
  // One bundle per fault, each large enough to be cut in the middle.
  const std::map<std::string, Fault> faults = {
      {"stall", Fault::StallMidBody}, {"reset", Fault::Reset},        {"truncate", Fault::Truncate},
      {"oversize", Fault::Oversize},  {"missing", Fault::NotFound},   {"failing", Fault::ServerError},
      {"slowhead", Fault::SlowHeader},
  };
  auto project = [&](const std::string& version) {
    ProjectFiles files{{"Lua/Main.lua", kGame}, {"res/Text/Hello.txt", "hello " + version}};
    for (const auto& [name, fault] : faults) files["res/" + name + "/data.txt"] = std::string(200000, version[0]) + name;
    return files;
  };
  // The faults are those of whole files: the installed bundles, stored in
  // the package, would otherwise be patched past them.
  patchFrom_ = 0;
  Pack(project("1"));
  Install();
  Pack(project("2"), "2");
  tarn_test::FaultServer server(out_.string());
  ASSERT_TRUE(server.Available()) << server.Problem();
  const std::string dir = "/hot_update/110_110_1_1_2/";
  for (const auto& [name, fault] : faults) server.SetFault(dir + "res/" + name + ".abx", fault);

  Boot(true);
  std::string error;
  ASSERT_TRUE(TarnCore::UrlManager::SetHotUpdateOrigin(server.Origin(), &error)) << error;
  StartLauncher();
  // The stall and the slow head each wait out the ten seconds without data.
  ASSERT_TRUE(PumpUntil([&] { return InStage(Stage::Message); }, 60)) << Screen();
  EXPECT_EQ(Launcher()->waitingText(), "Some files could not be downloaded.");
  EXPECT_NE(Screen().find("[Retry] (Btn_Sure)"), npos) << Screen();
  const auto& errors = Launcher()->downloader()->GetDownloadError();
  ASSERT_EQ(errors.size(), faults.size());
  for (const auto& [name, fault] : faults) {
    const std::string url = server.Origin() + dir + "res/" + name + ".abx";
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(), [&](const std::string& e) { return e.find(url) != npos; }),
              1)
        << name;
    // Nothing of the new version under the final name.
    EXPECT_FALSE(fs::exists(update_ / ("res/" + name + ".abx"))) << name;
  }
  EXPECT_NE(std::find(errors.begin(), errors.end(),
                      server.Origin() + dir + "res/missing.abx response is error : httpResponse.StatusCode  NotFound"),
            errors.end());
  // Only the bytes of the transfers cut mid-body stay (with the server's
  // validator of them), under names made of the hash they are meant for.
  std::set<std::string> kept;
  for (const char* name : {"stall", "reset", "truncate"}) {
    const std::string target = (update_ / ("res/" + std::string(name) + ".abx")).string();
    const std::string sha = TarnCore::ContentHash::Sha256Hex(ReadFile(ReleaseDir("2") / ("res/" + std::string(name) + ".abx")));
    kept.insert(TarnCore::PendingFile::ResumableName(target, sha));
    kept.insert(TarnCore::PendingFile::CompanionName(target, sha));
  }
  const std::vector<std::string> left = Leftovers(update_);
  EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), kept);
  EXPECT_EQ(ReadFile(update_ / "res/text.abx"), ReadFile(ReleaseDir("2") / "res/text.abx")) << "what did arrive is kept";

  server.ClearFaults();
  const size_t before = server.Requests().size();
  ASSERT_TRUE(Click("Retry"));
  ASSERT_TRUE(PumpUntil([&] { return Launched(); })) << Screen();
  EXPECT_EQ(Global("launched"), "hello 2");
  std::vector<std::string> retried = server.Requests();
  retried.erase(retried.begin(), retried.begin() + static_cast<std::ptrdiff_t>(before));
  std::sort(retried.begin(), retried.end());
  // The retry checks the release again, asks once for its patch list (it
  // has none), and fetches the files that failed.
  std::vector<std::string> expected{dir + "appinfo.json", dir + "assetinfo.json", dir + "patchinfo.bin"};
  for (const auto& [name, fault] : faults) {
    expected.push_back(dir + "res/" + name + ".abx");
    EXPECT_EQ(ReadFile(update_ / ("res/" + name + ".abx")), ReadFile(ReleaseDir("2") / ("res/" + name + ".abx")))
        << name;
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(retried, expected) << "the retry fetches what failed, and only that";
  EXPECT_EQ(Leftovers(update_), std::vector<std::string>{});
}

TEST_F(DownloadFaultsTest, ARefusedSignatureEndsTheCheckInTheRetryOfferAndTheRetryTakesTheReleaseSignedAgain) {
  const auto key = TarnCore::ReleaseSignature::GenerateKeyPair();
  signingKey_ = project_.parent_path() / "release-key.pem";
  WriteFile(signingKey_, key.privatePem);
  const std::map<std::string, std::string> keyed = {{"releaseKey", "\"" + key.releaseKey + "\""}};
  Pack({{"Lua/Main.lua", kGame}, {"res/Text/Hello.txt", "hello 1"}}, "1", keyed);
  Install();
  Pack({{"Lua/Main.lua", kGame}, {"res/Text/Hello.txt", "hello 2"}}, "2", keyed);
  // The manifest served is not the one signed.
  const fs::path manifest = ReleaseDir("2") / "assetinfo.json";
  const std::string signedManifest = ReadFile(manifest);
  WriteFile(manifest, signedManifest + " ");

  Boot();
  ASSERT_TRUE(PumpUntil([&] { return InStage(Stage::Message); })) << Screen();
  EXPECT_EQ(Launcher()->waitingText().rfind("Could not reach the update server: error: the signature of ", 0), 0u)
      << Launcher()->waitingText();
  EXPECT_NE(Launcher()->waitingText().find("assetinfo.json is refused: it does not match the release key"), npos)
      << Launcher()->waitingText();
  EXPECT_NE(Screen().find("[Retry] (Btn_Sure)"), npos) << Screen();
  EXPECT_FALSE(fs::exists(update_ / "res/text.abx")) << "nothing of the refused release is fetched";

  WriteFile(manifest, signedManifest);
  ASSERT_TRUE(Click("Retry"));
  ASSERT_TRUE(PumpUntil([&] { return Launched(); })) << Screen();
  EXPECT_EQ(Global("launched"), "hello 2");
}

}  // namespace
}  // namespace launcher_test
