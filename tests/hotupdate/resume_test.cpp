// A download cut mid-file goes on from the bytes it kept, and only when the
// server's answer fits them: a server that ignores Range, one whose partial
// answer starts elsewhere, a file that changed on the server and a kept
// file of another release all start the file over, and every installed
// byte still matches its hash.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "FaultServer.h"
#include "HotUpdateTest.h"
#include "hotupdate/ResumedTransfer.h"
#include "hotupdate/UrlManager.h"
#include "resources/AssetBundleManager.h"
#include "resources/ContentHash.h"
#include "resources/PendingFile.h"

namespace hotupdate_test {
namespace {

namespace fs = std::filesystem;
using tarn_test::Fault;
using tarn_test::FaultServer;
using tarn_test::RangeMode;
using Mode = TarnCore::ResDownloader::UpdateMode;

constexpr const char* kName = "res/big.abx";
constexpr size_t kSize = 400000;

// Bytes that differ all along, so that a piece in the wrong place shows.
std::string Content(char seed, size_t size = kSize) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + (i * 7919) % 251);
  return bytes;
}

class ResumeTest : public HotUpdateTest {
 protected:
  void SetUp() override {
    faults_ = std::make_unique<FaultServer>(Device("cdn"));
    ASSERT_TRUE(faults_->Available()) << faults_->Problem();
    std::string error;
    ASSERT_TRUE(TarnCore::UrlManager::SetHotUpdateOrigin(faults_->Origin(), &error)) << error;
    TarnCore::AssetTotalInfo local;
    const std::string old = "installed";
    tarn_test::WriteText(UpdateDir() + "/" + kName, old);
    local.allAssetBundles.push_back({kName, {}, TarnCore::ContentHash::Sha256Hex(old), {}, 0, 0});
    TarnCore::AppInfo info;
    info.appVersion = "2.0";
    info.assetTotalHash = "installed";
    WriteLocal(info, local);
  }

  // Publishes content as the release's file (served bytes may differ).
  void PublishFile(const std::string& content) {
    release_ = Release{};
    release_.Add(kName, content);
    release_.appInfo.appVersion = "2.0";
    release_.Seal();
    Publish(release_);
  }
  void ServeBytes(const std::string& bytes) { tarn_test::WriteText(ReleaseDir() + kName, bytes); }
  std::string Path() const { return std::string(kReleasePath) + kName; }
  std::string Kept(const std::string& content) const {
    return TarnCore::PendingFile::ResumableName(UpdateDir() + "/" + kName, TarnCore::ContentHash::Sha256Hex(content));
  }

  // A check and a download; the download's failure texts.
  std::vector<std::string> Run() {
    CheckResult r = Check();
    EXPECT_EQ(r.mode, Mode::UpdateRes) << r.error;
    EXPECT_TRUE(Download());
    return down_->GetDownloadError();
  }

  // The Range header of each request of the file from request number from on.
  std::vector<std::string> RangesAsked(size_t from) {
    const auto paths = faults_->Requests();
    const auto ranges = faults_->Ranges();
    EXPECT_EQ(paths.size(), ranges.size());
    std::vector<std::string> asked;
    for (size_t i = from; i < paths.size() && i < ranges.size(); ++i)
      if (paths[i] == Path()) asked.push_back(ranges[i]);
    return asked;
  }

  // A first download cut after half the body: what arrived is kept. A
  // clean close delivers the whole half; a reset may drop what the client
  // had not read yet, so its count varies.
  size_t CutAtHalf(const std::string& content, Fault fault = Fault::Truncate) {
    faults_->SetFault(Path(), fault);
    EXPECT_EQ(Run().size(), 1u);
    faults_->ClearFaults();
    std::error_code ec;
    const auto kept = fs::file_size(Kept(content), ec);
    EXPECT_FALSE(ec) << "nothing kept";
    EXPECT_GT(kept, 0u);
    EXPECT_LE(kept, kSize / 2);
    if (fault == Fault::Truncate) {
      EXPECT_EQ(kept, kSize / 2);
    }
    return ec ? 0 : static_cast<size_t>(kept);
  }

  void ExpectInstalled(const std::string& content) {
    EXPECT_EQ(tarn_test::ReadText(UpdateDir() + "/" + kName), content);
    std::string hash;
    for (const auto& e : TarnCore::AssetBundleManager::GetLocalAssetInfo().allAssetBundles)
      if (e.bundleName == kName) hash = e.hash;
    EXPECT_EQ(hash, TarnCore::ContentHash::Sha256Hex(content));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }

  Release release_;
  std::unique_ptr<FaultServer> faults_;
};

TEST_F(ResumeTest, AResetAtHalfIsFollowedByARequestForTheSecondHalfOnly) {
  const std::string content = Content('a');
  PublishFile(content);
  const size_t kept = CutAtHalf(content, Fault::Reset);
  const size_t before = faults_->Requests().size();
  const auto errors = Run();
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(RangesAsked(before), std::vector<std::string>{"bytes=" + std::to_string(kept) + "-"});
  EXPECT_EQ(faults_->BodyBytesSent(Path()), static_cast<std::int64_t>(kSize - kept));
  ExpectInstalled(content);
}

