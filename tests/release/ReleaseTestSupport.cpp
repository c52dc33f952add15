// The release tests' shared pieces.
#include "ReleaseTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <openssl/sha.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sqlite3.h>
#include <zip.h>

#include "ChildProcess.h"
#include "TestArchives.h"

// Builds the input of the release tests and reads back what a pack or a program run produced.
// WriteFixtureProject lays out a small game project through WriteFile, with its project file from
// ProjectJson and its database from SqliteDatabase, and PackFixture or RepackFixture hands such a
// folder to TarnRelease::Pack. ReadFile, ZipContents and TreeContents turn results into strings
// and maps that a test can compare with ==. RunTarn and RawHttp work from outside instead, through
// a child process and a socket. The helpers keep no state between calls: what they touch is a path
// they are given or a TempDir of their own.
extern char** environ;

namespace tarn_test {

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tarn-release-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable string, and path_ can only be taken
  // after the call.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing out of the destructor, which
  // would end the test process.
  fs::remove_all(path_, ec);
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream bytes;
  // An empty file inserts nothing and only sets the fail bit of bytes; str() still returns "".
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  // One check covers a failed open too, because writing to a stream that is not open sets its fail
  // bit.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string Sha256(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : digest) {
    // High half first: the byte 0xAF gives index 10, "a", then index 15, "f". The bytes are
    // unsigned, so no index is negative.
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

std::map<std::string, std::string> ZipContents(const fs::path& archive) {
  int code = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!z) throw std::runtime_error("not a zip archive: " + archive.string());
  std::map<std::string, std::string> out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    std::string bytes(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, bytes.data(), st.size);
    zip_fclose(f);
    // The map sorts by name, so the order of entries in the archive is lost here; a test of that
    // order has to walk the index itself.
    out[st.name] = bytes;
  }
  zip_discard(z);
  return out;
}

std::map<std::string, std::string> TreeContents(const fs::path& root, bool skipHidden) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (skipHidden && it->path().filename().string().starts_with(".")) {
      // Without this the walk would go down into a hidden folder and list its files, whose own
      // names need not begin with a dot.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) out[it->path().lexically_relative(root).generic_string()] = ReadFile(it->path());
  }
  return out;
}

std::string SqliteDatabase(const std::string& table) {
  TempDir dir;
  const fs::path file = dir / "db.sqlite";
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  const std::string sql = "CREATE TABLE " + table + " (id INTEGER, name TEXT); INSERT INTO " + table +
                          " VALUES (1, 'one'), (2, 'two');";
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  // The database is closed by now, and the bytes are read before dir goes out of scope and removes
  // the file.
  return ReadFile(file);
}

std::string ProjectJson(const std::string& extra, const std::vector<std::string>& drop) {
  rapidjson::Document doc;
  doc.Parse(R"({"gameKey":"fixture","gameIdentify":"com.example.fixture","channelIdentify":"test",
    "appVersion":"2.0","version":"3","sdkUrl":"http://127.0.0.1:1","gameUrl":"http://127.0.0.1:2",
    "source":"test","language":"en","updateNotice":"Fixture notice",
    "levels":[{"pattern":"Lua/Extra/**","level":1},{"pattern":"res/HD/**","level":2},
              {"pattern":"res/Ultra/**","level":3},{"pattern":"res/Shared/**","level":5}],
    "bundles":[{"pattern":"res/Shared/**","bundle":"res/common.abx"}]})");
  // Dropping comes before adding, so a name given both in drop and in extra ends up with the value
  // from extra.
  for (const auto& name : drop) doc.RemoveMember(name.c_str());
  if (!extra.empty()) {
    // Sharing doc's allocator lets the members be moved over below without a copy: their memory
    // belongs to doc and outlives more.
    rapidjson::Document more(&doc.GetAllocator());
    more.Parse(("{" + extra + "}").c_str());
    // A text that does not parse leaves more without an object, so bad JSON ends here as well.
    if (!more.IsObject()) throw std::runtime_error("bad extra members: " + extra);
    for (auto& m : more.GetObject()) {
      // AddMember does not look for an existing name. Removing first makes "version":"1" replace
      // the fixture's "3" instead of standing beside it; for a name doc lacks, the removal does
      // nothing.
      doc.RemoveMember(m.name.GetString());
      doc.AddMember(m.name, m.value, doc.GetAllocator());
    }
  }
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> w(out);
  doc.Accept(w);
  return out.GetString();
}

