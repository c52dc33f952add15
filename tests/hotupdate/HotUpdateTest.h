// Test support for the hot-update tests: a release tree as the packing
// tool lays it out (files, "assetinfo.json" with SHA-256 hashes,
// "appinfo.json" with the total hash), served from a temporary folder by an
// in-process HTTP server on loopback, and a device whose package carries a
// "gameconfig.json" pointing the client at it.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "ResourceTestSupport.h"
#include "hotupdate/ResDownloader.h"
#include "resources/AppInfo.h"
#include "resources/AssetTotalInfo.h"

namespace hotupdate_test {

// The game key and test version of every device here: the release lives
// under /hot_update/110_110_1_1_7/.
inline constexpr const char* kReleasePath = "/hot_update/110_110_1_1_7/";

// A release: files by name, and the records describing them.
struct Release {
  std::map<std::string, std::string> files;
  TarnCore::AppInfo appInfo;
  TarnCore::AssetTotalInfo manifest;

  // Adds a file and its manifest entry (SHA-256 hash, true size, level) to
  // the list its name belongs to (configAsset for a name of no list).
  TarnCore::AssetInfo& Add(const std::string& name, const std::string& content, int level = 0);
  // The total hash over the sorted names and hashes, as the packer writes it.
  void Seal();
  // Writes files, "assetinfo.json" and "appinfo.json" under dir.
  void WriteTo(const std::string& dir) const;
};

// How one check ended.
struct CheckResult {
  int calls = 0;
  TarnCore::ResDownloader::UpdateMode mode = TarnCore::ResDownloader::UpdateMode::None;
  std::string error;
};

class HotUpdateTest : public tarn_test::ResourceTest {
 protected:
  // gameConfig: the package's "gameconfig.json"; by default a test build
  // (release false, test_Version "7", game key "110_110_1_1") whose
  // configuration service is this server.
  explicit HotUpdateTest(const std::string& gameConfig = "");
  // With files of the package's pkg folder and of an expansion file (none
  // when empty), stored rather than deflated when stored is set.
  HotUpdateTest(const std::string& gameConfig, const tarn_test::ZipEntries& packaged,
                const tarn_test::ZipEntries& expansion, bool stored);
  ~HotUpdateTest() override;

  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;
  std::string ReleaseUrl(const std::string& name = "") const { return Url(kReleasePath + name); }
  // The folder the server serves at kReleasePath.
  std::string ReleaseDir() const;
  void Publish(const Release& release) { release.WriteTo(ReleaseDir()); }
  // The local version record and manifest of the update directory.
  void WriteLocal(const TarnCore::AppInfo& info, const std::optional<TarnCore::AssetTotalInfo>& manifest);

  // Files under a temporary name in the update directory: what a download
  // left half-written.
  std::vector<std::string> Leftovers() const;

  // Requests answered so far, by target.
  std::vector<std::string> Requests();
  // Answers requests to target with handler instead of the tree.
  void Intercept(const std::string& target, httplib::Server::Handler handler);

  // Runs a check to its end (at most a few seconds of frames).
  CheckResult Check();
  // Starts the download of the last check and polls it to completion.
  bool Download();
  // Frames of no length until done() or a bound of real time.
  bool PumpUntil(const std::function<bool()>& done, int seconds = 20);

  std::shared_ptr<TarnCore::ResDownloader> down_;
  CheckResult last_;

 private:
  bool Answer(const httplib::Request& req, httplib::Response& res);

  std::string root_;
  httplib::Server server_;
  std::thread serverThread_;
  int port_ = 0;
  std::mutex lock_;
  std::vector<std::string> requests_;
  std::map<std::string, httplib::Server::Handler> intercepts_;
};

}  // namespace hotupdate_test