// A kill leaves no moment to store the validator: a body with much still
// to come has it beside its bytes while it arrives; a short one (most files
// of an update) gets it only when its transfer is cut.
TEST_F(ResumeTest, ALongBodyStoresItsValidatorWhileItArrives) {
  for (const size_t size : {kSize, size_t{3} << 20}) {
    SCOPED_TRACE(size);
    const std::string content = Content(size == kSize ? 's' : 'l', size);
    PublishFile(content);
    faults_->SetFault(Path(), Fault::StallMidBody);
    CheckResult r = Check();
    ASSERT_EQ(r.mode, Mode::UpdateRes) << r.error;
    down_->StartUpdateRes();
    const std::string kept = Kept(content);
    const std::string companion =
        TarnCore::PendingFile::CompanionName(UpdateDir() + "/" + kName, TarnCore::ContentHash::Sha256Hex(content));
    // The half sent before the stall, and time for the client to take it.
    ASSERT_TRUE(PumpUntil([&] { return faults_->BodyBytesSent(Path()) >= static_cast<std::int64_t>(size / 2); }));
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil([&] { return std::chrono::steady_clock::now() - sent > std::chrono::milliseconds(200); }));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_EQ(fs::exists(companion), size > kSize);
    down_->Dispose();
    faults_->ClearFaults();
    // Let go of the stalled connection before the next case.
    faults_ = std::make_unique<FaultServer>(Device("cdn"));
    ASSERT_TRUE(faults_->Available()) << faults_->Problem();
    std::string error;
    ASSERT_TRUE(TarnCore::UrlManager::SetHotUpdateOrigin(faults_->Origin(), &error)) << error;
  }
}

// Each answer that does not go on from the kept bytes: the file starts
// over in the same attempt, and no byte is there twice.
TEST_F(ResumeTest, AnAnswerThatDoesNotFitTheKeptBytesStartsTheFileOver) {
  const std::string half = "bytes=" + std::to_string(kSize / 2) + "-";
  struct Case {
    RangeMode mode;
    std::vector<std::string> asked;
  };
  const std::vector<Case> cases = {
      {RangeMode::Ignore, {half}},             // 200 and the whole file
      {RangeMode::WrongStart, {half, ""}},     // 206 from elsewhere, then the whole file
  };
  char seed = 'a';
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    const std::string content = Content(++seed);
    PublishFile(content);
    CutAtHalf(content);
    faults_->SetRangeMode(c.mode);
    const size_t before = faults_->Requests().size();
    const auto errors = Run();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(RangesAsked(before), c.asked);
    EXPECT_EQ(faults_->BodyBytesSent(Path()), static_cast<std::int64_t>(kSize));
    ExpectInstalled(content);
    faults_->SetRangeMode(RangeMode::Honour);
    // The next case updates from what this one installed.
    TarnCore::AssetTotalInfo local;
    local.allAssetBundles.push_back({kName, {}, TarnCore::ContentHash::Sha256Hex(content), {}, 0, 0});
    TarnCore::AppInfo info;
    info.appVersion = "2.0";
    info.assetTotalHash = "installed";
    WriteLocal(info, local);
  }
}

// The kept half came from bytes the server has since replaced: its
// validator no longer matches, the server sends the whole file, and the
// new bytes are not appended to the old half.
TEST_F(ResumeTest, AServerFileThatChangedSinceTheCutIsFetchedWhole) {
  const std::string content = Content('k');
  PublishFile(content);
  std::string stale = content;
  for (size_t i = 0; i < kSize / 2; ++i) stale[i] = static_cast<char>(stale[i] ^ 0x5a);
  ServeBytes(stale);
  CutAtHalf(content);
  ServeBytes(content);
  const size_t before = faults_->Requests().size();
  const auto errors = Run();
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(RangesAsked(before).size(), 1u);
  EXPECT_EQ(faults_->BodyBytesSent(Path()), static_cast<std::int64_t>(kSize));
  ExpectInstalled(content);
}

// A newer release lists other bytes under the name: the bytes kept for the
// older one are deleted at the start and never asked to be continued.
TEST_F(ResumeTest, BytesKeptForAnotherReleaseAreDroppedAndTheFileFetchedWhole) {
  const std::string older = Content('o');
  PublishFile(older);
  CutAtHalf(older);
  const std::string newer = Content('n');
  PublishFile(newer);
  const size_t before = faults_->Requests().size();
  const auto errors = Run();
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(RangesAsked(before), std::vector<std::string>{""});
  EXPECT_FALSE(fs::exists(Kept(older)));
  ExpectInstalled(newer);
}

TEST(ResumedTransferTest, AContentRangeFitsOnlyWhenItGoesOnFromTheKeptBytesToTheEnd) {
  struct Case {
    const char* value;
    bool fits;
  };
  const Case cases[] = {
      {"bytes 100-999/1000", true},   {" bytes 100-999/1000\r\n", true}, {"bytes 0-999/1000", false},
      {"bytes 100-998/1000", false},  {"bytes 100-999/1001", false},     {"bytes 100-999/*", false},
      {"bytes */1000", false},        {"items 100-999/1000", false},     {"bytes -100-999/1000", false},
      {"bytes 100-999/1000x", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TarnCore::ResumedTransfer::RangeFits(c.value, 100, 1000), c.fits) << c.value;
}

TEST(ResumedTransferTest, OnlyAStrongTagOrADateIsSentBack) {
  using TarnCore::ResumedTransfer::ValidatorOf;
  EXPECT_EQ(ValidatorOf(" \"abc\"\r\n", "Tue, 01 Dec 2026 10:00:00 GMT"), "\"abc\"");
  EXPECT_EQ(ValidatorOf("W/\"abc\"", "Tue, 01 Dec 2026 10:00:00 GMT"), "Tue, 01 Dec 2026 10:00:00 GMT");
  EXPECT_EQ(ValidatorOf("W/\"abc\"", ""), "");
  EXPECT_EQ(ValidatorOf("\"a\nb\"", ""), "");
}

}  // namespace
}  // namespace hotupdate_test
