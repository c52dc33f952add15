// Releases made by someone on the CDN or the network in between, each
// against a real server on loopback: what the client answers, what it
// leaves on the device (nothing outside the update directory, no record of
// its own overwritten, the old install intact), and that the same client
// then installs an honest release whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "HotUpdateTest.h"
#include "NginxServer.h"
#include "hotupdate/UrlManager.h"
#include "hotupdate/RecordLimits.h"
#include "resources/AssetBundleManager.h"
#include "resources/ReleaseSignature.h"
#include "resources/ResourceLoad.h"

namespace hotupdate_test {
namespace {

namespace fs = std::filesystem;
namespace sig = TarnCore::ReleaseSignature;
using namespace std::chrono_literals;
using Mode = TarnCore::ResDownloader::UpdateMode;
using TarnCore::AppInfo;
using TarnCore::AssetInfo;
using TarnCore::AssetTotalInfo;

const sig::KeyPair& Publisher() {
  static const sig::KeyPair pair = sig::GenerateKeyPair();
  return pair;
}

// Every file of the device but the server's tree, with its bytes.
std::map<std::string, std::string> DeviceFiles(const std::string& device) {
  std::map<std::string, std::string> files;
  for (const auto& p : fs::recursive_directory_iterator(device)) {
    const std::string rel = fs::relative(p.path(), device).string();
    if (rel.rfind("cdn", 0) == 0 || !p.is_regular_file()) continue;
    files[rel] = tarn_test::ReadText(p.path().string());
  }
  return files;
}

// Restores the record limits a test changed.
struct LimitsGuard {
  TarnCore::RecordLimits saved = TarnCore::RecordLimits::Current();
  ~LimitsGuard() { TarnCore::RecordLimits::Current() = saved; }
};

class HostileReleaseTest : public HotUpdateTest {
 protected:
  explicit HostileReleaseTest(const std::string& gameConfig = "") : HotUpdateTest(gameConfig) {
    installed_.Add("Lua/Main.lua", "print('installed')");
    installed_.Add("res/a.abx", "old bundle");
    installed_.appInfo.appVersion = "2.0";
    installed_.Seal();
    for (const auto& [name, content] : installed_.files) tarn_test::WriteText(UpdateDir() + "/" + name, content);
    AppInfo local = installed_.appInfo;
    WriteLocal(local, installed_.manifest);
  }

  // The next release an honest publisher makes: one changed file, one new.
  Release Honest() const {
    Release r;
    r.Add("Lua/Main.lua", "print('version 7')");
    r.Add("res/a.abx", "old bundle");
    r.Add("res/b.abx", "new bundle");
    r.appInfo.appVersion = "2.0";
    r.Seal();
    return r;
  }
  long Requested(const std::string& name) {
    auto all = Requests();
    return std::count(all.begin(), all.end(), std::string(kReleasePath) + name);
  }
  // The honest release goes in whole, and its total hash is recorded.
  void ExpectHonestInstall(const Release& honest, bool sign = false) {
    Publish(honest);
    if (sign) SignRecords();
    CheckResult r = Check();
    ASSERT_EQ(r.mode, Mode::UpdateRes) << r.error;
    ASSERT_TRUE(Download());
    EXPECT_FALSE(down_->IsDownloadError()) << (down_->GetDownloadError().empty() ? "" : down_->GetDownloadError()[0]);
    for (const auto& [name, content] : honest.files) EXPECT_EQ(tarn_test::ReadText(UpdateDir() + "/" + name), content);
    TarnCore::ResourceLoad::ClearLocalAppInfo();
    EXPECT_EQ(TarnCore::ResourceLoad::GetLocalAppInfo()->assetTotalHash, honest.appInfo.assetTotalHash);
  }
  void SignRecords() {
    for (const char* name : {"appinfo.json", "assetinfo.json"}) {
      const std::string file = ReleaseDir() + name;
      tarn_test::WriteText(file + ".sig", sig::Sign(Publisher().privatePem, tarn_test::ReadText(file)));
    }
  }
  // The install as it was: scripts, bundles and both records.
  void ExpectInstallUnchanged(const std::map<std::string, std::string>& before) {
    EXPECT_EQ(DeviceFiles(Device()), before);
  }

