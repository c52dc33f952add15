// A file whose installed bytes are the source of a patch the release lists
// is made from that patch, not fetched whole; a patch that cannot be used
// (its source is not installed, it is corrupt, missing, or makes other
// bytes, or the list is not signed by the publisher) costs the whole file
// in the same download, and the installed bytes are right in every case.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "HotUpdateTest.h"
#include "resources/AssetBundleManager.h"
#include "resources/BinaryPatch.h"
#include "resources/ContentHash.h"
#include "resources/PatchListFormat.h"
#include "resources/ReleaseSignature.h"
#include "NoiseBytes.h"

namespace hotupdate_test {
namespace {

using Mode = TarnCore::ResDownloader::UpdateMode;
using TarnCore::ContentHash;

constexpr const char* kName = "res/big.abx";

namespace sig = TarnCore::ReleaseSignature;

const sig::KeyPair& Publisher() {
  static const sig::KeyPair pair = sig::GenerateKeyPair();
  return pair;
}

class PatchTest : public HotUpdateTest {
 protected:
  explicit PatchTest(const std::string& gameConfig = "", bool signs = false)
      : HotUpdateTest(gameConfig), signs_(signs) {}
  void SetUp() override {
    older_ = tarn_test::NoiseBytes(300000, 1);
    newer_ = older_;
    newer_.replace(1000, 500, tarn_test::NoiseBytes(500, 2));
    patch_ = TarnCore::BinaryPatch::Create(older_, newer_, 3);
    ASSERT_LT(patch_.size(), newer_.size() / 10);
  }

  // The installed file and its record: bytes, listed with listedHash.
  void Install(const std::string& bytes, const std::string& listedHash) {
    tarn_test::WriteText(UpdateDir() + "/" + kName, bytes);
    TarnCore::AssetTotalInfo local;
    local.allAssetBundles.push_back({kName, {}, listedHash, {}, static_cast<int64_t>(bytes.size()), 0});
    TarnCore::AppInfo info;
    info.appVersion = "2.0";
    info.assetTotalHash = "installed";
    WriteLocal(info, local);
  }

  // The release of newer_, with a list naming patch (served as patchBytes;
  // none when empty) from the bytes of hash from.
  void PublishWith(const std::string& from, const std::string& patchBytes, const std::string& listedPatch) {
    Release release;
    release.Add(kName, newer_);
    release.appInfo.appVersion = "2.0";
    if (signs_) {
      release.appInfo.gameKey = "110_110_1_1";
      release.appInfo.releaseVersion = 7;
    }
    release.Seal();
    Publish(release);
    const std::string list =
        TarnCore::PatchListFormat::Encode({{kName, from, static_cast<int64_t>(listedPatch.size()),
                                            ContentHash::Sha256Hex(listedPatch)}});
    tarn_test::WriteText(ReleaseDir() + "/patchinfo.bin", list);
    if (signs_)
      for (const char* name : {"appinfo.json", "assetinfo.json", "patchinfo.bin"}) {
        const std::string file = ReleaseDir() + name;
        tarn_test::WriteText(file + ".sig", sig::Sign(Publisher().privatePem, tarn_test::ReadText(file)));
      }
    if (!patchBytes.empty())
      tarn_test::WriteText(ReleaseDir() + "/" + TarnCore::PatchListFormat::PatchPath(kName, from), patchBytes);
  }

  // A check and a download: no failure, the new bytes and hash installed;
  // whether the patch and the whole file were requested.
  std::pair<bool, bool> Update() {
    const size_t before = Requests().size();
    CheckResult r = Check();
    EXPECT_EQ(r.mode, Mode::UpdateRes) << r.error;
    EXPECT_TRUE(Download());
    EXPECT_FALSE(down_->IsDownloadError()) << (down_->GetDownloadError().empty() ? "" : down_->GetDownloadError()[0]);
    EXPECT_EQ(tarn_test::ReadText(UpdateDir() + "/" + kName), newer_);
    std::string hash;
    for (const auto& e : TarnCore::AssetBundleManager::GetLocalAssetInfo().allAssetBundles)
      if (e.bundleName == kName) hash = e.hash;
    EXPECT_EQ(hash, ContentHash::Sha256Hex(newer_));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    auto asked = Requests();
    asked.erase(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(std::min(before, asked.size())));
    auto requested = [&](const std::string& target) {
      return std::find(asked.begin(), asked.end(), target) != asked.end();
    };
    return {requested(std::string(kReleasePath) + PatchPath()), requested(std::string(kReleasePath) + kName)};
  }

  std::string PatchPath() const {
    return TarnCore::PatchListFormat::PatchPath(kName, ContentHash::Sha256Hex(older_));
  }

  bool signs_ = false;
  std::string older_, newer_, patch_;
};

class SignedPatchTest : public PatchTest {
 protected:
  SignedPatchTest()
      : PatchTest(R"({"gameKey":"110_110_1_1","release":false,"test_Version":"7","releaseKey":")" +
                      Publisher().releaseKey + R"("})",
                  true) {}
};

