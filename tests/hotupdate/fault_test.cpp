// The download against a server that fails in every way a network or a CDN
// does: each fault fails its entry with its own text, leaves the installed
// file, its manifest entry and no half-written file behind, and the next
// check after the fault is gone fetches exactly what failed and installs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "FaultServer.h"
#include "HotUpdateTest.h"
#include "TestCertificates.h"
#include "hotupdate/DownloadTransport.h"
#include "hotupdate/UrlManager.h"
#include "net/CurlTransfer.h"
#include "resources/AssetBundleManager.h"
#include "resources/ContentHash.h"
#include "resources/PendingFile.h"
#include "resources/ResourceLoad.h"

namespace hotupdate_test {
namespace {

namespace fs = std::filesystem;
using tarn_test::Fault;
using tarn_test::FaultServer;
using Mode = TarnCore::ResDownloader::UpdateMode;

class FaultTest : public HotUpdateTest {
 protected:
  // Serves the release from a fault server, over TLS when given.
  void ServeFrom(std::optional<FaultServer::Tls> tls = std::nullopt) {
    faults_ = std::make_unique<FaultServer>(Device("cdn"), tls);
    ASSERT_TRUE(faults_->Available()) << faults_->Problem();
    std::string error;
    ASSERT_TRUE(TarnCore::UrlManager::SetHotUpdateOrigin(faults_->Origin(), &error)) << error;
  }
  std::string FileUrl(const std::string& name) const { return faults_->Origin() + kReleasePath + name; }

  // Version 2 of every name installed, version 3 published.
  void PublishOver(const std::vector<std::string>& names, size_t size) {
    TarnCore::AssetTotalInfo local;
    for (const auto& name : names) {
      const std::string old = "installed " + name;
      tarn_test::WriteText(UpdateDir() + "/" + name, old);
      local.allAssetBundles.push_back({name, {}, TarnCore::ContentHash::Sha256Hex(old), {}, 0, 0});
      release_.Add(name, std::string(size, name.back()));
    }
    release_.appInfo.appVersion = "2.0";
    release_.Seal();
    Publish(release_);
    TarnCore::AppInfo info;
    info.appVersion = "2.0";
    info.assetTotalHash = "installed";
    WriteLocal(info, local);
  }

  // What every reader of the update directory sees for name: the bytes and
  // the manifest's hash.
  std::pair<std::string, std::string> Installed(const std::string& name) {
    std::string hash = "<unlisted>";
    for (const auto& e : TarnCore::AssetBundleManager::GetLocalAssetInfo().allAssetBundles)
      if (e.bundleName == name) hash = e.hash;
    return {tarn_test::ReadText(UpdateDir() + "/" + name), hash};
  }

  // A check and a download to the end; the failure texts by the URL they name.
  std::map<std::string, std::string> Run() {
    CheckResult r = Check();
    EXPECT_EQ(r.mode, Mode::UpdateRes) << r.error;
    EXPECT_TRUE(Download());
    std::map<std::string, std::string> failures;
    for (const auto& text : down_->GetDownloadError())
      for (const auto& e : release_.manifest.allAssetBundles)
        if (text.find(FileUrl(e.bundleName) + " ") != std::string::npos ||
            text.find(FileUrl(e.bundleName) + ",") != std::string::npos ||
            text.ends_with(FileUrl(e.bundleName) + " is error"))
          failures[e.bundleName] = text;
    EXPECT_EQ(failures.size(), down_->GetDownloadError().size());
    return failures;
  }

  // After a failed download: the old bytes and hash of every failed name,
  // and nothing half-written but the kept bytes (and the validator) of the
  // names whose transfer was cut mid-body.
  void ExpectInstalledUnchanged(const std::map<std::string, std::string>& failures,
                                const std::set<std::string>& cut = {}) {
    for (const auto& [name, text] : failures) {
      const std::string old = "installed " + name;
      EXPECT_EQ(Installed(name), std::make_pair(old, TarnCore::ContentHash::Sha256Hex(old))) << name;
    }
    std::set<std::string> kept;
    for (const auto& e : release_.manifest.allAssetBundles) {
      if (!cut.count(e.bundleName)) continue;
      const std::string target = UpdateDir() + "/" + e.bundleName;
      kept.insert(TarnCore::PendingFile::ResumableName(target, e.hash));
      kept.insert(TarnCore::PendingFile::CompanionName(target, e.hash));
    }
    const std::vector<std::string> left = Leftovers();
    EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), kept);
    EXPECT_EQ(TarnCore::ResourceLoad::GetLocalAppInfo()->assetTotalHash, "installed");
  }

