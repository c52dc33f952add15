// The launcher fixture: a packed project, its server, the start-up.
#include "LauncherTest.h"

#include <cstdlib>
#include <fstream>

#include <lua.hpp>
#include <zip.h>
#include <rapidjson/document.h>

#include "LuaGlobals.h"
#include "ServeOnLoopback.h"
#include "core/InstanceManager.h"
#include "engine/EngineLog.h"
#include "engine/Prefs.h"
#include "engine/Scenes.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "hotupdate/UrlManager.h"
#include "launcher/DefaultContent.h"
#include "launcher/UpdateLoadingManager.h"
#include "lua/LuaManager.h"
#include "luabind/LuaState.h"
#include "release/Packer.h"
#include "uitk/Root.h"
#include "uitk/TextScreen.h"

namespace launcher_test {

// A file that cannot be opened reads as "", the same as an empty one, so a caller cannot tell the
// two apart.
std::string LauncherTest::ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, closed at the end of its statement, so the text is in the file by the
// time this returns.
void LauncherTest::WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

namespace {

// Boot() registers this as the script global test_frame.
int FrameCount(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(engine::Time::FrameCount()));
  return 1;
}

}  // namespace

// The serving thread starts last, after the handlers it runs are set. Its port goes into
// ServerUrl(), which both Pack() and Boot() use.
LauncherTest::LauncherTest() {
  // mkdtemp writes the chosen name over the six X's in place, so the pattern has to be a mutable
  // string.
  std::string pattern = (fs::temp_directory_path() / "tarn-launcher-XXXXXX").string();
  root_ = ::mkdtemp(pattern.data());
  device_ = root_ / "device";
  project_ = root_ / "project";
  out_ = root_ / "out";
  update_ = device_ / "files/QZ/update";
  fs::create_directories(device_);
  fs::create_directories(out_);
  Restart();

  // Runs before routing for each request. Unhandled lets the request go on to the Post route or
  // the mounted folder, so this only records and delays.
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    std::chrono::milliseconds delay{0};
    {
      std::lock_guard lock(lock_);
      if (req.method == "GET") gets_.push_back(req.path);
      if (auto it = delays_.find(req.path); it != delays_.end()) delay = it->second;
    }
    // Sleeps with the lock released; otherwise one delayed answer would also hold up other
    // requests and the test's own calls to Gets() or AnswerConfig().
    std::this_thread::sleep_for(delay);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_.Post("/game/config", [this](const httplib::Request&, httplib::Response& res) {
    ++configRequests_;
    std::optional<std::string> answer;
    {
      std::lock_guard lock(lock_);
      answer = configAnswer_;
    }
    // Read anew for each request, so the answer follows the latest Pack() without restarting the
    // server.
    res.set_content(answer ? *answer : ReadFile(out_ / "config-answer.json"), "application/json");
  });
  server_.set_mount_point("/", out_.string());
  // An idle connection should not keep a server thread waiting for its next request, which would
  // hold up the join in the destructor.
  server_.set_keep_alive_timeout(0);
  port_ = tarn_test::ServeOnLoopback(server_, serverThread_);
}

