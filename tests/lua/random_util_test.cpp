// RandomUtil against the published LFSR113 steps.
#include <gtest/gtest.h>

#include "lua/RandomUtil.h"

using TarnCore::RandomUtil;

namespace {

// The generator's state is static and outlives a test, so SetUp reseeds it before each one. The
// seeds lie above the LFSR113 minimums of 1, 7, 15 and 127.
class RandomUtilTest : public ::testing::Test {
 protected:
  void SetUp() override { RandomUtil::SetStartSeed(5, 13, 29, 137); }
  std::vector<uint64_t> State() { return {RandomUtil::GetZ1(), RandomUtil::GetZ2(), RandomUtil::GetZ3(), RandomUtil::GetZ4()}; }
};

TEST_F(RandomUtilTest, FirstStepFromTheInitialStateMatchesTheReference) {
  // The result is the XOR of the four new components: the two 0x100000 cancel, leaving 0x20 ^
  // 0x800 = 2080.
  EXPECT_EQ(RandomUtil::GetRandom(0xFFFFFFFFu), 2080);
  EXPECT_EQ(State(), (std::vector<uint64_t>{0x100000, 0x20, 0x800, 0x100000}));
  RandomUtil::SetStartSeed(5, 13, 29, 137);
  // The same first step under bound 100 gives 2080 % 100 = 80.
  EXPECT_EQ(RandomUtil::GetRandom(100), 80);
  EXPECT_EQ(RandomUtil::GetRandom(100), 48);
  EXPECT_EQ(RandomUtil::GetRandom(100), 20);
}

TEST_F(RandomUtilTest, BoundZeroDoesNotStepAndBoundOneStepsButGivesZero) {
  auto before = State();
  EXPECT_EQ(RandomUtil::GetRandom(0), 0);
  EXPECT_EQ(State(), before);
  EXPECT_EQ(RandomUtil::GetRandom(1), 0);
  EXPECT_NE(State(), before);
}

TEST_F(RandomUtilTest, SavedStateReplaysTheSameNumbers) {
  RandomUtil::GetRandom(7);
  // The four getters together are the whole state, so feeding them back as seeds resumes the
  // sequence here.
  uint64_t a = RandomUtil::GetZ1(), b = RandomUtil::GetZ2(), c = RandomUtil::GetZ3(), d = RandomUtil::GetZ4();
  std::vector<int32_t> first, second;
  for (int i = 0; i < 10; ++i) first.push_back(RandomUtil::GetRandom(1000));
  RandomUtil::SetStartSeed(a, b, c, d);
  for (int i = 0; i < 10; ++i) second.push_back(RandomUtil::GetRandom(1000));
  EXPECT_EQ(first, second);
  for (int32_t v : first) EXPECT_TRUE(v >= 0 && v < 1000) << v;
}

TEST_F(RandomUtilTest, LargeBoundsReadTheLow32BitsAsSigned) {
  bool sawNegative = false;
  // A remainder of 0x80000000 or more turns negative as int32_t.
  for (int i = 0; i < 64 && !sawNegative; ++i) sawNegative = RandomUtil::GetRandom(0xFFFFFFFFu) < 0;
  EXPECT_TRUE(sawNegative);
}

TEST_F(RandomUtilTest, SeedsAboveThirtyTwoBitsCountOnlyTheirLowHalf) {
  // The added powers of two leave the low halves at 5, 13, 29 and 137.
  RandomUtil::SetStartSeed(5 + (1ull << 40), 13 + (7ull << 33), 29, 137 + (1ull << 63));
  EXPECT_EQ(RandomUtil::GetRandom(0xFFFFFFFFu), 2080);
  EXPECT_EQ(State(), (std::vector<uint64_t>{0x100000, 0x20, 0x800, 0x100000}));
}

TEST_F(RandomUtilTest, ADegenerateComponentStaysZero) {
  // Shifts, masks and XOR of zero give zero again, so this component never recovers.
  RandomUtil::SetStartSeed(0, 13, 29, 137);
  for (int i = 0; i < 20; ++i) {
    RandomUtil::GetRandom(10);
    EXPECT_EQ(RandomUtil::GetZ1(), 0u);
  }
}

}  // namespace
