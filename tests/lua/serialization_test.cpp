// The serialization wrappers: a list as it is, a map through its parallel
// key and value lists.
#include <gtest/gtest.h>

#include "lua/Serialization.h"

using TarnCore::Serialization;

TEST(SerializationTest, AMapRoundTripsThroughItsKeyAndValueLists) {
  Serialization<std::string, int> s(std::map<std::string, int>{{"b", 2}, {"a", 1}});
  s.OnBeforeSerialize();
  EXPECT_EQ(s.keys, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.values, (std::vector<int>{1, 2}));
  Serialization<std::string, int> back;
  back.keys = {"x", "y", "z"};
  back.values = {7, 8};  // the shorter list decides
  back.OnAfterDeserialize();
  EXPECT_EQ(back.ToDictionary(), (std::map<std::string, int>{{"x", 7}, {"y", 8}}));
}

TEST(SerializationTest, ARepeatedKeyIsAnErrorAndKeepsTheMap) {
  Serialization<int, int> s(std::map<int, int>{{1, 1}});
  s.keys = {5, 5};
  s.values = {1, 2};
  EXPECT_THROW(s.OnAfterDeserialize(), std::invalid_argument);
  EXPECT_EQ(s.ToDictionary(), (std::map<int, int>{{1, 1}}));
}

TEST(SerializationTest, AListIsKeptAsGiven) {
  Serialization<int> s(std::vector<int>{3, 1, 2});
  EXPECT_EQ(s.ToList(), (std::vector<int>{3, 1, 2}));
}