  // Once the faults are gone the next check fetches only the failed names,
  // and the release is installed.
  void ExpectRetryInstallsIt(const std::map<std::string, std::string>& failures) {
    CheckResult r = Check();
    ASSERT_EQ(r.mode, Mode::UpdateRes) << r.error;
    std::set<std::string> fetched, failed;
    for (const auto& e : down_->updates()) fetched.insert(e.bundleName);
    for (const auto& [name, text] : failures) failed.insert(name);
    EXPECT_EQ(fetched, failed);
    ASSERT_TRUE(Download());
    EXPECT_FALSE(down_->IsDownloadError()) << (down_->GetDownloadError().empty() ? "" : down_->GetDownloadError()[0]);
    for (const auto& e : release_.manifest.allAssetBundles)
      EXPECT_EQ(Installed(e.bundleName), std::make_pair(release_.files[e.bundleName], e.hash)) << e.bundleName;
    EXPECT_EQ(TarnCore::ResourceLoad::GetLocalAppInfo()->assetTotalHash, release_.appInfo.assetTotalHash);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }

  Release release_;
  std::unique_ptr<FaultServer> faults_;
};

TEST_F(FaultTest, EveryFaultFailsItsEntryWithItsTextAndTheRetryInstallsTheRelease) {
  ServeFrom();
  constexpr size_t kSize = 300000;
  // Two workers of four; the two faults that wait out the stall limit go
  // to different workers, so the test waits for it once.
  const std::vector<std::pair<std::string, Fault>> plan = {
      {"res/stall.abx", Fault::StallMidBody}, {"res/reset.abx", Fault::Reset},
      {"res/truncate.abx", Fault::Truncate},  {"res/missing.abx", Fault::NotFound},
      {"res/slow-head.abx", Fault::SlowHeader}, {"res/oversize.abx", Fault::Oversize},
      {"res/failing.abx", Fault::ServerError},  {"res/good.abx", Fault::None},
  };
  std::vector<std::string> names;
  for (const auto& [name, fault] : plan) {
    names.push_back(name);
    faults_->SetFault(std::string(kReleasePath) + name, fault);
  }
  PublishOver(names, kSize);

  auto failures = Run();
  const std::string stalled = " s,download file ";
  auto transport = [&](const std::string& name) {
    const std::string& text = failures[name];
    return text.rfind("download error: ", 0) == 0 && text.ends_with(",download file " + FileUrl(name) + " is error");
  };
  EXPECT_EQ(failures["res/stall.abx"], "download error: no data arrived for 10" + stalled + FileUrl("res/stall.abx") + " is error");
  // A head trickling in slower than a byte a second: the transport's own
  // speed limit or the stall check, whichever sees it first.
  EXPECT_TRUE(transport("res/slow-head.abx")) << failures["res/slow-head.abx"];
  EXPECT_NE(failures["res/slow-head.abx"].find("10 s"), std::string::npos) << failures["res/slow-head.abx"];
  EXPECT_TRUE(transport("res/reset.abx")) << failures["res/reset.abx"];
  EXPECT_TRUE(transport("res/truncate.abx")) << failures["res/truncate.abx"];
  EXPECT_EQ(failures["res/missing.abx"], FileUrl("res/missing.abx") + " response is error : httpResponse.StatusCode  NotFound");
  EXPECT_EQ(failures["res/failing.abx"],
            FileUrl("res/failing.abx") + " response is error : httpResponse.StatusCode  InternalServerError");
  EXPECT_FALSE(failures.count("res/good.abx"));
  // The oversized body ends with the first piece past the size: one receive
  // buffer at most, whatever the server still has to send.
  const std::string& oversize = failures["res/oversize.abx"];
  const std::string prefix = FileUrl("res/oversize.abx") + " size is error : down is ";
  ASSERT_EQ(oversize.rfind(prefix, 0), 0u) << oversize;
  const long long received = std::stoll(oversize.substr(prefix.size()));
  EXPECT_GT(received, static_cast<long long>(kSize));
  EXPECT_LE(received, static_cast<long long>(kSize) + TarnCore::TransferLimits{}.bufferSize);
  EXPECT_TRUE(oversize.ends_with("   server is " + std::to_string(kSize))) << oversize;
  EXPECT_LT(faults_->BodyBytesSent(std::string(kReleasePath) + "res/oversize.abx"), 64 << 20);
  EXPECT_EQ(failures.size(), 7u);
  const std::set<std::string> cut = {"res/stall.abx", "res/reset.abx", "res/truncate.abx"};
  ExpectInstalledUnchanged(failures, cut);

  faults_->ClearFaults();
  // A reset may drop bytes the client had not read yet: each kept count is
  // what the next request has to go on from.
  std::map<std::string, std::int64_t> keptBytes;
  for (const auto& e : release_.manifest.allAssetBundles) {
    if (!cut.count(e.bundleName)) continue;
    std::error_code ec;
    keptBytes[e.bundleName] = static_cast<std::int64_t>(
        fs::file_size(TarnCore::PendingFile::ResumableName(UpdateDir() + "/" + e.bundleName, e.hash), ec));
    ASSERT_FALSE(ec) << e.bundleName;
  }
  EXPECT_EQ(keptBytes["res/truncate.abx"], static_cast<std::int64_t>(kSize / 2));
  EXPECT_EQ(keptBytes["res/stall.abx"], static_cast<std::int64_t>(kSize / 2));
  const size_t before = faults_->Requests().size();
  ExpectRetryInstallsIt(failures);
  // The cut names ask for the half they miss; the others, with nothing
  // kept, for the whole file.
  const auto paths = faults_->Requests();
  const auto ranges = faults_->Ranges();
  ASSERT_EQ(paths.size(), ranges.size());
  std::map<std::string, std::string> asked;
  for (size_t i = before; i < paths.size(); ++i) asked[paths[i]] = ranges[i];
  for (const auto& [name, text] : failures) {
    const std::string path = std::string(kReleasePath) + name;
    ASSERT_TRUE(asked.count(path)) << name;
    EXPECT_EQ(asked[path], cut.count(name) ? "bytes=" + std::to_string(keptBytes[name]) + "-" : "") << name;
    if (cut.count(name)) {
      EXPECT_EQ(faults_->BodyBytesSent(path), static_cast<std::int64_t>(kSize) - keptBytes[name]) << name;
    }
  }
}

