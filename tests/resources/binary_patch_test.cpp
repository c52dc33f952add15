// A patch made from one file's bytes turns them into the other's, fed all
// at once or byte by byte, and fails with a reason when it is corrupt, cut
// short, made from other bytes or makes another size than expected.
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "ResourceTestSupport.h"
#include "resources/BinaryPatch.h"
#include "resources/ContentHash.h"
#include "NoiseBytes.h"

namespace {

namespace fs = std::filesystem;
using TarnCore::BinaryPatch::Applier;
using TarnCore::BinaryPatch::Create;

// Turns pairs of byte strings into patches with Create, runs them through Applier against real
// files, and compares the output file and its digest with the target. Apply writes the reference
// file, feeds the patch in pieces and then calls Finish; a failure in either comes back as text.
// Calls within one test share the same two paths, so the output has to be read before the next
// Apply.
class BinaryPatchTest : public ::testing::Test {
 protected:
  BinaryPatchTest() {
    dir_ = fs::temp_directory_path() / ("tarn-patch-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A killed run leaves its directory behind and its process id can come round again, so
    // leftovers go first.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~BinaryPatchTest() override { fs::remove_all(dir_); }

  std::string Reference(const std::string& bytes) {
    const std::string path = (dir_ / "reference").string();
    tarn_test::WriteText(path, bytes);
    return path;
  }
  std::string Output() const { return (dir_ / "output").string(); }

  // Applies patch in pieces of piece bytes; the error, or "" and the output.
  std::string Apply(const std::string& reference, const std::string& patch, std::int64_t size, std::size_t piece,
                    std::string* sha = nullptr) {
    Applier applier(Reference(reference), Output(), size);
    // The last piece is cut to what is left: 10 bytes in pieces of 7 are fed as 7 and 3.
    for (std::size_t at = 0; at < patch.size(); at += piece)
      if (!applier.Feed(patch.data() + at, std::min(piece, patch.size() - at))) return applier.error();
    // Feed is not told which piece is the last, so a patch cut short can only be noticed here.
    if (!applier.Finish()) return applier.error();
    if (sha) *sha = applier.sha256();
    return "";
  }

  fs::path dir_;
};

TEST_F(BinaryPatchTest, APatchTurnsTheReferenceIntoTheTargetInOnePieceOrByteByByte) {
  const std::string big = tarn_test::NoiseBytes(1 << 20, 1);
  std::string changed = big;
  for (std::size_t at = 1000; at < changed.size(); at += 100000) changed[at] = static_cast<char>(changed[at] + 1);
  // Shifts all later bytes by 14, so they match the reference only at another offset.
  changed.insert(5000, "inserted bytes");
  const struct {
    const char* what;
    std::string reference, target;
    // For the changed 1 MiB, 0.01 allows a patch of about 10 KiB; 1e9 in effect sets no limit
    // where the target is tiny or empty.
    double atMost;  // the patch's size against the target's
  } cases[] = {
      {"a few bytes changed in 1 MiB", big, changed, 0.01},
      {"the same bytes", big, big, 0.01},
      {"an empty target", big, "", 1e9},
      {"an empty reference", "", "new bytes", 1e9},
      {"unrelated bytes", tarn_test::NoiseBytes(4000, 2), tarn_test::NoiseBytes(3000, 3), 1.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string patch = Create(c.reference, c.target, 3);
    EXPECT_LE(static_cast<double>(patch.size()), c.atMost * static_cast<double>(std::max<std::size_t>(c.target.size(), 1)));
    // A piece longer than the patch gives a single Feed; pieces of one byte make the decoder keep
    // its state across every boundary.
    for (std::size_t piece : {patch.size() + 1, std::size_t{1}}) {
      std::string sha;
      EXPECT_EQ(Apply(c.reference, patch, static_cast<std::int64_t>(c.target.size()), piece, &sha), "");
      EXPECT_EQ(sha, TarnCore::ContentHash::Sha256Hex(c.target));
      EXPECT_EQ(tarn_test::ReadText(Output()), c.target);
    }
  }
}

TEST_F(BinaryPatchTest, EveryBadPatchFailsWithItsReason) {
  const std::string reference = tarn_test::NoiseBytes(200000, 4);
  std::string target = reference;
  target.replace(100, 50, std::string(50, 'x'));
  const std::string patch = Create(reference, target, 3);
  const auto size = static_cast<std::int64_t>(target.size());
  std::string flipped = patch;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x40);
  std::string otherReference = reference;
  // Lies outside the 50 replaced bytes, so the target needs the reference's own value here.
  otherReference[150000] = static_cast<char>(otherReference[150000] ^ 1);
  const struct {
    const char* what;
    std::string reference, patch;
    std::int64_t size;
    // An empty prefix accepts any wording, so such a case only requires that there is some error.
    std::string starts;
  } cases[] = {
      {"a byte flipped", reference, flipped, size, ""},
      {"made from other bytes", otherReference, patch, size, "the patch does not decode"},
      {"cut short", reference, patch.substr(0, patch.size() - 10), size, "the patch ends early"},
      {"bytes after its end", reference, patch + "x", size, "bytes after the end of the patch"},
      {"not a patch", reference, "plain text, not zstd", size, "the patch does not decode"},
      {"more than expected", reference, patch, size - 1, ""},
      {"fewer than expected", reference, patch, size + 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t piece : {c.patch.size() + 1, std::size_t{7}}) {
      const std::string error = Apply(c.reference, c.patch, c.size, piece);
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(error.rfind(c.starts, 0), 0u) << error;
    }
  }
}

// A file of many MiB, whose written pages the decoder hands back to the
// page cache as it goes, still reads back whole, including the bytes that
// later matches copied from output made long before.
TEST_F(BinaryPatchTest, ALargeOutputIsWholeAfterItsPagesAreReleased) {
  const std::size_t size = std::size_t{40} << 20;
  const std::string reference = tarn_test::NoiseBytes(size, 5);
  std::string target = reference;
  // Taken before the edits below, so it keeps the reference's bytes even where the edit at 1 MiB
  // changes the target.
  const std::string early = target.substr(4096, 1 << 20);
  // Edits of equal length at 1, 4, 7 and so on up to 37 MiB, 13 in all, leave later offsets alone.
  for (std::size_t at = 1 << 20; at + 4096 < size; at += 3 << 20) target.replace(at, 64, 64, 'c');
  target.replace(size - (2 << 20), early.size(), early);  // a match 38 MiB back
  const std::string patch = Create(reference, target, 1);
  ASSERT_LT(patch.size(), std::size_t{1} << 20);
  for (std::size_t piece : {patch.size(), std::size_t{4096}}) {
    std::string sha;
    EXPECT_EQ(Apply(reference, patch, static_cast<std::int64_t>(size), piece, &sha), "");
    EXPECT_EQ(sha, TarnCore::ContentHash::Sha256Hex(target));
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 40 MiB.
    EXPECT_TRUE(tarn_test::ReadText(Output()) == target);
  }
}

TEST_F(BinaryPatchTest, AMissingReferenceIsAnErrorBeforeAnyByte) {
  // With no object yet to ask for error(), the constructor reports by throwing; a directory given
  // as the reference is refused the same way.
  EXPECT_THROW(Applier((dir_ / "absent").string(), Output(), 10), std::runtime_error);
  EXPECT_THROW(Applier(dir_.string(), Output(), 10), std::runtime_error);
}

}  // namespace
