// The first update after an install, with nothing in the update directory
// yet: a file the package or the expansion file holds as a stored entry
// is patched from that entry's bytes in the archive; a compressed entry is
// fetched whole, and an entry whose bytes are not those its manifest hash
// names costs the whole file in the same download (one of another size
// than the recorded one is not even tried). The installed bytes and
// the recorded hash are the new file's in every case.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "HotUpdateTest.h"
#include "NoiseBytes.h"
#include "resources/AssetBundleManager.h"
#include "resources/BinaryPatch.h"
#include "resources/ContentHash.h"
#include "resources/PatchListFormat.h"
#include "resources/FileUtils.h"

namespace hotupdate_test {
namespace {

using Mode = TarnCore::ResDownloader::UpdateMode;
using TarnCore::ContentHash;

constexpr const char* kName = "res/big.abx";

const std::string& Older() {
  static const std::string bytes = tarn_test::NoiseBytes(300000, 1);
  return bytes;
}
const std::string& Newer() {
  static const std::string bytes = [] {
    std::string b = Older();
    b.replace(1000, 500, tarn_test::NoiseBytes(500, 2));
    return b;
  }();
  return bytes;
}

enum class Holder { Package, Expansion };

struct Case {
  const char* what;
  Holder holder;
  bool stored;
  std::string installed;  // the archive entry's bytes; the manifest names Older()
  bool patchAsked, wholeAsked;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// The records an install carries: the manifest naming Older() for kName.
tarn_test::ZipEntries Records() {
  TarnCore::AssetTotalInfo local;
  local.allAssetBundles.push_back({kName, {}, ContentHash::Sha256Hex(Older()), {},
                                   static_cast<int64_t>(Older().size()), 0});
  TarnCore::AppInfo info;
  info.appVersion = "2.0";
  info.assetTotalHash = "installed";
  return {{"assetinfo.json", local.ToJson()}, {"appinfo.json", info.ToJson()}};
}

tarn_test::ZipEntries Packaged(const Case& c) {
  tarn_test::ZipEntries entries = Records();
  if (c.holder == Holder::Package) entries.emplace_back(kName, c.installed);
  return entries;
}
tarn_test::ZipEntries Expansion(const Case& c) {
  if (c.holder != Holder::Expansion) return {};
  return {{kName, c.installed}};
}

class PackagedPatchTest : public HotUpdateTest, public ::testing::WithParamInterface<Case> {
 protected:
  PackagedPatchTest() : HotUpdateTest("", Packaged(GetParam()), Expansion(GetParam()), GetParam().stored) {}

  static std::string PatchPath() {
    return TarnCore::PatchListFormat::PatchPath(kName, ContentHash::Sha256Hex(Older()));
  }

  void Publish() {
    Release release;
    release.Add(kName, Newer());
    release.appInfo.appVersion = "2.0";
    release.Seal();
    HotUpdateTest::Publish(release);
    const std::string patch = TarnCore::BinaryPatch::Create(Older(), Newer(), 3);
    ASSERT_LT(patch.size(), Newer().size() / 10);
    const std::string list = TarnCore::PatchListFormat::Encode(
        {{kName, ContentHash::Sha256Hex(Older()), static_cast<int64_t>(patch.size()), ContentHash::Sha256Hex(patch)}});
    tarn_test::WriteText(ReleaseDir() + "/" + TarnCore::PatchListFormat::kFileName, list);
    tarn_test::WriteText(ReleaseDir() + "/" + PatchPath(), patch);
  }
};

TEST_P(PackagedPatchTest, AFirstUpdatePatchesFromAStoredEntryOnly) {
  const Case& c = GetParam();
  ASSERT_FALSE(std::filesystem::exists(UpdateDir() + "/assetinfo.json"));
  Publish();
  CheckResult r = Check();
  ASSERT_EQ(r.mode, Mode::UpdateRes) << r.error;
  ASSERT_TRUE(Download());
  EXPECT_FALSE(down_->IsDownloadError()) << (down_->GetDownloadError().empty() ? "" : down_->GetDownloadError()[0]);
  EXPECT_EQ(tarn_test::ReadText(UpdateDir() + "/" + kName), Newer());
  // The launcher's reload forgets where the locator found each name; the
  // manifest is the update directory's now.
  TarnCore::FileUtils::Instance().PurgeCachedEntries();
  std::string hash;
  for (const auto& e : TarnCore::AssetBundleManager::GetLocalAssetInfo().allAssetBundles)
    if (e.bundleName == kName) hash = e.hash;
  EXPECT_EQ(hash, ContentHash::Sha256Hex(Newer()));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  const auto asked = Requests();
  auto requested = [&](const std::string& name) {
    return std::find(asked.begin(), asked.end(), std::string(kReleasePath) + name) != asked.end();
  };
  EXPECT_EQ(requested(PatchPath()), c.patchAsked);
  EXPECT_EQ(requested(kName), c.wholeAsked);
}

std::string Liar() {
  std::string b = Older();
  b[150000] = static_cast<char>(b[150000] ^ 0x40);
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Holders, PackagedPatchTest,
    ::testing::Values(Case{"stored in the package", Holder::Package, true, Older(), true, false},
                      Case{"stored in the expansion file", Holder::Expansion, true, Older(), true, false},
                      Case{"deflated in the package", Holder::Package, false, Older(), false, true},
                      Case{"deflated in the expansion file", Holder::Expansion, false, Older(), false, true},
                      Case{"stored bytes that are not the listed ones", Holder::Package, true, Liar(), true, true},
                      Case{"stored bytes of another size", Holder::Package, true, Older() + "x", false, true}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name = info.param.what;
      std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
      return name;
    });

}  // namespace
}  // namespace hotupdate_test