TEST_F(SignedPatchTest, ASignedListIsUsedAndOneAlteredOrUnsignedIsRefused) {
  Install(older_, ContentHash::Sha256Hex(older_));
  PublishWith(ContentHash::Sha256Hex(older_), patch_, patch_);
  EXPECT_EQ(Update(), std::make_pair(true, false));

  const std::string list = ReleaseDir() + "patchinfo.bin";
  const struct {
    const char* what;
    void (*breakIt)(const std::string& list);
  } cases[] = {
      {"a list changed after signing",
       [](const std::string& l) { tarn_test::WriteText(l, tarn_test::ReadText(l) + " "); }},
      {"a list without its signature", [](const std::string& l) { std::filesystem::remove(l + ".sig"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Install(older_, ContentHash::Sha256Hex(older_));
    PublishWith(ContentHash::Sha256Hex(older_), patch_, patch_);
    c.breakIt(list);
    EXPECT_EQ(Update(), std::make_pair(false, true));
  }
}

TEST_F(PatchTest, TheInstalledBytesAndThePatchMakeTheNewFileWithoutItsWholeBytes) {
  Install(older_, ContentHash::Sha256Hex(older_));
  PublishWith(ContentHash::Sha256Hex(older_), patch_, patch_);
  EXPECT_EQ(Update(), std::make_pair(true, false));
}

TEST_F(PatchTest, APatchFromBytesThatAreNotInstalledIsNotAskedFor) {
  const std::string other = tarn_test::NoiseBytes(1000, 9);
  Install(other, ContentHash::Sha256Hex(other));
  PublishWith(ContentHash::Sha256Hex(older_), patch_, patch_);
  EXPECT_EQ(Update(), std::make_pair(false, true));
}

// Each patch that cannot make the file: the whole file in the same download.
TEST_F(PatchTest, APatchThatFailsCostsTheWholeFileInTheSameDownload) {
  std::string flipped = patch_;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x10);
  std::string elsewhere = newer_;
  elsewhere[5] = static_cast<char>(elsewhere[5] ^ 1);
  const std::string wrongResult = TarnCore::BinaryPatch::Create(older_, elsewhere, 3);
  const struct {
    const char* what;
    std::string served, listed;
  } cases[] = {
      {"a corrupt patch", flipped, patch_},
      {"a corrupt patch listed as it is", flipped, flipped},
      {"a patch the server no longer has", "", patch_},
      {"a patch that makes other bytes", wrongResult, wrongResult},
      {"a patch cut short", patch_.substr(0, patch_.size() / 2), patch_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(ReleaseDir());
    Install(older_, ContentHash::Sha256Hex(older_));
    PublishWith(ContentHash::Sha256Hex(older_), c.served, c.listed);
    EXPECT_EQ(Update(), std::make_pair(true, true));
    // The bytes the patch would have used are not what a later one uses.
    std::filesystem::remove(UpdateDir() + "/" + kName);
  }
}

TEST_F(PatchTest, AListThatIsNotAListCostsWholeFilesOnly) {
  Install(older_, ContentHash::Sha256Hex(older_));
  PublishWith(ContentHash::Sha256Hex(older_), patch_, patch_);
  const std::string good = tarn_test::ReadText(ReleaseDir() + "/patchinfo.bin");
  for (const std::string& broken : {std::string("{\"patches\":[]}"), good.substr(0, good.size() - 1),
                                    "TPL2" + good.substr(4), good + good.substr(4)}) {
    SCOPED_TRACE(broken.size());
    Install(older_, ContentHash::Sha256Hex(older_));
    tarn_test::WriteText(ReleaseDir() + "/patchinfo.bin", broken);
    EXPECT_EQ(Update(), std::make_pair(false, true));
  }
}

// Whether a small file is patched depends on what the patch can save: a
// few kilobytes are worth it, a file so small that no patch could save what
// the list costs has neither the list nor a patch asked for.
TEST_F(PatchTest, ASmallFileIsPatchedOnlyWhenTheListCanPayForItself) {
  const struct {
    size_t size;
    bool listAsked;
  } cases[] = {{300, false}, {4000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::filesystem::remove_all(ReleaseDir());
    older_ = tarn_test::NoiseBytes(c.size, 1);
    newer_ = older_;
    newer_[10] = static_cast<char>(newer_[10] ^ 1);
    patch_ = TarnCore::BinaryPatch::Create(older_, newer_, 3);
    ASSERT_LT(patch_.size(), c.size / 2);
    Install(older_, ContentHash::Sha256Hex(older_));
    PublishWith(ContentHash::Sha256Hex(older_), patch_, patch_);
    const size_t before = Requests().size();
    EXPECT_EQ(Update(), std::make_pair(c.listAsked, !c.listAsked));
    const auto asked = Requests();
    ASSERT_GE(asked.size(), before);
    EXPECT_EQ(std::count(asked.begin() + static_cast<std::ptrdiff_t>(before), asked.end(),
                         std::string(kReleasePath) + "patchinfo.bin"),
              c.listAsked ? 1 : 0);
  }
}

// A list whose patch is no smaller than the file: the whole file.
TEST_F(PatchTest, APatchListedLargerThanTheFileIsNotUsed) {
  Install(older_, ContentHash::Sha256Hex(older_));
  const std::string padded = patch_ + std::string(newer_.size(), '\0');
  PublishWith(ContentHash::Sha256Hex(older_), padded, padded);
  EXPECT_EQ(Update(), std::make_pair(false, true));
}

}  // namespace
}  // namespace hotupdate_test
