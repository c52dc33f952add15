// Bounded JSON parsing: what parses, and where and why what does not.
#include <gtest/gtest.h>

#include <string>

#include "core/JsonText.h"

namespace {

TEST(JsonText, ParsesWithinTheDepthAndSaysWhereAndWhyItDoesNot) {
  struct Case {
    std::string text;
    bool parses;
    std::string error;  // a part of it
  };
  const std::string deep64 = std::string(64, '[') + std::string(64, ']');
  const std::string deep65 = std::string(65, '[') + std::string(65, ']');
  const std::vector<Case> cases = {
      {R"({"a":[1,{"b":null}]})", true, ""},
      {"  7\n", true, ""},
      {deep64, true, ""},
      {deep65, false, "line 1, column 65: nested deeper than 64 levels"},
      {std::string(1000000, '['), false, "nested deeper than 64 levels"},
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
      EXPECT_TRUE(doc.IsNull());
    }
  }
}

}  // namespace
