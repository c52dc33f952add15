// The hot-update fixture: release trees, the loopback server, the device.
#include "HotUpdateTest.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "ServeOnLoopback.h"
#include "core/InstanceManager.h"
#include "core/LoomManager.h"
#include "hotupdate/UpdateSwitches.h"
#include "hotupdate/UrlManager.h"
#include "resources/ContentHash.h"
#include "resources/PendingFile.h"
#include "resources/ResourceLoad.h"

namespace hotupdate_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TarnCore::AssetInfo;

// Files are keyed by name, but entries are appended: adding a name twice keeps the last content
// and leaves two entries. The returned reference points into a vector, so the next Add to the same
// list can invalidate it; finish editing an entry before adding another.
AssetInfo& Release::Add(const std::string& name, const std::string& content, int level) {
  files[name] = content;
  std::vector<AssetInfo>* list = manifest.ListFor(name);
  if (!list) list = &manifest.configAsset;
  AssetInfo& entry = list->emplace_back();
  entry.bundleName = name;
  entry.hash = TarnCore::ContentHash::Sha256Hex(content);
  entry.fileSize = static_cast<int64_t>(content.size());
  entry.level = level;
  return entry;
}

// Call after the last Add and after any edit to an entry's name or hash, since the total is
// computed once from what the lists hold now.
void Release::Seal() {
  std::vector<std::string> lines;
  for (auto* list : {&manifest.allAssetBundles, &manifest.allLuaAsset, &manifest.configAsset,
                     &manifest.needReleaseAsset})
    for (const AssetInfo& e : *list) lines.push_back(e.bundleName + '\t' + e.hash + '\n');
  // Sorting makes the total independent of which list an entry is in and of the order of the Add
  // calls.
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const auto& l : lines) all += l;
  appInfo.assetTotalHash = TarnCore::ContentHash::Sha256Hex(all);
}

// Deletes nothing under dir, so files of an earlier release that this one does not name stay there
// and are still served.
void Release::WriteTo(const std::string& dir) const {
  for (const auto& [name, content] : files) tarn_test::WriteText(dir + "/" + name, content);
  tarn_test::WriteText(dir + "/assetinfo.json", manifest.ToJson());
  tarn_test::WriteText(dir + "/appinfo.json", appInfo.ToJson());
}

// Runs on the server's threads. Each request is recorded, intercepted or not; false means no
// handler was set for its path. The path carries no query string, so one interception covers every
// query on it.
bool HotUpdateTest::Answer(const httplib::Request& req, httplib::Response& res) {
  httplib::Server::Handler handler;
  {
    // The handler is copied out under the lock and called after its release, so a slow one does
    // not block Requests() or other answers, and it may itself call Intercept.
    std::lock_guard lock(lock_);
    requests_.push_back(req.path);
    if (auto it = intercepts_.find(req.path); it != intercepts_.end()) handler = it->second;
  }
  if (!handler) return false;
  handler(req, res);
  return true;
}

HotUpdateTest::HotUpdateTest(const std::string& gameConfig) : HotUpdateTest(gameConfig, {}, {}, false) {}

