// Bounded JSON parsing: what parses, and where and why what does not.
#include <gtest/gtest.h>

#include <string>

#include "core/Json.h"

namespace {

// Runs each text through ParseJsonText and checks its result, its message and the state of the
// document after a failure.
TEST(JsonText, ParsesWithinTheDepthAndSaysWhereAndWhyItDoesNot) {
  struct Case {
    std::string text;
    bool parses;
    std::string error;  // a part of it
  };
  const std::size_t limit = TarnCore::kMaxJsonDepth;
  const std::string deepest = std::string(limit, '[') + std::string(limit, ']');
  const std::string tooDeep = std::string(limit + 1, '[') + std::string(limit + 1, ']');
  const std::vector<Case> cases = {
      {R"({"a":[1,{"b":null}]})", true, ""},
      {"  7\n", true, ""},
      {deepest, true, ""},
      {tooDeep, false, "line 1, column 257: nested deeper than 256 levels"},
      {std::string(1000000, '['), false, "nested deeper than 256 levels"},
      {"{\n  \"a\": 1,\n}", false, "line 3, column 1: "},
      {"{} x", false, "line 1, column 4: "},
      {"", false, "line 1, column 1: "},
  };
  for (const auto& c : cases) {
    rapidjson::Document doc;
    std::string error;
    EXPECT_EQ(TarnCore::ParseJsonText(c.text, doc, error), c.parses) << c.text.substr(0, 40);
    if (c.parses) {
      EXPECT_TRUE(error.empty());
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      // A failed parse must leave a null document, with no partly built value.
      EXPECT_TRUE(doc.IsNull());
    }
  }
}

}  // namespace
