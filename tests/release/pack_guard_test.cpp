// What tarn pack refuses to publish: other content under a version that
// exists (clients and caches keep a release's files for ever), a link that
// leads out of the project, and an output folder inside a content folder.
#include <gtest/gtest.h>

#include <algorithm>

#include "ReleaseTestSupport.h"
#include "release/PublishedRelease.h"

namespace {

using namespace tarn_test;

// Relative to the output root and without a closing slash, so the same string is the file name the
// release's errors carry and, with "/" added, the start of a path inside the release.
const std::string kRelease = "hot_update/fixture_3";

// One single error has to match on both counts: its file exactly and its problem by substring. Two
// errors that each match one half give false.
bool HasError(const TarnRelease::PackResult& r, const std::string& file, const std::string& part) {
  return std::any_of(r.errors.begin(), r.errors.end(),
                     [&](const TarnRelease::PackError& e) { return e.file == file && e.problem.find(part) != std::string::npos; });
}

// Sets the version in the options, where a plain PackFixture call packs the version in the project
// file, which is 3.
TarnRelease::PackResult PackVersion(const fs::path& project, const fs::path& out, const std::string& version) {
  TarnRelease::PackOptions options;
  options.project = project;
  options.out = out;
  options.version = version;
  options.defaults = FixtureDefaults();
  return TarnRelease::Pack(options);
}

// Each test starts with version 3 already packed into out. gtest builds a new fixture object for
// every test, so edits to the project or the output never reach the next one.
class PublishedReleaseTest : public ::testing::Test {
 protected:
  // The result is only stored here, because gtest's ASSERT macros need a function returning void
  // and cannot stand in a constructor. The tests therefore begin by asserting first.ok().
  PublishedReleaseTest() {
    WriteFixtureProject(project.path());
    first = PackFixture(project.path(), out.path());
  }
  // Appends to the current text, so a second call in the same test gives a third content and not
  // the second one again.
  void ChangeAScript() { WriteFile(project / "Lua/Main.lua", ReadFile(project / "Lua/Main.lua") + "\n-- edited\n"); }

