// The safe replace: whatever moment the writer dies at, the target holds its
// old or its new content, whole.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "ResourceTestSupport.h"
#include "resources/ContentHash.h"
#include "resources/PendingFile.h"
#include "resources/ResourceLoad.h"

namespace {

namespace fs = std::filesystem;
using TarnCore::ResourceLoad;

// Each test works in a folder of its own, named after the process and the test, so test processes
// running side by side do not touch each other's files.
class SafeReplaceTest : public ::testing::Test {
 protected:
  SafeReplaceTest() {
    dir_ = fs::temp_directory_path() / ("tarn-safe-replace-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed never reached the destructor, and its process id may come round again,
    // so the folder is emptied before use.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~SafeReplaceTest() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Every round forks a writer that replaces the target without pause, kills it after a random delay
// and reads what is left. A writer killed midway may leave its temporary file in the folder; that
// is allowed here, and the fixture removes it.
TEST_F(SafeReplaceTest, KilledWriterNeverLeavesTheTargetMissingOrPartial) {
  const std::string target = (dir_ / "assetinfo.json").string();
  // The texts differ in both letter and length, so a cut or mixed file equals neither. Their size
  // makes a write last long enough for a kill to land inside it.
  const std::string oldText(200000, 'o'), newText(300000, 'n');
  // The target must exist before the first round, because a kill after a delay near 0 can come
  // before the child has replaced anything.
  ResourceLoad::SaveFile(oldText, target);
  // The fixed seed repeats the same delays on each run, though where the kill lands still depends
  // on scheduling.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delayUs(0, 3000);
  int sawOld = 0, sawNew = 0;
  for (int round = 0; round < 150; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The loop has no exit, so the child never returns into the test framework and ends only by
      // the signal. It starts with the new text, then alternates.
      for (unsigned i = 0;; ++i) ResourceLoad::SafeReplaceFile(i % 2 ? oldText : newText, target);
    }
    ::usleep(static_cast<useconds_t>(delayUs(random)));
    ::kill(child, SIGKILL);
    // kill returns before the child is necessarily gone. Waiting for it ensures that nothing
    // writes to the target while it is read below, and leaves no zombie behind.
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string now = tarn_test::ReadText(target);
    if (now == oldText) sawOld++;
    else if (now == newText) sawNew++;
    else FAIL() << "round " << round << ": target is " << (now == "<missing>" ? "missing" : "partial (" + std::to_string(now.size()) + " bytes)");
  }
  // Only the sum is checked, since timing decides how often each content is seen and one of them
  // may not turn up at all.
  EXPECT_EQ(sawOld + sawNew, 150);
}

TEST_F(SafeReplaceTest, FailedReplaceKeepsTheTargetAndLeavesNoTemporaryFile) {
  const std::string target = (dir_ / "busy").string();
  tarn_test::WriteText(target + "/inside", "kept");  // a non-empty folder cannot be renamed over
  EXPECT_THROW(ResourceLoad::SafeReplaceFile("new", target), std::runtime_error);
  EXPECT_EQ(tarn_test::ReadText(target + "/inside"), "kept");
  // The listing must hold the folder "busy" alone; a temporary file left beside the target by the
  // failed replace would show up as a second entry.
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<fs::path>{"busy"});

  const std::string plain = (dir_ / "plain.json").string();
  // The first call has no target to replace and the second has one; both must succeed.
  EXPECT_TRUE(ResourceLoad::SafeReplaceFile("one", plain));
  EXPECT_TRUE(ResourceLoad::SafeReplaceFile("two", plain));
  EXPECT_EQ(tarn_test::ReadText(plain), "two");
}

TEST_F(SafeReplaceTest, SaveFileCreatesParentsAndTruncates) {
  const std::string path = (dir_ / "a/b/c.bin").string();
  ResourceLoad::SaveFile(std::string(100, 'x'), path);
  const std::uint8_t bytes[] = {1, 2, 3};
  // Three bytes over a hundred: without truncation the file would keep 97 old ones. This call also
  // covers the overload that takes a span of bytes.
  ResourceLoad::SaveFile(std::span<const std::uint8_t>(bytes), path);
  EXPECT_EQ(tarn_test::ReadText(path), std::string("\x01\x02\x03"));
  // "a/b" is the folder that the first save created, so it cannot be opened as a file and the
  // failure must surface as an exception.
  EXPECT_THROW(ResourceLoad::SaveFile("x", (dir_ / "a/b").string()), std::runtime_error);
}

TEST_F(SafeReplaceTest, AnUncommittedFileVanishesAndLeftoversOfKilledWritersAreFound) {
  const std::string target = (dir_ / "res/a.abx").string();
  tarn_test::WriteText(target, "old");
  std::string temp;
  {
    TarnCore::PendingFile file(target);
    file.Write("new, but never finished");
    // The name is copied out because it is needed after the object is gone.
    temp = file.temporary();
    EXPECT_TRUE(fs::exists(temp));
    EXPECT_EQ(tarn_test::ReadText(target), "old");
  }
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(tarn_test::ReadText(target), "old");

  // A leftover is recognised by a lower-case GUID with hyphens at the very end of a name that has
  // something before it. The GUID alone, a trailing "x", capitals and underscores must therefore
  // all survive.
  const std::string guid = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
  const struct {
    std::string name;
    bool temporary;
  } names[] = {{"a.abx" + guid, true},  {"deep/x.lua" + guid, true},   {"a.abx", false},
               {guid, false},            {"a.abx" + guid + "x", false}, {"a.abx1B4E28BA-2FA1-11D2-883F-0016D3CCA427", false},
               {"a.abx1b4e28ba_2fa1_11d2_883f_0016d3cca427", false}};
  for (const auto& n : names) tarn_test::WriteText((dir_ / n.name).string(), "x");
  // The count is 2 because the sweep also goes into "deep", while "res/a.abx" stays.
  EXPECT_EQ(TarnCore::PendingFile::RemoveLeftovers(dir_.string()), 2u);
  for (const auto& n : names) EXPECT_EQ(fs::exists(dir_ / n.name), !n.temporary) << n.name;
  EXPECT_EQ(tarn_test::ReadText(target), "old");
}

TEST_F(SafeReplaceTest, AKeptFileOutlivesItsWriterAndTheNextOneAppendsToItAlone) {
  const std::string target = (dir_ / "res/a.abx").string();
  const std::string sha = TarnCore::ContentHash::Sha256Hex("whole");
  // The kept name is derived from the target and the hash of the wanted content, so a later writer
  // finds the same file again, and one wanting other content does not append to it.
  const std::string kept = TarnCore::PendingFile::ResumableName(target, sha);
  // A name of its own for each hash, a temporary one, never a random GUID's.
  EXPECT_TRUE(TarnCore::PendingFile::IsTemporaryName(fs::path(kept).filename().string()));
  EXPECT_NE(kept, TarnCore::PendingFile::ResumableName(target, TarnCore::ContentHash::Sha256Hex("other")));
  EXPECT_NE(kept, TarnCore::PendingFile::CompanionName(target, sha));
  {
    auto first = TarnCore::PendingFile::OpenKept(target, kept);
    EXPECT_EQ(first->size(), 0);
    first->Write("who");
    // While it is open nobody else writes to it.
    EXPECT_THROW(TarnCore::PendingFile::OpenKept(target, kept), std::runtime_error);
    // Without this call the destructor would delete the file, and the second writer would start
    // from nothing.
    first->Keep();
  }
  ASSERT_TRUE(fs::exists(kept));
  {
    // The second writer continues after the 3 bytes "who", so adding "le" completes "whole".
    // Commit turns the kept file into the target, which is why the kept name is gone afterwards.
    auto second = TarnCore::PendingFile::OpenKept(target, kept);
    EXPECT_EQ(second->size(), 3);
    second->Write("le");
    EXPECT_TRUE(second->Commit(false));
  }
  EXPECT_EQ(tarn_test::ReadText(target), "whole");
  EXPECT_FALSE(fs::exists(kept));

  // Restart empties it; without Keep it goes with its writer.
  {
    auto third = TarnCore::PendingFile::OpenKept(target, kept);
    third->Write("abc");
    third->Restart();
    EXPECT_EQ(third->size(), 0);
    // The size on disk is checked as well as the object's own count, as the two could disagree.
    EXPECT_EQ(fs::file_size(kept), 0u);
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST_F(SafeReplaceTest, TheCleanUpSparesOnlyTheNamesItIsGiven) {
  const std::string target = (dir_ / "res/a.abx").string();
  // All three names belong to the same target and look temporary; only the one for the current
  // hash is handed to the clean-up as spared.
  const std::string spared = TarnCore::PendingFile::ResumableName(target, TarnCore::ContentHash::Sha256Hex("now"));
  const std::string stale = TarnCore::PendingFile::ResumableName(target, TarnCore::ContentHash::Sha256Hex("before"));
  const std::string random = target + "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
  for (const auto& name : {spared, stale, random}) tarn_test::WriteText(name, "x");
  // The same folder written another way still names the same file.
  const std::string otherSpelling = (dir_ / "res/../res/a.abx").string();
  // The path through "res/.." must lead to the same spared name, so the 2 removed are the stale
  // and the random one. Comparing paths as plain text would delete the spared file too and give 3.
  EXPECT_EQ(TarnCore::PendingFile::RemoveLeftovers(
                dir_.string(), {TarnCore::PendingFile::ResumableName(otherSpelling, TarnCore::ContentHash::Sha256Hex("now"))}),
            2u);
  EXPECT_TRUE(fs::exists(spared));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(random));
}

}  // namespace
