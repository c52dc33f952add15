// The files of a new project. Kept as literals here, not as embedded content,
// because they are templates: the project's name is filled in. The game key
// is one the start-up checks for updates with, so a new project updates
// from `tarn serve` as it is.
#include "release/NewProject.h"

#include <cctype>
#include <fstream>
#include <stdexcept>

#include "resources/UpdatedGameKeys.h"

namespace fs = std::filesystem;

namespace TarnRelease {

namespace {

// The @KEY@ and @GAMEKEY@ markers are replaced by Fill. The text must stay valid JSON after plain
// replacement, as nothing is escaped.
constexpr char kProjectFile[] = R"({
  "gameKey": "@GAMEKEY@",
  "gameIdentify": "com.example.@KEY@",
  "channelIdentify": "dev",
  "appVersion": "1.0",
  "version": "1",
  "sdkUrl": "http://127.0.0.1:8080",
  "gameUrl": "http://127.0.0.1:8080",
  "source": "dev",
  "language": "en",
  "levels": [],
  "bundles": []
}
)";

// The key lands inside Lua string literals, which holds because GameKeyFor lets no quote or
// backslash through. "Text/Welcome" has to match the file WriteNewProject puts at
// res/Text/Welcome.txt.
constexpr char kMain[] = R"(-- The game's entry: the launcher runs this file and calls Main once the
-- update check is done, then the launch steps, then LaunchOk.
local LogUtil = TarnCore.LogUtil
local ResourceLoad = TarnCore.ResourceLoad

function Main()
  LogUtil.Log("@KEY@: Main")
  local welcome = ResourceLoad.LoadTextAsset("Text/Welcome", true)
  if welcome then
    LogUtil.Log("@KEY@: " .. welcome.text)
  else
    LogUtil.LogError("@KEY@: the resource Text/Welcome is missing")
  end
end

function GetLaunchStepCount()
  return 1
end

function DoLaunchStep(step)
  return true
end

function GetInitSceneIndex()
  return 1  -- the scene the launch loads: "Game", after the start-up's "Main"
end

function LaunchOk()
  LogUtil.Log("@KEY@: LaunchOk")
end

function OnApplicationQuit()
end
)";

constexpr char kWelcome[] = "Welcome to @KEY@.\n";

// Each search restarts at the front, so it ends only if the inserted text never contains its own
// marker; a key from GameKeyFor has no "@". The lengths 5 and 9 are those of the markers and
// change with them.
std::string Fill(std::string text, const std::string& key) {
  for (std::size_t at; (at = text.find("@KEY@")) != std::string::npos;) text.replace(at, 5, key);
  const std::string gameKey(TarnCore::kUpdatedGameKeys[0]);
  for (std::size_t at; (at = text.find("@GAMEKEY@")) != std::string::npos;) text.replace(at, 9, gameKey);
  return text;
}

// Works byte by byte on the folder's last name: "My Game!" gives "My_Game_". A path with no last
// name, such as the root, gives "game".
std::string GameKeyFor(const fs::path& dir) {
  std::string key;
  for (unsigned char c : fs::absolute(dir).lexically_normal().filename().string())
    key += std::isalnum(c) || c == '-' || c == '_' ? static_cast<char>(c) : '_';
  return key.empty() ? "game" : key;
}

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a full disk shows in the stream's state before the test below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

void WriteNewProject(const fs::path& dir) {
  std::error_code ec;
  // With an error code, is_empty answers false on failure, so an unreadable folder is refused too.
  if (fs::exists(dir, ec) && !(fs::is_directory(dir, ec) && fs::is_empty(dir, ec)))
    throw std::runtime_error(dir.string() + " exists and is not an empty folder");
  const std::string key = GameKeyFor(dir);
  Write(dir / "tarn.json", Fill(kProjectFile, key));
  Write(dir / "Lua" / "Main.lua", Fill(kMain, key));
  Write(dir / "res" / "Text" / "Welcome.txt", Fill(kWelcome, key));
}

}  // namespace TarnRelease
