// Test support for the release toolchain: temporary folders, a fixture game
// project that touches every rule of the packer, readers for what a pack
// writes (files, zip entries, hashes computed independently of the packer),
// raw HTTP requests, and a way to run the `tarn` program.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "release/Packer.h"

namespace tarn_test {

namespace fs = std::filesystem;

// The fixture folder's files as the build embedded them.
std::vector<TarnRelease::EmbeddedFile> FixtureDefaults();

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

std::string ReadFile(const fs::path& file);
void WriteFile(const fs::path& file, const std::string& bytes);  // parents created

// Lowercase hex SHA-256 (OpenSSL's one-shot call, not the packer's).
std::string Sha256(const std::string& bytes);

// Every entry of a zip archive: name to bytes, in archive order of names.
std::map<std::string, std::string> ZipContents(const fs::path& archive);
// Every file below root (relative "/" names to bytes); names beginning with
// "." (and what is below them) are left out when skipHidden is set.
std::map<std::string, std::string> TreeContents(const fs::path& root, bool skipHidden = true);

// The bytes of a small real SQLite database with one table.
std::string SqliteDatabase(const std::string& table);

// The project file of the fixture with extra members (a JSON text of
// members, "" for none) and without the members named in drop.
std::string ProjectJson(const std::string& extra = "", const std::vector<std::string>& drop = {});

// Writes the fixture project into dir:
//   Lua/Main.lua, Lua/Extra/Late.lua (level 1)
//   Config/game.db, Release/first.txt
//   res/Heroes/Knight.tpl (names shared/hit.wav), res/Heroes/KnightIcon.png
//   res/Shared/hit.wav, res/Shared/Red.mat  -> res/common.abx by a rule,
//                                              level 5 by a rule
//   res/HD/Sky.png, res/HD/SkyDome.tpl (names shared/red.mat)  level 2
//   res/Ultra/Big.tpl (names hd/sky.png)                       level 3
//   res/Json/TipsConfig.json (the project's own tip texts)
//   ui/Lobby/ (depends on Common, image bg.png), ui/Common/
void WriteFixtureProject(const fs::path& dir);

TarnRelease::PackResult PackFixture(const fs::path& project, const fs::path& out, unsigned threads = 0,
                                    const fs::path& signingKey = {});
// The same with --replace: a re-pack of changed content under a version
// that was never published.
TarnRelease::PackResult RepackFixture(const fs::path& project, const fs::path& out);
// Every error and failure of a pack, one a line, for a failed assertion.
std::string Problems(const TarnRelease::PackResult& result);

// Sends request (raw bytes) to 127.0.0.1:port and reads until the server
// closes the connection or a second passes without a byte.
std::string RawHttp(int port, const std::string& request);

// The server block docs/hot-update.md publishes, listening on "@PORT@" and
// serving "@ROOT@" (for NginxServer); its configuration answer names
// version "2".
std::string PublishedServerBlock();

struct ProgramRun {
  int exitCode = -1;
  std::string out, err;
};
// Runs the tarn program with args, in the folder cwd (by default this
// process's), and waits for it (at most 60 s).
ProgramRun RunTarn(const std::vector<std::string>& args, const fs::path& cwd = {});

}  // namespace tarn_test