  Release installed_;
};

// ---- Record names as entries --------------------------------------------------

TEST_F(HostileReleaseTest, EntriesNamedAfterTheClientsOwnFilesAreNeverFetchedAndAHealthyRetryInstallsEverything) {
  Release hostile = Honest();
  // What each entry would overwrite: the records, the journal, a folder of
  // the launcher's, another file's name while it is written.
  const std::vector<std::string> own = {"appinfo.json", "assetinfo.json", "assetinfo.journal", "db/game.db",
                                        "Config/a.db0123abcd-0000-4000-8000-00000000abcd"};
  for (const auto& name : own) hostile.Add(name, "{\"assetTotalHash\":\"forged\"}");
  // The server's own appinfo.json is what a fetched "appinfo.json" entry
  // would have brought: its total hash.
  hostile.files.erase("appinfo.json");
  hostile.files.erase("assetinfo.json");
  // And one honest file that fails.
  hostile.Add("res/missing.abx", "never published");
  hostile.Seal();
  Publish(hostile);
  fs::remove(ReleaseDir() + "res/missing.abx");
  const std::string appinfoBefore = tarn_test::ReadText(UpdateDir() + "/appinfo.json");

  CheckResult r = Check();
  ASSERT_EQ(r.mode, Mode::UpdateRes) << r.error;
  const size_t checkRequests = Requests().size();
  ASSERT_TRUE(Download());
  EXPECT_TRUE(down_->IsDownloadError());
  const auto errors = down_->GetDownloadError();
  ASSERT_EQ(errors.size(), own.size() + 1);
  // The download asked for the three listed files, and for nothing else.
  auto all = Requests();
  ASSERT_GE(all.size(), checkRequests);
  std::multiset<std::string> fetched(all.begin() + static_cast<std::ptrdiff_t>(checkRequests), all.end());
  const std::string at = kReleasePath;
  EXPECT_EQ(fetched, (std::multiset<std::string>{at + "Lua/Main.lua", at + "res/b.abx", at + "res/missing.abx"}));
  for (const auto& name : own) {
    const bool named = std::any_of(errors.begin(), errors.end(), [&](const std::string& e) {
      return e.rfind("bundleName \"" + name + "\" is refused (it ", 0) == 0;
    });
    EXPECT_TRUE(named) << name;
  }
  EXPECT_EQ(tarn_test::ReadText(UpdateDir() + "/appinfo.json"), appinfoBefore);
  EXPECT_FALSE(fs::exists(UpdateDir() + "/db"));
  EXPECT_TRUE(Leftovers().empty());

  // The retry against an honest server: nothing is taken for installed.
  ExpectHonestInstall(Honest());
}

// ---- Oversized and endless records -----------------------------------------

// Serves whitespace in chunks, without a declared length, until the client
// hangs up or total bytes went out; counts what it sent.
httplib::Server::Handler Whitespace(std::shared_ptr<std::atomic<int64_t>> sent, int64_t total,
                                    std::chrono::milliseconds pause, std::string tail = "{}") {
  return [=](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [=](size_t, httplib::DataSink& sink) {
      static const std::string block(64 << 10, ' ');
      if (total > 0 && sent->load() >= total) {
        sink.write(tail.data(), tail.size());
        sink.done();
        return true;
      }
      if (pause.count() > 0) std::this_thread::sleep_for(pause);
      const size_t n = pause.count() > 0 ? 1 : block.size();
      if (!sink.write(block.data(), n)) return false;
      *sent += static_cast<int64_t>(n);
      return true;
    });
  };
}

TEST_F(HostileReleaseTest, OversizedAndEndlessRecordsEndTheCheckAtTheirLimit) {
  LimitsGuard guard;
  auto& limits = TarnCore::RecordLimits::Current();
  limits.manifestBytes = 4 << 20;
  limits.versionRecordMs = 500;
  const int64_t hundredMiB = int64_t{100} << 20;
  const auto before = DeviceFiles(Device());
  const struct Case {
    const char* what;
    const char* file;
    int64_t total;  // 0: never ends
    std::chrono::milliseconds pause;
    std::string error;  // what the check says after "error: "
  } cases[] = {
      {"a 100 MiB version record", "appinfo.json", hundredMiB, 0ms,
       ReleaseUrl("appinfo.json") + " is not a version record: it is larger than 65536 bytes"},
      {"a 100 MiB manifest", "assetinfo.json", hundredMiB, 0ms,
       ReleaseUrl("assetinfo.json") + " is not a manifest: it is larger than 4194304 bytes"},
      {"a version record that never ends", "appinfo.json", 0, 0ms,
       ReleaseUrl("appinfo.json") + " is not a version record: it is larger than 65536 bytes"},
      {"a version record that trickles for ever", "appinfo.json", 0, 50ms, "Operation timed out after"},
  };
  const Release honest = Honest();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Publish(honest);
    auto sent = std::make_shared<std::atomic<int64_t>>(0);
    Intercept(std::string(kReleasePath) + c.file, Whitespace(sent, c.total, c.pause));
    const auto start = std::chrono::steady_clock::now();
    CheckResult r = Check();
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.mode, Mode::None);
    EXPECT_EQ(r.error.rfind("error: " + c.error, 0), 0u) << r.error;
    // The client stopped reading at its limit: what the server got out is
    // the limit and what the sockets hold, far from the whole body.
    EXPECT_LT(sent->load(), int64_t{32} << 20);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_TRUE(down_->updates().empty());
    ExpectInstallUnchanged(before);
    Intercept(std::string(kReleasePath) + c.file, nullptr);
  }
}