HotUpdateTest::HotUpdateTest(const std::string& gameConfig, const tarn_test::ZipEntries& packaged,
                             const tarn_test::ZipEntries& expansion, bool stored)
    : root_(Device("cdn")) {
  // Must come before the mount: the server refuses to mount a folder that does not exist, and this
  // creates root_ as well.
  fs::create_directories(ReleaseDir());
  // GETs are intercepted before the file handler; a POST's body is only
  // read on the way to a route, so POSTs go through one.
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // Leaving before Answer also keeps a POST from being recorded twice, here and in its route.
    if (req.method == "POST") return httplib::Server::HandlerResponse::Unhandled;
    return Answer(req, res) ? httplib::Server::HandlerResponse::Handled : httplib::Server::HandlerResponse::Unhandled;
  });
  server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
    if (!Answer(req, res)) res.status = 404;
  });
  server_.set_mount_point("/", root_);
  server_.set_keep_alive_timeout(1);
  // The port is known only from here on, and the default game configuration below needs it through
  // Url.
  port_ = tarn_test::ServeOnLoopback(server_, serverThread_);

  tarn_test::ZipEntries package = {{"assets/gameconfig.json", gameConfig.empty() ? R"({"sdkUrl":")" + Url("") +
                                                                   R"(","gameKey":"110_110_1_1","release":false,"test_Version":"7"})"
                                                             : gameConfig}};
  for (const auto& [name, bytes] : packaged) package.emplace_back("assets/pkg/" + name, bytes);
  tarn_test::WriteZip(Device("base.apk"), package, stored);
  if (!expansion.empty()) tarn_test::WriteZip(Device("main.obb"), expansion, stored);
  InstanceManager::Loom();
  InstanceManager::Url()->OnInitUrl();
  std::string error;
  if (!TarnCore::UrlManager::SetHotUpdateOrigin(Url(""), &error)) ADD_FAILURE() << error;
  TarnCore::UpdateSwitches::SetEnableUpdate(true);
  TarnCore::ResourceLoad::SetEnableAssetBundle(true);
  TarnCore::ResourceLoad::InitSearchPaths();

  down_ = std::make_shared<TarnCore::ResDownloader>();
  down_->SetCheckHandler([this](TarnCore::ResDownloader::UpdateMode mode, const std::string& error) {
    ++last_.calls;
    last_.mode = mode;
    last_.error = error;
  });
}

// The join must happen here: destroying a joinable thread ends the process, and the lock and maps
// the handlers use are destroyed before the thread member.
HotUpdateTest::~HotUpdateTest() {
  if (down_) down_->Clear();
  server_.stop();
  serverThread_.join();
}

std::string HotUpdateTest::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string HotUpdateTest::ReleaseDir() const { return root_ + kReleasePath; }

// Without a manifest, an "assetinfo.json" already in the update directory is left as it is.
void HotUpdateTest::WriteLocal(const TarnCore::AppInfo& info,
                               const std::optional<TarnCore::AssetTotalInfo>& manifest) {
  tarn_test::WriteText(UpdateDir() + "/appinfo.json", info.ToJson());
  if (manifest) tarn_test::WriteText(UpdateDir() + "/assetinfo.json", manifest->ToJson());
  TarnCore::ResourceLoad::ClearLocalAppInfo();
}

// With the error code, a missing update directory gives an empty list instead of an exception.
std::vector<std::string> HotUpdateTest::Leftovers() const {
  std::vector<std::string> left;
  std::error_code ec;
  for (const auto& p : fs::recursive_directory_iterator(UpdateDir(), ec))
    if (TarnCore::PendingFile::IsTemporaryName(p.path().filename().string())) left.push_back(p.path().string());
  return left;
}

// Returns a copy, because server threads may append while the caller reads.
std::vector<std::string> HotUpdateTest::Requests() {
  std::lock_guard lock(lock_);
  return requests_;
}

void HotUpdateTest::Intercept(const std::string& target, httplib::Server::Handler handler) {
  std::lock_guard lock(lock_);
  intercepts_[target] = std::move(handler);
}

// The condition is tested before each frame, so one that already holds runs none, and once more
// after the deadline, so the last frame's result counts. The sleep gives other threads real time,
// which frames of zero length do not.
bool HotUpdateTest::PumpUntil(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    Frame(0.0f);
    std::this_thread::sleep_for(1ms);
  }
  return done();
}

// Resetting the result first keeps an earlier check's call from ending the wait. If no answer
// comes in time, calls is still 0 in the result.
CheckResult HotUpdateTest::Check() {
  last_ = CheckResult{};
  down_->Clear();
  down_->CheckUpdateMode();
  PumpUntil([this] { return last_.calls > 0; });
  // A second call would arrive in the frames right after the first.
  for (int i = 0; i < 5; ++i) Frame(0.0f);
  return last_;
}

// On a timeout it returns false and WriteToLocal is not called.
bool HotUpdateTest::Download() {
  down_->StartUpdateRes();
  if (!PumpUntil([this] { return down_->IsDownloadComplete(); })) return false;
  down_->WriteToLocal();
  return true;
}

}  // namespace hotupdate_test