// The handlers use this object's members, so the server is stopped and its thread joined before
// anything is torn down. The folder goes last, and the error_code overload keeps a failed removal
// from throwing out of a destructor.
LauncherTest::~LauncherTest() {
  engine::EngineLog::KeepEnabled(false);  // process-wide: a test that kept the log on ends it
  server_.stop();
  serverThread_.join();
  engine_.reset();
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void LauncherTest::Pack(const ProjectFiles& files, const std::string& version,
                        const std::map<std::string, std::string>& members) {
  std::map<std::string, std::string> project = {
      {"gameKey", "\"110_110_1_1\""}, {"gameIdentify", "\"com.example.launcher\""}, {"channelIdentify", "\"dev\""},
      {"appVersion", "\"1.0\""},      {"sdkUrl", "\"" + ServerUrl() + "\""},     {"language", "\"en\""}};
  // Values go into the JSON as they are, so a string needs its own quotes: {"language", "\"de\""}
  // replaces the default "en".
  for (const auto& [key, value] : members) project[key] = value;
  std::string json = "{";
  // The size is 1 only while json is just "{", so the first key gets no comma. The map sorts the
  // keys, giving {"appVersion":"1.0","channelIdentify":"dev" and so on.
  for (const auto& [key, value] : project) json += (json.size() > 1 ? ",\"" : "\"") + key + "\":" + value;
  json += "}";
  std::error_code ec;
  // Clears files the previous project had and this one lacks. out_ is kept, so earlier packs stay
  // there for patchFrom_.
  fs::remove_all(project_, ec);
  WriteFile(project_ / "tarn.json", json);
  for (const auto& [name, text] : files) WriteFile(project_ / name, text);

  TarnRelease::PackOptions options;
  options.project = project_;
  options.out = out_;
  options.version = version;
  options.defaults = TarnCore::DefaultContentFiles();
  options.signingKey = signingKey_;
  options.patchFrom = patchFrom_;
  options.threads = 2;
  // A test packs game after game under the same versions, none published.
  options.replace = true;
  TarnRelease::PackResult result = TarnRelease::Pack(options);
  // These failures are recorded without ending the test, which goes on after Pack() returns.
  for (const auto& e : result.errors) ADD_FAILURE() << "pack: " << e.Text();
  for (const auto& e : result.failures) ADD_FAILURE() << "pack: " << e.Text();
}

void LauncherTest::Install() {
  // Replaces only the package; whatever earlier starts left in the device folder stays, as in an
  // application upgrade.
  fs::copy_file(out_ / "base.apk", device_ / "base.apk", fs::copy_options::overwrite_existing);
}

void LauncherTest::RemoveFromPackage(const std::string& entry) {
  int error = 0;
  zip_t* archive = zip_open((device_ / "base.apk").c_str(), 0, &error);
  ASSERT_NE(archive, nullptr) << "cannot open the package";
  const zip_int64_t index = zip_name_locate(archive, entry.c_str(), 0);
  EXPECT_GE(index, 0) << entry << " is not in the package";
  // zip_name_locate gives -1 for a missing entry, which the cast would turn into a huge index,
  // hence the guard.
  if (index >= 0) zip_delete(archive, static_cast<zip_uint64_t>(index));
  // libzip applies the deletion only when the archive is closed, so this result tells whether the
  // package really changed.
  EXPECT_EQ(zip_close(archive), 0);
}

void LauncherTest::ReplaceInPackage(const std::string& entry, const std::string& bytes) {
  int error = 0;
  zip_t* archive = zip_open((device_ / "base.apk").c_str(), 0, &error);
  ASSERT_NE(archive, nullptr) << "cannot open the package";
  zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
  // With ZIP_FL_OVERWRITE an existing entry is replaced, and one not yet in the package is added.
  EXPECT_GE(zip_file_add(archive, entry.c_str(), source, ZIP_FL_OVERWRITE), 0) << entry;
  EXPECT_EQ(zip_close(archive), 0);  // reads the buffer, which lives until here
}

// A missing package or entry gives "", as an empty entry does.
std::string LauncherTest::ReadFromPackage(const std::string& entry) {
  int error = 0;
  zip_t* archive = zip_open((device_ / "base.apk").c_str(), ZIP_RDONLY, &error);
  if (!archive) return {};
  std::string bytes;
  if (zip_file_t* file = zip_fopen(archive, entry.c_str(), 0)) {
    char buffer[4096];
    for (zip_int64_t n; (n = zip_fread(file, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
    zip_fclose(file);
  }
  zip_discard(archive);
  return bytes;
}

void LauncherTest::AnswerConfig(std::optional<std::string> body) {
  std::lock_guard lock(lock_);
  configAnswer_ = std::move(body);
}

// The target is matched against the request path without its query. The delay holds for every
// later request until set again; 0 ms ends it.
void LauncherTest::DelayAnswer(const std::string& target, std::chrono::milliseconds delay) {
  std::lock_guard lock(lock_);
  delays_[target] = delay;
}

std::vector<std::string> LauncherTest::Gets() {
  std::lock_guard lock(lock_);
  return gets_;
}

// The prefix is Pack()'s default gameKey, so version "2" gives hot_update/110_110_1_1_2. A gameKey
// passed in members is not followed here.
fs::path LauncherTest::ReleaseDir(const std::string& version) const {
  return out_ / "hot_update" / ("110_110_1_1_" + version);
}

void LauncherTest::Restart() {
  main_ = {};
  // Without this reset the new engine would be constructed while the old one still exists, since
  // assignment destroys the old one last.
  engine_.reset();
  engine_ = std::make_unique<engine::Engine>(engine::EngineOptions{device_});
  ::setenv("TARN_DEVICE_DIR", device_.c_str(), 1);
}

TarnGame::GameMain* LauncherTest::Boot(bool deferStart) {
  std::string error;
  if (!TarnCore::UrlManager::SetHotUpdateOrigin(ServerUrl(), &error)) ADD_FAILURE() << error;
  if (deferStart) {
    engine::Prefs::SetString("splash_code", "test");
    // Keeps the splash's completion callback instead of calling it; StartLauncher() calls it
    // later.
    TarnGame::GameMain::SetSplashPlayer(
        [this](const std::string&, std::function<void()> finished) { startLauncher_ = std::move(finished); });
  }
  engine::Scenes::Add("Main", [this] { main_ = engine::SceneObject::Create("Main")->AddComponent<TarnGame::GameMain>(); });
  engine::Scenes::Add("Game", [] { engine::SceneObject::Create("GameScene"); });
  // Scene 0 is "Main", the first one added, and its callback sets main_.
  engine::Scenes::Load(0);
  lua_State* L = InstanceManager::Lua()->lua()->L();
  lua_pushcfunction(L, FrameCount);
  // Set after the scene load, so a script that runs during the load does not find test_frame yet.
  lua_setglobal(L, "test_frame");
  return main_.get();
}

void LauncherTest::StartLauncher() {
  ASSERT_TRUE(startLauncher_) << "Boot(true) first";
  engine::Prefs::SetString("splash_code", "");
  startLauncher_();
}

// done() is checked before each frame, so a condition that already holds runs none, and once more
// after the deadline to count the last frame. The short sleep gives the server and other threads
// real time while game time stands still.
bool LauncherTest::PumpUntil(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    Frame(0.0f);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return done();
}

bool LauncherTest::Launched() const {
  return TarnCore::DownloadView::StartupLaunch().state == TarnCore::DownloadView::LaunchOutcome::State::Launched;
}

// Gives -1 when the launcher, its update window or the bar is missing, which sets that apart from
// a bar standing at 0.
double LauncherTest::Bar() const {
  auto* window = Launcher() ? Launcher()->screens().updateWindow() : nullptr;
  auto* bar = window ? window->contentPane()->GetChild<uitk::ProgressBar>("Pro_Loading") : nullptr;
  return bar ? bar->value() : -1;
}

std::string LauncherTest::Line() const {
  auto* window = Launcher() ? Launcher()->screens().updateWindow() : nullptr;
  auto* line = window ? window->contentPane()->GetChild<uitk::TextField>("m_Text_percent") : nullptr;
  return line ? line->text() : "";
}

std::string LauncherTest::Screen() { return uitk::RenderScreen(); }
bool LauncherTest::Click(const std::string& button) { return uitk::Root::Instance().ClickButton(button); }

std::vector<std::string> LauncherTest::AnalyticsTypes() {
  rapidjson::Document events = sdk_test::Json(VCONTROL(vantcore_control_analytics_events)());
  std::vector<std::string> types;
  // rapidjson asserts on HasMember for a value that is not an object, so the type is tested first.
  if (!events.IsObject() || !events.HasMember("events")) return types;
  // Events without a commit type are skipped, so the list can be shorter than the events sent.
  for (const auto& e : events["events"].GetArray())
    if (e.HasMember("AnalysisParamCommitType")) types.push_back(e["AnalysisParamCommitType"].GetString());
  return types;
}

std::string LauncherTest::LastAnalyticsType() {
  const std::vector<std::string> types = AnalyticsTypes();
  return types.empty() ? "(none sent)" : types.back();
}

std::string LauncherTest::Global(const char* name) {
  return tarn_test::GlobalText(InstanceManager::Lua()->lua()->L(), name);
}

}  // namespace launcher_test
