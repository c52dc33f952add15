// Dictionaries across the C boundary: pairs kept in order with repeated keys
// each keeping its own value, cursors that see the pairs as they were, and
// handles that are checked rather than trusted, within a bounded table.
#include "VantcoreTestSupport.h"

namespace vantcore_test {
namespace {

// The tests build dictionaries through the C calls and read them back by one walk: make a cursor,
// ask whether a pair is left, take a key handle, turn it into text, then use the same key to fetch
// the value. Handles are plain void pointers, so the later tests pass mismatched, null, foreign
// and forgotten ones to the same calls and expect null or zero. The last test overfills the handle
// table and then empties it with a reset.
class DictionaryTest : public VantcoreTest {};

using Pairs = std::vector<std::pair<std::string, std::optional<std::string>>>;

Pairs ReadAll(void* dict) {
  Pairs pairs;
  void* cursor = VC(CDictionayAllKeys)(dict);
  while (VC(CDictionayHasNext)(dict, cursor) == 1) {
    void* key = VC(CDictionayNextKey)(dict, cursor);
    std::optional<std::string> text = Take(VC(Safe2String)(key));
    if (!text) {
      // ASSERT macros need a function returning void, so the failure is added by hand, and the
      // break keeps the empty optional from being dereferenced.
      ADD_FAILURE() << "a key without text";
      break;
    }
    pairs.emplace_back(*text, Take(VC(CDictionayNextStringValue)(dict, cursor, key)));
  }
  return pairs;
}

TEST_F(DictionaryTest, PairsComeBackInOrderWithRepeatedKeys) {
  void* empty = VC(CDictionaryMake)();
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(ReadAll(empty).empty());

  void* dict = VC(CDictionaryMake)();
  EXPECT_NE(dict, empty);
  VC(CDictionaryAdd)(dict, "name", "first");
  VC(CDictionaryAdd)(dict, "level", "");
  VC(CDictionaryAdd)(dict, "name", "second");
  VC(CDictionaryAdd)(dict, "none", nullptr);
  VC(CDictionaryAdd)(dict, nullptr, "ignored");
  // Five adds give four pairs: the null key is dropped, both "name" pairs stay, and the null value
  // reads as nullopt while "" stays a text.
  EXPECT_EQ(ReadAll(dict), (Pairs{{"name", "first"}, {"level", ""}, {"name", "second"}, {"none", std::nullopt}}));
}

TEST_F(DictionaryTest, ACursorSeesThePairsAsTheyWereWhenItWasMade) {
  void* dict = VC(CDictionaryMake)();
  VC(CDictionaryAdd)(dict, "a", "1");
  void* cursor = VC(CDictionayAllKeys)(dict);
  VC(CDictionaryAdd)(dict, "b", "2");
  ASSERT_EQ(VC(CDictionayHasNext)(dict, cursor), 1);
  void* key = VC(CDictionayNextKey)(dict, cursor);
  EXPECT_EQ(Take(VC(Safe2String)(key)), "a");
  EXPECT_EQ(VC(CDictionayHasNext)(dict, cursor), 0);
  EXPECT_EQ(VC(CDictionayNextKey)(dict, cursor), nullptr);
  // A key from another cursor still finds the latest value of its text.
  VC(CDictionaryAdd)(dict, "a", "3");
  void* other = VC(CDictionayAllKeys)(dict);
  // Here "a" holds "1" and then "3", and the key is looked up by text. With its own cursor a key
  // gives its own pair's value, which lets ReadAll tell repeated keys apart.
  EXPECT_EQ(Take(VC(CDictionayNextStringValue)(dict, other, key)), "3");
}

TEST_F(DictionaryTest, ForeignAndStaleHandlesReadAsEmpty) {
  void* dict = VC(CDictionaryMake)();
  VC(CDictionaryAdd)(dict, "a", "1");
  void* otherDict = VC(CDictionaryMake)();
  void* cursor = VC(CDictionayAllKeys)(dict);
  int32_t stack = 0;
  // A readable address that was never issued as a handle; the zero behind it shows later whether
  // anything was written there.
  void* foreign = &stack;
  struct Probe {
    const char* what;
    void* dict;
    void* cursor;
  };
  const Probe probes[] = {{"cursor of another dictionary", otherDict, cursor},
                          {"dictionary as cursor", dict, dict},
                          {"null cursor", dict, nullptr},
                          {"address that is no handle", dict, foreign}};
  for (const Probe& probe : probes) {
    SCOPED_TRACE(probe.what);
    EXPECT_EQ(VC(CDictionayHasNext)(probe.dict, probe.cursor), 0);
    EXPECT_EQ(VC(CDictionayNextKey)(probe.dict, probe.cursor), nullptr);
  }
  EXPECT_EQ(VC(Safe2String)(nullptr), nullptr);
  EXPECT_EQ(VC(Safe2String)(dict), nullptr);
  EXPECT_EQ(VC(Safe2String)(foreign), nullptr);
  EXPECT_EQ(VC(CDictionayAllKeys)(foreign), nullptr);
  EXPECT_EQ(VC(CDictionayNextStringValue)(dict, cursor, foreign), nullptr);
  VC(CDictionaryAdd)(foreign, "a", "b");  // must not write through the address
  EXPECT_EQ(stack, 0);
  // The real cursor is untouched by the probes.
  EXPECT_EQ(ReadAll(dict), (Pairs{{"a", "1"}}));
}

TEST_F(DictionaryTest, TheHandleTableStaysBounded) {
  void* oldest = VC(CDictionaryMake)();
  VC(CDictionaryAdd)(oldest, "a", "1");
  void* latest = nullptr;
  // With the first one this makes 5001 dictionaries against a limit of 4096, so at least 905 must
  // be forgotten, the oldest among them.
  for (int i = 0; i < 5000; ++i) latest = VC(CDictionaryMake)();
  EXPECT_LE(VC(vantcore_control_live_handles)(), 4096);
  EXPECT_EQ(VC(CDictionayAllKeys)(oldest), nullptr);  // forgotten, not dangling
  VC(CDictionaryAdd)(latest, "z", "26");
  EXPECT_EQ(ReadAll(latest), (Pairs{{"z", "26"}}));
  VC(vantcore_control_reset)();
  EXPECT_EQ(VC(vantcore_control_live_handles)(), 0);
}

}  // namespace
}  // namespace vantcore_test
