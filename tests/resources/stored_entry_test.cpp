// The byte range of a stored archive entry is exactly its bytes; a
// compressed entry, a missing name and every damaged record (sizes, offsets
// and signatures pointing outside the archive or at the wrong bytes) give
// nothing, never a range outside the archive. A reference range of the
// patch decoder reads only its own bytes.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ResourceTestSupport.h"
#include "NoiseBytes.h"
#include "resources/BinaryPatch.h"
#include "resources/StoredEntry.h"

namespace {

namespace fs = std::filesystem;
using TarnCore::StoredEntry::Find;

class StoredEntryTest : public ::testing::Test {
 protected:
  StoredEntryTest() {
    dir_ = fs::temp_directory_path() / ("tarn-stored-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~StoredEntryTest() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// The offset of the first occurrence of a 4-byte little-endian signature.
std::size_t FindSignature(const std::string& bytes, std::uint32_t signature, std::size_t from = 0) {
  char s[4];
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((signature >> (8 * i)) & 0xff);
  return bytes.find(std::string(s, 4), from);
}

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  ASSERT_LE(at + 4, bytes.size());
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

TEST_F(StoredEntryTest, AStoredEntrysRangeHoldsExactlyItsBytes) {
  const std::string first = tarn_test::NoiseBytes(70000, 1), second = tarn_test::NoiseBytes(12345, 2);
  tarn_test::WriteZip(Path("a.zip"), {{"dir/", ""}, {"dir/first.abx", first}, {"second.bin", second}}, true);
  const std::string archive = tarn_test::ReadText(Path("a.zip"));
  const auto found = Find(Path("a.zip"), {"dir/first.abx", "second.bin", "absent"});
  ASSERT_EQ(found.size(), 2u);
  for (const auto& [name, bytes] : {std::pair{"dir/first.abx", first}, std::pair{"second.bin", second}}) {
    SCOPED_TRACE(name);
    const auto& range = found.at(name);
    ASSERT_LE(range.offset + range.size, archive.size());
    EXPECT_EQ(archive.substr(range.offset, range.size), bytes);
  }
}

TEST_F(StoredEntryTest, ACompressedEntryIsNotARange) {
  tarn_test::WriteZip(Path("d.zip"), {{"words.txt", std::string(50000, 'w')}}, false);
  EXPECT_TRUE(Find(Path("d.zip"), {"words.txt"}).empty());
}

// Each damage of an archive holding one stored entry: no range at all.
TEST_F(StoredEntryTest, ADamagedArchiveGivesNoRange) {
  const std::string bytes = tarn_test::NoiseBytes(40000, 3);
  tarn_test::WriteZip(Path("good.zip"), {{"e.bin", bytes}}, true);
  const std::string good = tarn_test::ReadText(Path("good.zip"));
  const std::size_t central = FindSignature(good, 0x02014b50), end = FindSignature(good, 0x06054b50, central);
  ASSERT_NE(central, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const struct {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"cut before its end record", [&](std::string& a) { a.resize(end + 10); }},
      {"cut inside its data", [&](std::string& a) { a.resize(20000); }},
      {"a directory offset past the end", [&](std::string& a) { Put32(a, end + 16, 0x7fffffff); }},
      {"a directory size past the end", [&](std::string& a) { Put32(a, end + 12, 0x7fffffff); }},
      {"a size larger than the archive",
       [&](std::string& a) {
         Put32(a, central + 20, 0x10000000);
         Put32(a, central + 24, 0x10000000);
       }},
      {"sizes that differ", [&](std::string& a) { Put32(a, central + 20, 100); }},
      {"a local header offset past the directory", [&](std::string& a) { Put32(a, central + 42, 0x7ffffff0); }},
      {"a local header offset at other bytes", [&](std::string& a) { Put32(a, central + 42, 7); }},
      {"a local header that says compressed", [&](std::string& a) { a[8] = 8; }},
      {"a local header of another name", [&](std::string& a) { a[30] = 'x'; }},
      {"an encrypted entry", [&](std::string& a) { a[central + 8] = 1; }},
      {"a zip64 end record that is not there", [&](std::string& a) { Put32(a, end + 16, 0xffffffff); }},
      {"not an archive", [&](std::string& a) { a = tarn_test::NoiseBytes(5000, 4); }},
      {"empty", [&](std::string& a) { a.clear(); }},
  };
  ASSERT_EQ(Find(Path("good.zip"), {"e.bin"}).size(), 1u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string archive = good;
    c.damage(archive);
    tarn_test::WriteText(Path("bad.zip"), archive);
    EXPECT_TRUE(Find(Path("bad.zip"), {"e.bin"}).empty());
  }
  EXPECT_TRUE(Find(Path("missing.zip"), {"e.bin"}).empty());
}

// The decoder's reference is the range and nothing around it: a patch made
// from the entry's bytes makes the target, and a range outside the file
// is refused before anything is read.
TEST_F(StoredEntryTest, APatchAppliesToTheRangeOfAnEntry) {
  const std::string older = tarn_test::NoiseBytes(200000, 5);
  std::string newer = older;
  newer.replace(5000, 300, tarn_test::NoiseBytes(300, 6));
  tarn_test::WriteZip(Path("p.zip"), {{"before", tarn_test::NoiseBytes(4097, 7)}, {"older", older}}, true);
  const auto found = Find(Path("p.zip"), {"older"});
  ASSERT_EQ(found.size(), 1u);
  const auto range = found.at("older");
  ASSERT_NE(range.offset % 4096, 0u);  // the mapping starts before the range
  const std::string patch = TarnCore::BinaryPatch::Create(older, newer, 3);
  TarnCore::BinaryPatch::Applier applier(Path("p.zip"), static_cast<std::int64_t>(range.offset),
                                         static_cast<std::int64_t>(range.size), Path("out"),
                                         static_cast<std::int64_t>(newer.size()));
  ASSERT_TRUE(applier.Feed(patch.data(), patch.size())) << applier.error();
  ASSERT_TRUE(applier.Finish()) << applier.error();
  EXPECT_EQ(tarn_test::ReadText(Path("out")), newer);

  const auto size = static_cast<std::int64_t>(fs::file_size(Path("p.zip")));
  for (auto [offset, length] : {std::pair<std::int64_t, std::int64_t>{size + 1, -1}, {size - 10, 11}, {-1, 5}}) {
    SCOPED_TRACE(std::to_string(offset) + "+" + std::to_string(length));
    EXPECT_THROW(TarnCore::BinaryPatch::Applier(Path("p.zip"), offset, length, Path("out"), 10), std::runtime_error);
  }
}

}  // namespace