TEST_F(HostileReleaseTest, ADeclaredLengthOverTheLimitIsRefusedBeforeItsBody) {
  auto sent = std::make_shared<std::atomic<int64_t>>(0);
  Intercept(std::string(kReleasePath) + "appinfo.json", [sent](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(size_t{100} << 20, "application/json", [sent](size_t, size_t length, httplib::DataSink& sink) {
      static const std::string block(64 << 10, ' ');
      const size_t n = std::min(length, block.size());
      if (!sink.write(block.data(), n)) return false;
      *sent += static_cast<int64_t>(n);
      return true;
    });
  });
  CheckResult r = Check();
  EXPECT_EQ(r.mode, Mode::None);
  EXPECT_EQ(r.error, "error: " + ReleaseUrl("appinfo.json") + " is not a version record: it is larger than 65536 bytes");
  EXPECT_LT(sent->load(), int64_t{32} << 20);
}

// ---- Names in URLs -------------------------------------------------------------

TEST_F(HostileReleaseTest, NamesGoIntoTheUrlEscapedAndOntoTheDiskAsListed) {
  Release release = Honest();
  const std::vector<std::string> names = {"res/%2e%2e/%2e%2e/x.abx", "res/a#b.abx", "res/a?b=c.abx",
                                          "res/with space.abx", "res/50%.abx"};
  for (const auto& name : names) release.Add(name, "the file named " + name);
  release.Seal();
  Publish(release);
  // What the unescaped names would have reached on a decoding server.
  tarn_test::WriteText(ReleaseDir() + "x.abx", "outside the folder");
  tarn_test::WriteText(ReleaseDir() + "res/a", "another file");

  CheckResult r = Check();
  ASSERT_EQ(r.mode, Mode::UpdateRes) << r.error;
  ASSERT_TRUE(Download());
  EXPECT_FALSE(down_->IsDownloadError()) << (down_->GetDownloadError().empty() ? "" : down_->GetDownloadError()[0]);
  for (const auto& name : names) {
    EXPECT_EQ(tarn_test::ReadText(UpdateDir() + "/" + name), "the file named " + name);
    EXPECT_EQ(Requested(name), 1) << name;  // the server decoded the escaped request back into the name
  }
  EXPECT_EQ(Requested("x.abx"), 0);
  EXPECT_EQ(Requested("res/a"), 0);
  EXPECT_FALSE(fs::exists(UpdateDir() + "/x.abx"));
}

TEST_F(HostileReleaseTest, NginxDecodingTheEscapedNamesServesTheFilesOfThoseNames) {
  // A real web server decodes "%2e%2e" into ".." and serves the file that
  // names, outside the release; escaped, the request reaches the file the
  // manifest lists.
  tarn_test::NginxServer nginx(Device("cdn"));
  if (!nginx.Available()) GTEST_SKIP() << nginx.Problem();
  ASSERT_TRUE(TarnCore::UrlManager::SetHotUpdateOrigin(nginx.Origin()));
  Release release = Honest();
  const std::vector<std::string> names = {"res/%2e%2e/x.abx", "res/a#b.abx", "res/a?b.abx", "res/with space.abx"};
  for (const auto& name : names) release.Add(name, "the file named " + name);
  release.Seal();
  Publish(release);
  tarn_test::WriteText(ReleaseDir() + "x.abx", "outside the folder");
  tarn_test::WriteText(ReleaseDir() + "res/a", "another file");
  CheckResult r = Check();
  ASSERT_EQ(r.mode, Mode::UpdateRes) << r.error;
  ASSERT_TRUE(Download());
  EXPECT_FALSE(down_->IsDownloadError()) << (down_->GetDownloadError().empty() ? "" : down_->GetDownloadError()[0]);
  for (const auto& name : names) EXPECT_EQ(tarn_test::ReadText(UpdateDir() + "/" + name), "the file named " + name);
  EXPECT_TRUE(Requests().empty());  // everything came from nginx
}

