// Signed releases from the publisher's side: tarn keygen's two files, a pack
// signed with the private key that anyone can check with the openssl
// command line, and the packs that are refused because their clients would
// refuse the release.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

#include "ReleaseTestSupport.h"
#include "release/KeyFiles.h"
#include "resources/AppInfo.h"
#include "resources/ReleaseSignature.h"
#include "resources/ServerConfig.h"

namespace {

using namespace tarn_test;
namespace sig = TarnCore::ReleaseSignature;

// The exit code of the openssl command line checking file against its
// ".sig" with the public key file.
int OpensslVerify(const fs::path& publicKey, const fs::path& file) {
  // The quotes keep a path with spaces in one piece, and -rawin hands openssl the file itself
  // instead of a digest made beforehand. The output is thrown away because the exit code alone
  // gives the answer.
  const std::string command = "openssl pkeyutl -verify -pubin -inkey '" + publicKey.string() + "' -rawin -in '" +
                              file.string() + "' -sigfile '" + file.string() + ".sig' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not an exit code. A command that did not exit normally
  // gives -1, which no caller can take for the 0 of a good signature.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Signing, KeygenWritesAPrivateKeyOnlyItsOwnerReadsAndNeverOverwritesOne) {
  TempDir keys;
  auto made = RunTarn({"keygen"}, keys.path());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const fs::path privateKey = keys / "release-key.pem", publicKey = keys / "release-key.pub.pem";
  struct stat st{};
  ASSERT_EQ(::stat(privateKey.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds; 0600 is reading and writing for the
  // owner and nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string releaseKey = sig::ReleaseKeyOf(ReadFile(publicKey));
  // The release key can be worked out from either file, and both must give the same one, which
  // shows that the two belong together.
  EXPECT_EQ(sig::ReleaseKeyOf(ReadFile(privateKey)), releaseKey);
  // keygen prints the key as a JSON member, in the form tarn.json takes it.
  EXPECT_NE(made.out.find("\"releaseKey\": \"" + releaseKey + "\""), std::string::npos) << made.out;

  const std::string before = ReadFile(privateKey);
  auto again = RunTarn({"keygen"}, keys.path());
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("release-key.pem exists already"), std::string::npos) << again.err;
  // Failing is not enough: the key from the first run must still be there byte for byte, since
  // releases signed with it depend on it.
  EXPECT_EQ(ReadFile(privateKey), before);
}

TEST(Signing, ASignedPackChecksOutWithOpensslAndItsPackageCarriesTheKey) {
  TempDir keys, project, out;
  const TarnRelease::KeyFiles key = TarnRelease::WriteKeyFiles(keys.path());
  WriteFixtureProject(project.path());
  // The public half goes into the project, and the pack must carry it on into the package's
  // gameconfig.json, checked further down.
  WriteFile(project / "tarn.json", ProjectJson(R"("releaseKey":")" + key.releaseKey + R"(")"));
  auto packed = RunTarn({"pack", project.path().string(), "--out", out.path().string(), "--sign",
                         key.privateKey.string()});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  const fs::path release = out / "hot_update/fixture_3";
  for (const char* name : {"appinfo.json", "assetinfo.json"}) {
    EXPECT_EQ(fs::file_size(release / (std::string(name) + ".sig")), sig::kSignatureSize) << name;
    EXPECT_EQ(OpensslVerify(key.publicKey, release / name), 0) << name;
  }
  // A byte changed: openssl refuses it too.
  fs::copy_file(release / "appinfo.json", out / "appinfo.json");
  // The signature is copied along because OpensslVerify looks for it beside the file. Working on
  // copies keeps the release itself intact.
  fs::copy_file(release / "appinfo.json.sig", out / "appinfo.json.sig");
  // A space at the end leaves the JSON's meaning as it was, so a refusal shows that the signature
  // covers the exact bytes and not the parsed content.
  WriteFile(out / "appinfo.json", ReadFile(out / "appinfo.json") + " ");
  EXPECT_NE(OpensslVerify(key.publicKey, out / "appinfo.json"), 0);

  auto config = TarnCore::ServerConfig::FromJson(ZipContents(out / "base.apk").at("assets/gameconfig.json"));
  ASSERT_TRUE(config);
  EXPECT_EQ(config->releaseKey, key.releaseKey);

  // Signatures are deterministic: the release packed again is the same.
  const std::string signature = ReadFile(release / "assetinfo.json.sig");
  // Removing the release forces the second pack to sign again; otherwise the comparison could be
  // met by the old file left in place.
  fs::remove_all(release);
  auto again = RunTarn({"pack", project.path().string(), "--out", out.path().string(), "--sign",
                        key.privateKey.string()});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(ReadFile(release / "assetinfo.json.sig"), signature);
}

TEST(Signing, APackItsClientsWouldRefuseIsAnErrorAndWritesNothing) {
  TempDir keys, other, project, out;
  const TarnRelease::KeyFiles key = TarnRelease::WriteKeyFiles(keys.path());
  const TarnRelease::KeyFiles otherKey = TarnRelease::WriteKeyFiles(other.path());
  WriteFixtureProject(project.path());
  WriteFile(project / "tarn.json", ProjectJson(R"("releaseKey":")" + key.releaseKey + R"(")"));
  const struct {
    const char* what;
    fs::path signingKey;
    std::string problem;
  } cases[] = {
      {"another key", otherKey.privateKey, "is not the private key of tarn.json's \"releaseKey\""},
      {"the public key", key.publicKey, "cannot sign: not a PEM private key"},
      {"no key file", keys / "absent.pem", "is missing"},
  };
  // All cases share one output path, so the check that it does not exist holds for a later case
  // only because the earlier ones wrote nothing.
  for (const auto& c : cases) {
    auto result = PackFixture(project.path(), out / "release", 0, c.signingKey);
    ASSERT_EQ(result.errors.size(), 1u) << c.what << Problems(result);
    // The error names the key file as it was passed in, not tarn.json, even where the two keys
    // disagree.
    EXPECT_EQ(result.errors[0].file, c.signingKey.string()) << c.what;
    EXPECT_NE(result.errors[0].problem.find(c.problem), std::string::npos) << c.what << ": " << result.errors[0].problem;
    EXPECT_FALSE(fs::exists(out / "release")) << c.what;
  }

  // Without a release key in the project a signed pack works, with a warning.
  WriteFile(project / "tarn.json", ProjectJson());
  auto unkeyed = PackFixture(project.path(), out / "release", 0, otherKey.privateKey);
  ASSERT_TRUE(unkeyed.ok()) << Problems(unkeyed);
  EXPECT_TRUE(std::any_of(unkeyed.warnings.begin(), unkeyed.warnings.end(), [](const std::string& w) {
    return w.find("do not check signatures") != std::string::npos;
  }));
  EXPECT_EQ(OpensslVerify(otherKey.publicKey, out / "release/hot_update/fixture_3/assetinfo.json"), 0);
}

TEST(Signing, ASignedRecordNamesItsReleaseAndAnUnsignedOneKeepsItsForm) {
  // The fixture's game key asks for no update check, which the pack warns
  // of in its own line: what is checked here is every other line.
  const auto otherLines = [](const std::string& err) {
    std::string kept;
    size_t at = 0;
    while (at < err.size()) {
      size_t end = err.find('\n', at);
      // Each line keeps its newline, and a last line without one runs to the end of the text:
      // "a\nb" is read as "a\n" and then "b". What is kept can therefore be compared exactly with
      // the expected output.
      end = end == std::string::npos ? err.size() : end + 1;
      const std::string line = err.substr(at, end - at);
      if (line.find("asks for no update check") == std::string::npos) kept += line;
      at = end;
    }
    return kept;
  };
  TempDir keys, project, out;
  const TarnRelease::KeyFiles key = TarnRelease::WriteKeyFiles(keys.path());
  WriteFixtureProject(project.path());
  WriteFile(project / "tarn.json", ProjectJson(R"("releaseKey":")" + key.releaseKey + R"(")"));
  // Version 12 differs from the 3 that the fixture packs as by default, so the number read back
  // from the records must have come from the option.
  auto packed = RunTarn({"pack", project.path().string(), "--out", (out / "signed").string(), "--sign",
                         key.privateKey.string(), "--version", "12"});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  EXPECT_EQ(otherLines(packed.err), "");
  // Both the release's record and the package's name the release.
  for (const std::string& record : {ReadFile(out / "signed/hot_update/fixture_12/appinfo.json"),
                                    ZipContents(out / "signed/base.apk").at("assets/pkg/appinfo.json")}) {
    auto app = TarnCore::AppInfo::FromServerJson(record);
    ASSERT_TRUE(app) << record;
    EXPECT_EQ(app->gameKey, "fixture");
    EXPECT_EQ(app->releaseVersion, 12);
  }

  // Unsigned, the record has no such members, and the pack says once what
  // its clients run.
  WriteFile(project / "tarn.json", ProjectJson());
  auto plain = RunTarn({"pack", project.path().string(), "--out", (out / "plain").string()});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  // Equality with the whole remaining output, not a search in it, is what proves that the warning
  // comes once and alone.
  EXPECT_EQ(otherLines(plain.err), std::string("warning: ") + TarnRelease::kUnsignedProjectWarning + "\n");
  const std::string record = ReadFile(out / "plain/hot_update/fixture_3/appinfo.json");
  // The raw text is searched instead of a parsed record, so a member written with an empty or zero
  // value would be caught as well.
  EXPECT_EQ(record.find("gameKey"), std::string::npos) << record;
  EXPECT_EQ(record.find("releaseVersion"), std::string::npos) << record;
}

TEST(Signing, ASignedPackRefusesAVersionThatIsNotAnInteger) {
  TempDir keys, project, out;
  const TarnRelease::KeyFiles key = TarnRelease::WriteKeyFiles(keys.path());
  WriteFixtureProject(project.path());
  WriteFile(project / "tarn.json", ProjectJson(R"("releaseKey":")" + key.releaseKey + R"(")"));
  // The last one is all digits and would fit a signed 64-bit integer, yet it is refused with the
  // same message: digits alone are not enough, the number must also stay within a smaller limit.
  for (const char* version : {"1.2", "v3", "2024-01", "1234567890123456789"}) {
    auto packed = RunTarn({"pack", project.path().string(), "--out", out.path().string(), "--sign",
                           key.privateKey.string(), "--version", version});
    EXPECT_EQ(packed.exitCode, 1) << version;
    EXPECT_NE(packed.err.find(std::string("--version: \"") + version + "\" is not an integer"), std::string::npos)
        << packed.err;
    // The output folder is shared by all the versions, and none of them may leave even the start
    // of a release in it.
    EXPECT_FALSE(fs::exists(out / "hot_update")) << version;
  }
}

}  // namespace