  TempDir project, out;
  TarnRelease::PackResult first;
};

TEST_F(PublishedReleaseTest, OtherContentUnderAnExistingVersionIsRefusedAndNothingIsWritten) {
  ASSERT_TRUE(first.ok()) << Problems(first);
  const auto before = TreeContents(out.path());
  ChangeAScript();
  auto again = PackFixture(project.path(), out.path());
  EXPECT_FALSE(again.ok());
  // The refusal is reported against the release folder, and the message already names the way out.
  // Only 3 exists here, so the version offered is 4.
  EXPECT_TRUE(HasError(again, kRelease, "version \"3\" exists with other content")) << Problems(again);
  EXPECT_TRUE(HasError(again, kRelease, "--version 4 (the next free version)")) << Problems(again);
  EXPECT_TRUE(again.written.empty());
  EXPECT_EQ(TreeContents(out.path()), before);
}

// Forgetting --version after publishing 4 packs the project file's 3: it is
// refused, and the configuration answer keeps naming 4.
TEST_F(PublishedReleaseTest, AForgottenVersionDoesNotTurnTheAnswerBack) {
  ASSERT_TRUE(first.ok()) << Problems(first);
  ChangeAScript();
  ASSERT_TRUE(PackVersion(project.path(), out.path(), "4").ok());
  const std::string answer = ReadFile(out / "config-answer.json");
  ASSERT_NE(answer.find("\"hot_version\":\"4\""), std::string::npos) << answer;
  // After this second edit the project matches neither the published 3 nor the published 4.
  ChangeAScript();
  auto forgot = PackFixture(project.path(), out.path());
  EXPECT_TRUE(HasError(forgot, kRelease, "--version 5")) << Problems(forgot);  // 4 is taken too
  // The whole answer is compared, so the refusal has to come before config-answer.json is
  // rewritten. Otherwise clients would be told 3 again.
  EXPECT_EQ(ReadFile(out / "config-answer.json"), answer);
}

TEST_F(PublishedReleaseTest, TheSameContentIsCurrentEvenWithoutTheCache) {
  ASSERT_TRUE(first.ok()) << Problems(first);
  const auto before = TreeContents(out.path());
  // With the cache gone, only the published files themselves can show that version 3 holds this
  // content.
  fs::remove_all(out / ".tarn-cache");
  auto again = PackFixture(project.path(), out.path());
  ASSERT_TRUE(again.ok()) << Problems(again);
  EXPECT_EQ(TreeContents(out.path()), before);
}

TEST_F(PublishedReleaseTest, ReplaceExchangesAnUnpublishedVersion) {
  ASSERT_TRUE(first.ok()) << Problems(first);
  ChangeAScript();
  // The same edit under the same version is refused through PackFixture. RepackFixture is the call
  // that lets the content of an existing version change.
  auto replaced = RepackFixture(project.path(), out.path());
  ASSERT_TRUE(replaced.ok()) << Problems(replaced);
  EXPECT_EQ(ReadFile(out / (kRelease + "/Lua/Main.lua")), ReadFile(project / "Lua/Main.lua"));
}

// A signed release and an unsigned one of the same files are two releases.
TEST(PublishedReleaseFolder, ComparesEveryRecordAndNoticesASignatureLeftOver) {
  // One folder is taken through its states in order, and each step builds on the files the
  // previous one left. It starts as Absent because nothing has created g_1 yet.
  TempDir dir;
  const fs::path folder = dir / "hot_update/g_1";
  using TarnRelease::ReleaseFolderState;
  const std::map<std::string, std::string> records = {{"appinfo.json", "A"}, {"assetinfo.json", "B"}};
  EXPECT_EQ(TarnRelease::StateOfReleaseFolder(folder, records), ReleaseFolderState::Absent);
  WriteFile(folder / "appinfo.json", "A");
  EXPECT_EQ(TarnRelease::StateOfReleaseFolder(folder, records), ReleaseFolderState::Other);  // no manifest
  WriteFile(folder / "assetinfo.json", "B");
  EXPECT_EQ(TarnRelease::StateOfReleaseFolder(folder, records), ReleaseFolderState::Same);
  WriteFile(folder / "assetinfo.json", "B2");
  EXPECT_EQ(TarnRelease::StateOfReleaseFolder(folder, records), ReleaseFolderState::Other);
  // Puts the matching content back, so that the signature file written next is the only difference
  // left.
  WriteFile(folder / "assetinfo.json", "B");
  WriteFile(folder / "appinfo.json.sig", "S");
  EXPECT_EQ(TarnRelease::StateOfReleaseFolder(folder, records), ReleaseFolderState::Other);
}

// Only the last number goes up, and it may grow a digit: 1.2.9 gives 1.2.10. Text after it stays,
// so v1-rc gives v2-rc, and a version without a number gets -2. Taken results are skipped: from 3
// with 4 present the answer is 5.
TEST(PublishedReleaseFolder, TheNextFreeVersionCountsUpTheLastNumber) {
  TempDir dir;
  const fs::path hotUpdate = dir / "hot_update";
  struct Case {
    std::string version, taken, next;
  };
  const std::vector<Case> cases = {
      {"3", "", "4"},          {"9", "", "10"},         {"1.2.9", "", "1.2.10"}, {"v1-rc", "", "v2-rc"},
      {"beta", "", "beta-2"},  {"3", "4", "5"},         {"beta", "beta-2", "beta-3"},
  };
  for (const Case& c : cases) {
    // Folders of an earlier row would count as taken: a row for 3 alone, placed after the row that
    // creates 4, would get 5 and not 4.
    fs::remove_all(hotUpdate);
    fs::create_directories(hotUpdate / ("g_" + c.version));
    if (!c.taken.empty()) fs::create_directories(hotUpdate / ("g_" + c.taken));
    EXPECT_EQ(TarnRelease::NextFreeVersion(hotUpdate, "g", c.version), c.next) << c.version;
  }
}

// ---- what a pack takes from outside the project -------------------------------

TEST(PackBounds, ALinkLeavingTheProjectIsRefusedAndOneInsideItPacksItsTarget) {
  TempDir project, elsewhere, out;
  WriteFixtureProject(project.path());
  WriteFile(elsewhere / "secret.txt", "not for players");
  fs::create_symlink(elsewhere / "secret.txt", project / "Release/secret.txt");
  auto refused = PackFixture(project.path(), out / "release");
  EXPECT_TRUE(HasError(refused, "Release/secret.txt",
                       "is a link to " + fs::canonical(elsewhere / "secret.txt").string() +
                           ", which lies outside the project"))
      << Problems(refused);
  EXPECT_FALSE(fs::exists(out / "release"));

  // A relative link climbing out is the same; one inside packs as its target.
  fs::remove(project / "Release/secret.txt");
  // A relative link is resolved from the folder that holds it. From Release, the first ".." is the
  // project and the second its parent, so this needs both temporary folders to share one parent.
  fs::create_symlink("../../" + elsewhere.path().filename().string() + "/secret.txt", project / "Release/up.txt");
  fs::create_symlink("first.txt", project / "Release/again.txt");
  auto climbing = PackFixture(project.path(), out / "release");
  EXPECT_TRUE(HasError(climbing, "Release/up.txt", "outside the project")) << Problems(climbing);
  fs::remove(project / "Release/up.txt");
  auto inside = PackFixture(project.path(), out / "release");
  ASSERT_TRUE(inside.ok()) << Problems(inside);
  EXPECT_EQ(ReadFile(out / ("release/" + kRelease + "/Release/again.txt")), ReadFile(project / "Release/first.txt"));
}

TEST(PackBounds, AnOutputFolderInsideAContentFolderIsRefused) {
  for (const std::string inside : {"res", "Lua", "res/Heroes/out", "ui/Lobby", "Release/out"}) {
    TempDir project;
    WriteFixtureProject(project.path());
    const auto before = TreeContents(project.path());
    auto r = PackFixture(project.path(), project / inside);
    // The error names the top content folder, not the nested one: "res/Heroes/out" gives "res".
    // For "res" itself find returns npos, and substr then takes the whole string.
    const std::string top = inside.substr(0, inside.find('/'));
    EXPECT_TRUE(HasError(r, "--out", "lies inside the project's content folder " + top + "/")) << inside << Problems(r);
    // The output folder is part of the project tree here, so an unchanged tree also shows that the
    // refused pack wrote no file into it.
    EXPECT_EQ(TreeContents(project.path()), before) << inside;
  }
  // Beside the content, inside the project, is an output the pack leaves out.
  TempDir project;
  WriteFixtureProject(project.path());
  auto r = PackFixture(project.path(), project / "out");
  EXPECT_TRUE(r.ok()) << Problems(r);
}

}  // namespace
