// The patch list's bytes: what is written reads back the same whatever the
// order it was given in, and a list that is cut, reordered, tagged otherwise
// or names a file outside the release is refused with a reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "resources/ContentHash.h"
#include "resources/PatchListFormat.h"

namespace {

namespace format = TarnCore::PatchListFormat;
using TarnCore::ContentHash;

// Encodes patch lists, decodes them again, and hands Decode damaged or hand-built bytes that it
// must refuse with a fitting reason. A list is the four bytes TPL1 followed by its entries, sorted
// by name and then by the hash each patch starts from. Sample gives its entries out of that order
// and uses one name twice, so both parts of the sort count.
std::vector<format::Entry> Sample() {
  return {{"res/b.abx", ContentHash::Sha256Hex("b1"), 300000, ContentHash::Sha256Hex("pb")},
          {"Lua/A.lua", ContentHash::Sha256Hex("a2"), 5, ContentHash::Sha256Hex("pa2")},
          {"Lua/A.lua", ContentHash::Sha256Hex("a1"), 0, ContentHash::Sha256Hex("pa1")}};
}

// Argument-dependent lookup from gtest's templates does not reach this namespace, so entries are
// compared inside EXPECT_TRUE and not with EXPECT_EQ.
bool operator==(const format::Entry& a, const format::Entry& b) {
  return a.bundleName == b.bundleName && a.from == b.from && a.patchSize == b.patchSize && a.patchHash == b.patchHash;
}

TEST(PatchListFormatTest, EntriesReadBackSortedAndEachCostsWhatItAdds) {
  const std::string bytes = format::Encode(Sample());
  auto entries = Sample();
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return std::tie(a.bundleName, a.from) < std::tie(b.bundleName, b.from); });
  std::string why;
  auto read = format::Decode(bytes, &why);
  ASSERT_TRUE(read) << why;
  ASSERT_EQ(read->size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_TRUE((*read)[i] == entries[i]) << i;
  auto reversed = Sample();
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(format::Encode(reversed), bytes) << "the same entries give the same bytes";

  // Starts at 4 for the tag. The cost of an entry depends on its patch size as well as its name,
  // and the sample covers 0, 5 and 300000.
  std::int64_t costs = 4;
  for (const auto& e : Sample()) costs += format::EntryCost(e.bundleName, e.patchSize);
  EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), costs);
  EXPECT_EQ(format::Decode("TPL1", &why)->size(), 0u) << "a list of no entry";
  // Only the first 16 hex digits of the starting hash go into the file name.
  EXPECT_EQ(format::PatchPath("res/b.abx", ContentHash::Sha256Hex("b1")),
            "patches/res/b.abx." + ContentHash::Sha256Hex("b1").substr(0, 16));
}

// For "an entry twice" the entries are appended again without their 4-byte tag, so the fourth
// repeats the first and sorts before the third.
TEST(PatchListFormatTest, AListThatIsNotWhatThePackerWritesIsRefused) {
  const std::string good = format::Encode(Sample());
  const std::string hash = ContentHash::Sha256Hex("x");
  // Hashes are stored as 32 raw bytes, not as 64 hex digits.
  std::string raw(32, '\x11');
  const struct {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"empty", "", "does not begin"},
      {"a JSON list", "{\"patches\":[]}", "does not begin"},
      {"another format", "TPL2" + good.substr(4), "does not begin"},
      {"cut in a hash", good.substr(0, good.size() - 1), "cut short"},
      {"cut in a name", good.substr(0, 6), "no name"},
      {"an entry twice", good + good.substr(4), "out of order"},
      {"a name of no byte", std::string("TPL1") + '\0', "no name"},
      {"a name outside the release", std::string("TPL1") + '\x09' + "../a.lua" + raw + '\x01' + raw, "outside"},
      {"an absolute name", std::string("TPL1") + '\x06' + "/a.lua" + raw + '\x01' + raw, "outside"},
      {"a size of more than 63 bits", std::string("TPL1") + '\x05' + "a.lua" + raw + std::string(10, '\xff') + raw,
       "cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh for each case, so a reason left by an earlier one cannot match.
    std::string why;
    EXPECT_FALSE(format::Decode(c.bytes, &why));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
  // Encode throws on a bad entry, where Decode returns nothing and fills in the reason.
  EXPECT_THROW(format::Encode({{"a.lua", "not a hash", 1, hash}}), std::invalid_argument);
  EXPECT_THROW(format::Encode({{"", hash, 1, hash}}), std::invalid_argument);
}

}  // namespace