TEST_F(FaultTest, ACertificateThatDoesNotValidateFailsEveryEntryUntilTheServerShowsAGoodOne) {
  tarn_test::TestCertificates trusted, stranger;
  ASSERT_TRUE(trusted.ok && stranger.ok) << "openssl could not make the test certificates";
  ServeFrom(FaultServer::Tls{trusted.serverCert, trusted.serverKey, stranger.serverCert, stranger.serverKey});
  const std::string store = TarnCore::CurlTransfer::TrustStore();
  TarnCore::CurlTransfer::SetTrustStore(trusted.caFile);
  PublishOver({"res/a.abx", "res/b.abx", "res/c.abx"}, 1000);

  // The check meets the good certificate; the downloads, on new
  // connections, one signed by an authority the client does not know.
  CheckResult r = Check();
  ASSERT_EQ(r.mode, Mode::UpdateRes) << r.error;
  faults_->SetBadCertificate(true);
  ASSERT_TRUE(Download());
  std::map<std::string, std::string> failures;
  for (const auto& text : down_->GetDownloadError())
    for (const char* name : {"res/a.abx", "res/b.abx", "res/c.abx"})
      if (text.ends_with(",download file " + FileUrl(name) + " is error")) failures[name] = text;
  ASSERT_EQ(failures.size(), 3u) << ::testing::PrintToString(down_->GetDownloadError());
  for (const auto& [name, text] : failures)
    EXPECT_NE(text.find("certificate"), std::string::npos) << text;
  ExpectInstalledUnchanged(failures);

  faults_->SetBadCertificate(false);
  ExpectRetryInstallsIt(failures);
  TarnCore::CurlTransfer::SetTrustStore(store);
}

}  // namespace
}  // namespace hotupdate_test
