// The stand-ins' JSON reads: nesting up to the limit parses, one level more
// fails, and a megabyte of "[" handed to a template, a scene description or
// the preferences file is a logged refusal on a phone-sized thread stack.
#include <fstream>
#include <string>

#include "EngineTest.h"
#include "SmallStack.h"
#include "engine/Json.h"
#include "engine/Prefs.h"
#include "engine/Scenes.h"
#include "engine/Template.h"

using namespace engine;

namespace {

using JsonTest = tarn_test::EngineTest;

TEST_F(JsonTest, NestingUpToTheLimitParsesAndOneLevelMoreFails) {
  const std::string deep = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  struct Case {
    std::string text;
    std::string reason;
  };
  std::string objects;
  for (int i = 0; i < kMaxJsonDepth; ++i) objects += "{\"a\":";
  objects += "[]" + std::string(kMaxJsonDepth, '}');
  const Case cases[] = {
      {std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'), ""},
      {std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']'), deep},
      {objects, deep},  // the innermost array is level 257
      {std::string(1 << 20, '['), "Invalid value. at offset 1048576"},  // the text ends first
      {"{\"a\":", "Invalid value. at offset 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    rapidjson::Document doc;
    std::string copy = c.text;
    std::string plain, inSitu;
    tarn_test::RunOnSmallStack([&] {
      plain = ParseJson(doc, c.text.data(), c.text.size());
      inSitu = ParseJsonInsitu(doc, copy.data());
    });
    EXPECT_EQ(plain, c.reason);
    EXPECT_EQ(inSitu, c.reason);
  }
}

TEST_F(JsonTest, EveryReaderRefusesAMegabyteOfOpeningBrackets) {
  const std::string hostile = std::string(1 << 20, '[') + std::string(1 << 20, ']');
  tarn_test::RunOnSmallStack([&] { EXPECT_EQ(Instantiate(hostile), nullptr); });
  EXPECT_TRUE(log_.Contains("template is not valid JSON (nested deeper than 256 levels)"));
  tarn_test::RunOnSmallStack([&] { EXPECT_FALSE(Scenes::AddFromJson(hostile)); });
  EXPECT_TRUE(log_.Contains("scene description: not valid JSON (nested deeper than 256 levels)"));

  const auto dir = std::filesystem::temp_directory_path() / ("tarn-json-prefs-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "prefs.json") << "{\"n\":" << hostile << "}";
  tarn_test::RunOnSmallStack([&] {
    Engine e(EngineOptions{dir});
    EXPECT_FALSE(Prefs::HasKey("n"));
  });
  EXPECT_TRUE(log_.Contains("does not parse; starting with no preferences"));
  std::filesystem::remove_all(dir);
}

}  // namespace
