// A build that carries a release key: the check takes the server's version
// record and manifest only with the publisher's signature of their bytes;
// each way a signature can be missing or wrong ends the check with its
// reason and nothing fetched after it, and the check succeeds once the
// release is signed again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "HotUpdateTest.h"
#include "resources/ReleaseSignature.h"

namespace hotupdate_test {
namespace {

namespace fs = std::filesystem;
namespace sig = TarnCore::ReleaseSignature;
using Mode = TarnCore::ResDownloader::UpdateMode;

// Runs the client's update check against a release folder whose two JSON files are signed on disk
// with one key pair. The pair is generated on the first call and kept for the process, so the key
// in the client's configuration and the key that signs belong together. The fixture seals a
// release and writes an older local install; PublishSigned() fills the folder, Check() runs the
// client and Requested() counts what it asked for. A test damages the folder only after
// publishing, since signatures are made from the published bytes.
const sig::KeyPair& Publisher() {
  static const sig::KeyPair pair = sig::GenerateKeyPair();
  return pair;
}

class SignedReleaseTest : public HotUpdateTest {
 protected:
  // The public key has to be in the configuration text handed to the base constructor, so it comes
  // from a function and not from a member, which would not exist yet.
  SignedReleaseTest()
      : HotUpdateTest(R"({"gameKey":"110_110_1_1","release":false,"test_Version":"7","releaseKey":")" +
                      Publisher().releaseKey + R"("})") {
    release_.appInfo.appVersion = "2.0";
    release_.appInfo.gameKey = "110_110_1_1";
    release_.appInfo.releaseVersion = 7;
    release_.Add("res/a.abx", "aaaa");
    release_.Add("Lua/Main.lua", "print(1)");
    release_.Seal();
    TarnCore::AppInfo local;
    local.appVersion = "2.0";
    // Same app version, different total hash: from this pair the tests expect a resource update.
    local.assetTotalHash = "older";
    WriteLocal(local, TarnCore::AssetTotalInfo{});
  }

  // Publishes the release with both files signed by the publisher.
  void PublishSigned() {
    Publish(release_);
    // Signs the bytes read back from disk, so Publish() must come first. Both .sig files are
    // written anew, which replaces one that a case removed or altered.
    for (const char* name : {"appinfo.json", "assetinfo.json"}) {
      const std::string file = ReleaseDir() + name;
      tarn_test::WriteText(file + ".sig", sig::Sign(Publisher().privatePem, tarn_test::ReadText(file)));
    }
  }
  // Compares whole paths, so a request for assetinfo.json.sig does not count as one for
  // assetinfo.json.
  long Requested(const std::string& name) {
    auto all = Requests();
    return std::count(all.begin(), all.end(), std::string(kReleasePath) + name);
  }

  Release release_;
};

TEST_F(SignedReleaseTest, ASignedReleaseIsTakenAndDownloaded) {
  PublishSigned();
  CheckResult r = Check();
  ASSERT_EQ(r.mode, Mode::UpdateRes) << r.error;
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(Requested("appinfo.json.sig"), 1);
  EXPECT_EQ(Requested("assetinfo.json.sig"), 1);
  ASSERT_TRUE(Download());
  EXPECT_FALSE(down_->IsDownloadError());
  EXPECT_EQ(tarn_test::ReadText(UpdateDir() + "/res/a.abx"), "aaaa");
}

TEST_F(SignedReleaseTest, AMissingOrWrongSignatureEndsTheCheckWithItsReasonUntilTheReleaseIsSignedAgain) {
  const std::string app = ReleaseDir() + "appinfo.json", assets = ReleaseDir() + "assetinfo.json";
  const struct {
    const char* what;
    void (*breakIt)(const std::string& app, const std::string& assets);
    std::string file;    // whose signature is refused
    std::string reason;  // what the error says after "the signature of <url> "
  } cases[] = {
      {"no signature of the version record", [](const std::string& a, const std::string&) { fs::remove(a + ".sig"); },
       "appinfo.json", "is missing (" },
      {"no signature of the manifest", [](const std::string&, const std::string& m) { fs::remove(m + ".sig"); },
       "assetinfo.json", "is missing ("},
      {"the version record signed by another key",
       [](const std::string& a, const std::string&) {
         // The right bytes and a well-formed signature; only the key differs.
         tarn_test::WriteText(a + ".sig", sig::Sign(sig::GenerateKeyPair().privatePem, tarn_test::ReadText(a)));
       },
       "appinfo.json", "is refused: it does not match the release key"},
      {"a manifest changed after it was signed",
       [](const std::string&, const std::string& m) {
         std::string text = tarn_test::ReadText(m);
         // The searched text is 8 characters long, so the 0 lands at the start of the first hash
         // value. The manifest stays valid JSON and only its signature is out of date.
         text.insert(text.find("\"hash\":\"") + 8, "0");
         tarn_test::WriteText(m, text);
       },
       "assetinfo.json", "is refused: it does not match the release key"},
      {"a signature cut short",
       [](const std::string& a, const std::string&) {
         tarn_test::WriteText(a + ".sig", tarn_test::ReadText(a + ".sig").substr(0, 10));
       },
       "appinfo.json", "is refused: it has 10 bytes, not 64"},
      {"the manifest's signature given for the version record",
       [](const std::string& a, const std::string& m) { fs::copy_file(m + ".sig", a + ".sig", fs::copy_options::overwrite_existing); },
       "appinfo.json", "is refused: it does not match the release key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PublishSigned();
    c.breakIt(app, assets);
    // Earlier rounds have already requested the manifest, so the count is compared with this one
    // and not with zero.
    const long manifestsBefore = Requested("assetinfo.json");
    CheckResult r = Check();
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.mode, Mode::None);
    const std::string expected = "error: the signature of " + ReleaseUrl(c.file) + " " + c.reason;
    // Compares only the beginning, because a reason such as "is missing (" goes on with text the
    // table does not fix.
    EXPECT_EQ(r.error.substr(0, expected.size()), expected) << r.error;
    EXPECT_TRUE(down_->updates().empty());
    // A refused version record must stop the check before the manifest is requested. In the
    // manifest's own cases it has to be fetched first, so nothing is claimed there.
    if (c.file == "appinfo.json") {
      EXPECT_EQ(Requested("assetinfo.json"), manifestsBefore);
    }

    // Signed again, the same client takes it.
    PublishSigned();
    // Nothing is downloaded in this loop, so the local install is still the older one and every
    // round finds the update again.
    r = Check();
    EXPECT_EQ(r.mode, Mode::UpdateRes) << r.error;
  }
}

}  // namespace
}  // namespace hotupdate_test
