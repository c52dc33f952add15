// Hostile releases through the whole start-up, on releases the real packer
// made: a signed client that is offered an older release under a newer
// folder stays on what it has, and a script that arrives as bytecode, valid
// or mutated, fails the launch with a Lua error naming the file instead of
// crashing the client; each time the install then launches against an
// honest server.
#include <gtest/gtest.h>

#include <lua.hpp>

#include "LauncherTest.h"
#include "hotupdate/LaunchRecord.h"
#include "resources/AssetTotalInfo.h"
#include "resources/ContentHash.h"
#include "resources/ReleaseIdentity.h"
#include "resources/ReleaseSignature.h"
#include "LuaBytecode.h"

namespace launcher_test {
namespace {

using TarnCore::DownloadView;
using Stage = TarnCore::DownloadView::Stage;
constexpr auto npos = std::string::npos;

std::string Game(const std::string& version) {
  return "function Main() end\nfunction LaunchOk() launched = '" + version + "' end\n";
}

using HostileLaunchTest = LauncherTest;

TEST_F(HostileLaunchTest, ASignedClientOfferedAnOlderReleaseUnderANewerFolderStaysOnItsOwn) {
  const auto key = TarnCore::ReleaseSignature::GenerateKeyPair();
  signingKey_ = project_.parent_path() / "release-key.pem";
  WriteFile(signingKey_, key.privatePem);
  const std::map<std::string, std::string> keyed = {{"releaseKey", "\"" + key.releaseKey + "\""}};
  Pack({{"Lua/Main.lua", Game("one")}}, "1", keyed);
  Install();
  Pack({{"Lua/Main.lua", Game("two")}}, "2", keyed);
  Boot();
  ASSERT_TRUE(PumpUntil([&] { return Launched(); })) << Screen();
  ASSERT_EQ(Global("launched"), "two");

  // Version 1, copied unchanged (signatures and all) as version 3.
  fs::copy(ReleaseDir("1"), ReleaseDir("3"), fs::copy_options::recursive);
  AnswerConfig(R"({"code":1,"data":{"hot_version":"3"}})");
  Restart();
  Boot();
  ASSERT_TRUE(PumpUntil([&] { return InStage(Stage::Message); })) << Screen();
  EXPECT_NE(Launcher()->waitingText().find("appinfo.json is refused: it is signed as version 1, not 3"), npos)
      << Launcher()->waitingText();
  EXPECT_EQ(ReadFile(update_ / "Lua/Main.lua"), Game("two"));

  // The publisher's way back: version 1's content as a new version 4.
  Pack({{"Lua/Main.lua", Game("one")}}, "4", keyed);
  AnswerConfig(std::nullopt);
  Restart();
  Boot();
  ASSERT_TRUE(PumpUntil([&] { return Launched(); })) << Screen();
  EXPECT_EQ(Global("launched"), "one");
}

TEST_F(HostileLaunchTest, ABytecodeScriptFailsTheLaunchNamingTheFileIsRolledBackAndAnHonestReleaseLaunchesAfter) {
  Pack({{"Lua/Main.lua", Game("one")}});
  Install();
  for (bool mutated : {false, true}) {
    SCOPED_TRACE(mutated ? "mutated bytecode" : "valid bytecode");
    Pack({{"Lua/Main.lua", Game("two")}}, "2");
    // The server swaps the script for bytecode and lists it as it is, with
    // a total hash to match: every check of the download passes.
    const fs::path release = ReleaseDir("2");
    const std::string bytes = tarn_test::LuaBytecode(Game("bytecode"), mutated);
    WriteFile(release / "Lua/Main.lua", bytes);
    auto manifest = TarnCore::AssetTotalInfo::FromJson(ReadFile(release / "assetinfo.json"));
    ASSERT_TRUE(manifest);
    for (auto& entry : manifest->allLuaAsset) {
      if (entry.bundleName != "Lua/Main.lua") continue;
      entry.hash = TarnCore::ContentHash::Sha256Hex(bytes);
      entry.fileSize = static_cast<int64_t>(bytes.size());
    }
    WriteFile(release / "assetinfo.json", manifest->ToJson());
    auto record = TarnCore::AppInfo::FromJson(ReadFile(release / "appinfo.json"));
    ASSERT_TRUE(record);
    record->assetTotalHash = TarnCore::ReleaseIdentity::TotalHash(*manifest);
    WriteFile(release / "appinfo.json", record->ToJson());

    Restart();
    Boot();
    // The chunk is refused, the launch fails, and the device returns to the
    // release it ran before in the same run.
    ASSERT_TRUE(PumpUntil([&] { return Launched(); })) << Screen();
    EXPECT_EQ(Global("launched"), "one");
    const auto& rollback = TarnCore::RunRollback();
    EXPECT_NE(rollback.reason.find("Lua/Main.lua: attempt to load a binary chunk"), npos) << rollback.reason;
    EXPECT_NE(ReadFile(update_ / "Lua/Main.lua"), bytes);
  }
  // The honest release, packed again as version 3, replaces it.
  Pack({{"Lua/Main.lua", Game("three")}}, "3");
  Restart();
  Boot();
  ASSERT_TRUE(PumpUntil([&] { return Launched(); })) << Screen();
  EXPECT_EQ(Global("launched"), "three");
}

TEST_F(HostileLaunchTest, AScriptsLoadstringRefusesBytecodeAndTheGameGoesOn) {
  Pack({{"Lua/Main.lua", R"(
function Main() end
function LaunchOk()
  local f, message = loadstring(string.dump(function() return 1 end), "=downloaded")
  refused = tostring(f) .. " " .. message
  local g = loadstring("return 'text'")
  launched = g()
end
)"}});
  Install();
  Boot();
  ASSERT_TRUE(PumpUntil([&] { return Launched(); })) << Screen();
  EXPECT_EQ(Global("refused"), "nil downloaded: attempt to load a binary chunk (scripts are loaded as text only)");
  EXPECT_EQ(Global("launched"), "text");
}

}  // namespace
}  // namespace launcher_test