// ---- Members of the wrong type -----------------------------------------------

TEST_F(HostileReleaseTest, RecordMembersOfTheWrongTypeAreNoneNamingTheMember) {
  const auto before = DeviceFiles(Device());
  const Release honest = Honest();
  const std::string record = honest.appInfo.ToJson(), manifest = honest.manifest.ToJson();
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  const struct Case {
    const char* what;
    std::string appinfo, assetinfo;
    std::string error;  // after "error: <url> is not a "
  } cases[] = {
      {"appVersion a number", replaced(record, "\"appVersion\":\"2.0\"", "\"appVersion\":1.6"), manifest,
       "version record: appVersion is a number with a fraction or exponent, not a string"},
      {"assetTotalHash null", replaced(record, "\"assetTotalHash\":\"", "\"assetTotalHash\":null,\"x\":\""), manifest,
       "version record: assetTotalHash is null, not a string"},
      {"curLevel a string", replaced(record, "\"curLevel\":0", "\"curLevel\":\"0\""), manifest,
       "version record: curLevel is a string, not a 32-bit integer"},
      {"assetFileSize a boolean", replaced(record, "\"assetFileSize\":2097152", "\"assetFileSize\":true"), manifest,
       "version record: assetFileSize is a boolean, not an integer"},
      {"fileSize a string", record, replaced(manifest, "\"fileSize\":10", "\"fileSize\":\"10\""),
       "manifest: allAssetBundles[0].fileSize is a string, not an integer"},
      {"level beyond 32 bits", record, replaced(manifest, "\"level\":0", "\"level\":4294967296"),
       "manifest: allAssetBundles[0].level is an integer beyond 32 bits, not a 32-bit integer"},
      {"hash a number", record, replaced(manifest, "\"hash\":\"", "\"hash\":7,\"x\":\""),
       "manifest: allAssetBundles[0].hash is an integer, not a string"},
      {"depends a string", record, replaced(manifest, "\"depends\":[]", "\"depends\":\"res/b.abx\""),
       "manifest: allAssetBundles[0].depends is a string, not an array"},
      {"a list an object", record, replaced(manifest, "\"allLuaAsset\":[", "\"allLuaAsset\":{},\"x\":["),
       "manifest: allLuaAsset is an object, not an array"},
      {"an entry a string", record, replaced(manifest, "\"allLuaAsset\":[", "\"allLuaAsset\":[\"Lua/Main.lua\","),
       "manifest: allLuaAsset[0] is a string, not an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Publish(honest);
    tarn_test::WriteText(ReleaseDir() + "appinfo.json", c.appinfo);
    tarn_test::WriteText(ReleaseDir() + "assetinfo.json", c.assetinfo);
    CheckResult r = Check();
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.mode, Mode::None);
    const std::string file = c.appinfo == record ? "assetinfo.json" : "appinfo.json";
    EXPECT_EQ(r.error, "error: " + ReleaseUrl(file) + " is not a " + c.error);
    ExpectInstallUnchanged(before);
  }
  ExpectHonestInstall(honest);
}

TEST_F(HostileReleaseTest, StoredRecordsOfTheWrongTypeStayReadable) {
  // The device's own files are read as before: a member of another type
  // keeps its default, and the record is still there.
  tarn_test::WriteText(UpdateDir() + "/appinfo.json", R"({"appVersion":"2.0","curLevel":"3","assetTotalHash":"h"})");
  TarnCore::ResourceLoad::ClearLocalAppInfo();
  auto local = TarnCore::ResourceLoad::GetLocalAppInfo();
  EXPECT_EQ(local->assetTotalHash, "h");
  EXPECT_EQ(local->curLevel, 0);
}

// ---- Signed releases ---------------------------------------------------------