void WriteFixtureProject(const fs::path& dir) {
  WriteFile(dir / "tarn.json", ProjectJson());
  WriteFile(dir / "Lua/Main.lua", "function Main() TarnCore.LogUtil.Log('fixture Main') end\n");
  WriteFile(dir / "Lua/Extra/Late.lua", "return { late = true }\n");
  WriteFile(dir / "Config/game.db", SqliteDatabase("heroes"));
  WriteFile(dir / "Release/first.txt", "copied out at first start\n");
  WriteFile(dir / "res/Heroes/Knight.tpl",
            R"({"name":"Knight","components":[{"type":"AudioPlayer","clip":"shared/hit.wav"}]})");
  WriteFile(dir / "res/Heroes/KnightIcon.png", PngImage(4, 4));
  WriteFile(dir / "res/Shared/hit.wav", WaveFile(1, 8000, 800));
  WriteFile(dir / "res/Shared/Red.mat", R"({"color":[1,0,0,1]})");
  WriteFile(dir / "res/HD/Sky.png", PngImage(8, 8));
  // A level 2 template that names a level 5 material, in lower case although the file is
  // Shared/Red.mat. Keep such differences in case and level when editing the fixture, since they
  // are part of what a pack of it exercises.
  WriteFile(dir / "res/HD/SkyDome.tpl", R"({"name":"Sky","components":[{"type":"SkinnedMeshRenderer","material":"shared/red.mat"}]})");
  WriteFile(dir / "res/Ultra/Big.tpl", R"({"name":"Big","children":[{"name":"Backdrop","image":"hd/sky.png"}]})");
  WriteFile(dir / "res/Json/TipsConfig.json", R"({"tips":[{"name":"retry","zh_cn":"重试","en":"Again"}]})");
  WriteFile(dir / "ui/Lobby/package.json",
            R"({"name":"Lobby","dependencies":[{"name":"Common"}],)"
            R"("items":[{"name":"bg","type":"image","file":"bg.png"},{"name":"LobbyWindow","children":[{"name":"icon","type":"loader","url":"ui://Lobby/bg"}]}]})");
  WriteFile(dir / "ui/Lobby/bg.png", PngImage(2, 2));
  WriteFile(dir / "ui/Common/package.json", R"({"name":"Common","items":[]})");
}

// Problems with the content come back in the result, so a caller has to look at it, usually
// through Problems. Since replace is not set here, packing twice into one out folder calls for two
// versions, as the client update test does with "1" and "2".
TarnRelease::PackResult PackFixture(const fs::path& project, const fs::path& out, unsigned threads,
                                    const fs::path& signingKey) {
  TarnRelease::PackOptions options;
  options.signingKey = signingKey;
  options.project = project;
  options.out = out;
  options.defaults = FixtureDefaults();
  options.threads = threads;
  return TarnRelease::Pack(options);
}

TarnRelease::PackResult RepackFixture(const fs::path& project, const fs::path& out) {
  TarnRelease::PackOptions options;
  options.project = project;
  options.out = out;
  options.defaults = FixtureDefaults();
  options.replace = true;
  return TarnRelease::Pack(options);
}

// Returns "" when there is nothing to report, which lets a test assert on empty(). Each entry
// starts with a line break so that the list stands below the assertion's own text.
std::string Problems(const TarnRelease::PackResult& result) {
  std::string all;
  for (const auto& e : result.errors) all += "\n  error: " + e.Text();
  for (const auto& e : result.failures) all += "\n  failure: " + e.Text();
  return all;
}

std::string RawHttp(int port, const std::string& request) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(s);
    // A text no server would send, so that a refused connection differs from one closed without an
    // answer, which gives "".
    return "<no connection>";
  }
  ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
  std::string response;
  char buffer[65536];
  while (true) {
    pollfd p{s, POLLIN, 0};
    // The second is counted anew for each wait, not for the whole answer. Without it, recv would
    // block on a connection the server keeps open.
    if (::poll(&p, 1, 1000) <= 0) break;
    const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    response.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(s);
  return response;
}

// Output goes to files rather than pipes, so a program that prints a lot cannot stall on a full
// pipe while this process only waits for it.
ProgramRun RunTarn(const std::vector<std::string>& args, const fs::path& cwd) {
  TempDir dir;
  const std::string out = (dir / "out").string(), err = (dir / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With standard input at end of file, a program that reads it does not hang waiting for a
  // terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Only the child changes folder; the test process stays where it is.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<std::string> all = {TARN_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of all, so all must not change from here until the spawn.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ProgramRun run;
  if (::posix_spawn(&pid, TARN_BINARY, &actions, nullptr, argv.data(), environ) != 0) return run;
  posix_spawn_file_actions_destroy(&actions);
  const int status = WaitOrKill(pid, std::chrono::seconds(60)).status;
  // A child ended by a signal has no exit status and gives -1, the same value as a program that
  // could not be started.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(out);
  run.err = ReadFile(err);
  return run;
}

}  // namespace tarn_test
