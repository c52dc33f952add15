// Bundles written as their members stream in: a valid zip of every member
// (sizes and CRC as a reader checks them), the same bytes every time, the
// hash of what was written, and a member that changed since its check fails
// the bundle without leaving one behind.
#include <gtest/gtest.h>

#include <zip.h>
#include <zlib.h>

#include "ReleaseTestSupport.h"
#include "release/BundleStream.h"

namespace {

using namespace tarn_test;
using TarnRelease::BundleMember;
using TarnRelease::ZipMethod;

// Checks the streaming writers by reading their results back through other means: libzip, zlib's
// crc32 and a one-shot SHA-256. Each test writes its source files into the fixture's temporary
// folder, and FromFile records the hash of the bytes at that moment, so a test can alter the file
// afterwards to play a change between check and packing. Pseudo supplies bytes that depend only on
// size and seed, which keeps the tests repeatable.
std::string Pseudo(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
  return s;
}

class BundleStreamTest : public ::testing::Test {
 protected:
  // The tag also names the source file, so two members of one test need different tags, or the
  // second would overwrite the first one's bytes.
  BundleMember FromFile(const std::string& entry, ZipMethod method, const std::string& bytes, std::size_t tag) {
    const fs::path file = dir / ("src/" + std::to_string(tag));
    WriteFile(file, bytes);
    return {entry, method, file, {}, Sha256(bytes), tag};
  }
  TempDir dir;
};

TEST_F(BundleStreamTest, EveryMemberArrivesWithItsSizeAndCrcSortedByName) {
  const std::string text(3 << 20, 'x');  // several chunks, compressible
  // The noise is 1,048,593 bytes long: 17 past 1 MiB, so reading it in 1 MiB pieces ends with a
  // short one.
  const std::string noise = Pseudo((1 << 20) + 17, 3), embedded = "an embedded default";
  // Listed out of name order on purpose. The empty members cover both methods, and the last one
  // has no file, only bytes in memory.
  const std::vector<BundleMember> members = {
      FromFile("zeta/text.txt", ZipMethod::Deflate, text, 0),
      FromFile("alpha/noise.png", ZipMethod::Store, noise, 1),
      FromFile("empty/stored.bytes", ZipMethod::Store, "", 2),
      FromFile("empty/deflated.txt", ZipMethod::Deflate, "", 3),
      {"beta/default.json", ZipMethod::Deflate, {}, embedded, Sha256(embedded), 4},
  };
  const fs::path target = dir / "out/bundle.abx";
  fs::create_directories(target.parent_path());
  const std::string hash = TarnRelease::WriteBundleStream(target, members);
  EXPECT_EQ(hash, Sha256(ReadFile(target)));
  EXPECT_LT(fs::file_size(target), text.size());  // the text was deflated

  const std::map<std::string, std::string> expected = {{"zeta/text.txt", text},
                                                       {"alpha/noise.png", noise},
                                                       {"empty/stored.bytes", ""},
                                                       {"empty/deflated.txt", ""},
                                                       {"beta/default.json", embedded}};
  EXPECT_EQ(ZipContents(target), expected);
  int error = 0;
  // Opened again because ZipContents returns a sorted map, which shows neither the order of the
  // entries nor their recorded CRC.
  zip_t* archive = zip_open(target.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_NE(archive, nullptr) << error;
  // An assertion that stops the test, since the loop below counts on exactly five entries.
  ASSERT_EQ(zip_get_num_entries(archive, 0), 5);
  std::vector<std::string> order;
  for (zip_int64_t i = 0; i < 5; ++i) {
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st), 0);
    order.push_back(st.name);
    const std::string& bytes = expected.at(st.name);
    EXPECT_EQ(st.size, bytes.size()) << st.name;
    EXPECT_EQ(st.crc, crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())))
        << st.name;
  }
  zip_close(archive);
  EXPECT_EQ(order, (std::vector<std::string>{"alpha/noise.png", "beta/default.json", "empty/deflated.txt",
                                             "empty/stored.bytes", "zeta/text.txt"}));

  // The same members in another order give the same bytes.
  const fs::path again = dir / "out/again.abx";
  EXPECT_EQ(TarnRelease::WriteBundleStream(again, {members.rbegin(), members.rend()}), hash);
  // Compared inside EXPECT_TRUE so that a failure does not print two bundles of over a megabyte
  // each.
  EXPECT_TRUE(ReadFile(again) == ReadFile(target));
}

TEST_F(BundleStreamTest, AMemberChangedSinceItsCheckFailsTheBundleAndLeavesTheOldOne) {
  const fs::path target = dir / "bundle.abx";
  WriteFile(target, "the last good bundle");
  std::vector<BundleMember> members = {FromFile("a.txt", ZipMethod::Deflate, "one", 0),
                                       FromFile("b.txt", ZipMethod::Store, "two", 7)};
  // With the size unchanged, only a comparison of the content can notice the difference.
  WriteFile(members[1].file, "TWO");  // same size, other bytes
  try {
    TarnRelease::WriteBundleStream(target, members);
    FAIL() << "no error";
  } catch (const TarnRelease::BundleStreamError& e) {
    // The tag is the caller's own number, not a position: the changed member is at index 1 but
    // reports 7.
    EXPECT_EQ(e.tag, 7u);
    EXPECT_NE(std::string(e.what()).find("changed while it was being packed"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadFile(target), "the last good bundle");
  // The failed attempt may not leave its unfinished file beside the target either.
  EXPECT_FALSE(fs::exists(dir / "bundle.abx.partial"));

  const BundleMember single = FromFile("Lua/Main.lua", ZipMethod::Store, "return 1", 3);
  WriteFile(single.file, "return 2");
  EXPECT_THROW(TarnRelease::CopyMemberStream(dir / "Main.lua", single), TarnRelease::BundleStreamError);
  EXPECT_FALSE(fs::exists(dir / "Main.lua"));
  // The original bytes, written anew, are accepted: what counts is the content, not that the file
  // was touched.
  WriteFile(single.file, "return 1");
  EXPECT_EQ(TarnRelease::CopyMemberStream(dir / "Main.lua", single), Sha256("return 1"));
  EXPECT_EQ(ReadFile(dir / "Main.lua"), "return 1");
}

TEST_F(BundleStreamTest, AStreamedHashReadsTheWholeFileAndKeepsItsHead) {
  // 3 MiB and 5 bytes, far more than the 64 bytes of head asked for, so a hash of the head alone
  // could not match.
  const std::string bytes = Pseudo(3 * (1 << 20) + 5, 9);
  WriteFile(dir / "big.png", bytes);
  std::string head;
  EXPECT_EQ(TarnRelease::HashFileStream(dir / "big.png", head, 64), Sha256(bytes));
  EXPECT_EQ(head, bytes.substr(0, 64));
  EXPECT_THROW(TarnRelease::HashFileStream(dir / "missing.png", head, 64), std::runtime_error);
}

}  // namespace