class SignedHostileTest : public HostileReleaseTest {
 protected:
  SignedHostileTest()
      : HostileReleaseTest(R"({"gameKey":"110_110_1_1","release":false,"test_Version":"7","releaseKey":")" +
                           Publisher().releaseKey + R"("})") {}

  // A release signed by the publisher as gameKey_version.
  Release SignedAs(const std::string& gameKey, int64_t version, const std::string& script) const {
    Release r;
    r.Add("Lua/Main.lua", script);
    r.Add("res/a.abx", "old bundle");
    r.appInfo.appVersion = "2.0";
    r.appInfo.gameKey = gameKey;
    r.appInfo.releaseVersion = version;
    r.Seal();
    return r;
  }
  void InstalledVersion(int64_t version) {
    AppInfo local = installed_.appInfo;
    local.releaseVersion = version;
    WriteLocal(local, installed_.manifest);
  }
};

TEST_F(SignedHostileTest, ASignedClientNeverTakesAnotherReleasesRecordAndNeverGoesBack) {
  const struct Case {
    const char* what;
    std::string gameKey;
    int64_t version;
    int64_t installed;  // 0: none recorded
    std::string reason;
  } cases[] = {
      {"version 1 copied unchanged under folder 7", "110_110_1_1", 1, 0, "it is signed as version 1, not 7"},
      {"version 1 under folder 7 after version 2", "110_110_1_1", 1, 2, "it is signed as version 1, not 7"},
      {"a signed version lower than the installed one", "110_110_1_1", 7, 8,
       "it is signed as version 7, lower than the installed version 8"},
      {"a release of another game", "999_9", 7, 0, "it is signed for the game key \"999_9\", not \"110_110_1_1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.installed) InstalledVersion(c.installed);
    else WriteLocal(installed_.appInfo, installed_.manifest);
    const auto before = DeviceFiles(Device());
    Publish(SignedAs(c.gameKey, c.version, "print('replayed')"));
    SignRecords();
    const long manifests = Requested("assetinfo.json");
    CheckResult r = Check();
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.mode, Mode::None);
    EXPECT_EQ(r.error, "error: the signature of " + ReleaseUrl("appinfo.json") + " is refused: " + c.reason);
    EXPECT_EQ(Requested("assetinfo.json"), manifests) << "nothing is fetched after the record";
    EXPECT_TRUE(down_->updates().empty());
    ExpectInstallUnchanged(before);
  }
}

TEST_F(SignedHostileTest, ARecordWithoutItsReleaseOrWithAnotherReleasesManifestIsRefused) {
  const auto before = DeviceFiles(Device());
  // Signed, but packed before records named their release.
  Release old = SignedAs("110_110_1_1", 7, "print('old')");
  old.appInfo.gameKey.reset();
  old.appInfo.releaseVersion.reset();
  Publish(old);
  SignRecords();
  CheckResult r = Check();
  EXPECT_EQ(r.mode, Mode::None);
  EXPECT_NE(r.error.find("is refused: it names no release"), std::string::npos) << r.error;

  // This release's record beside another release's manifest, both signed.
  Publish(SignedAs("110_110_1_1", 7, "print('seven')"));
  SignRecords();
  const std::string record = tarn_test::ReadText(ReleaseDir() + "appinfo.json");
  const std::string recordSig = tarn_test::ReadText(ReleaseDir() + "appinfo.json.sig");
  Publish(SignedAs("110_110_1_1", 1, "print('one')"));
  SignRecords();
  tarn_test::WriteText(ReleaseDir() + "appinfo.json", record);
  tarn_test::WriteText(ReleaseDir() + "appinfo.json.sig", recordSig);
  r = Check();
  EXPECT_EQ(r.mode, Mode::None);
  EXPECT_EQ(r.error, "error: the signature of " + ReleaseUrl("assetinfo.json") +
                         " is refused: its entries do not make the total hash of the version record");
  ExpectInstallUnchanged(before);
}

TEST_F(SignedHostileTest, AnInstalledSignedReleaseIsTheLowestTakenFromThenOn) {
  const Release seven = SignedAs("110_110_1_1", 7, "print('seven')");
  ExpectHonestInstall(seven, true);
  EXPECT_EQ(TarnCore::ResourceLoad::GetLocalAppInfo()->releaseVersion, 7);
  // Version 6 republished under its own folder name would need the
  // configuration to point there; the client refuses it all the same.
  Publish(SignedAs("110_110_1_1", 6, "print('six')"));
  SignRecords();
  CheckResult r = Check();
  EXPECT_EQ(r.mode, Mode::None);
  EXPECT_NE(r.error.find("it is signed as version 6, not 7"), std::string::npos) << r.error;
  EXPECT_EQ(tarn_test::ReadText(UpdateDir() + "/Lua/Main.lua"), "print('seven')");
}

}  // namespace
}  // namespace hotupdate_test
