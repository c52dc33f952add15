// Tests of ParseUtil's text-to-value helpers: separated texts to colours and
// vectors, rounding of vectors with ties to even, typed reads from a parsed
// JSON object, and enumeration values from names or numbers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <rapidjson/document.h>

#include "net/ParseUtil.h"

namespace {

// The values leave gaps, include a negative and sit in an int8, so the StringToEnum tests can tell
// a number that is merely in range, such as 3, from one that does not fit at all, such as 300.
enum class Facing : std::int8_t { Up = 1, Down = -2, Left = 5, Right = 6 };

}  // namespace

// A specialization has to be declared in a namespace that encloses TarnCore, so the unnamed
// namespace is closed before it and reopened after. It must also stand before the first use of
// StringToEnum<Facing>.
template <>
struct TarnCore::EnumNames<Facing> {
  static constexpr std::string_view typeName = "Facing";
  static constexpr TarnCore::EnumEntry<Facing> entries[] = {
      {"Up", Facing::Up}, {"Down", Facing::Down}, {"Left", Facing::Left}, {"Right", Facing::Right}};
};

namespace {

using engine::Color;
using engine::Vector2;
using engine::Vector3;
using TarnCore::ParseUtil;
using TarnCore::ParseUtilError;
using ::testing::HasSubstr;

// Turns a refusal into text that can be matched. Only ParseUtilError is caught, so any other
// exception escapes and fails the test.
template <class F>
std::string FailureOf(F&& call) {
  try {
    call();
  } catch (const ParseUtilError& e) {
    // The message is copied into the returned string here, before the exception object is
    // destroyed.
    return e.what();
  }
  // This text contains none of the expected reasons, so a call that wrongly succeeds fails the
  // HasSubstr check that follows.
  return "(no failure)";
}

TEST(StringToValues, ReadsTheFirstPiecesAsNumbers) {
  struct Case {
    const char* str;
    char sep;
    Vector3 expected;
  };
  const Case cases[] = {
      {"1,2,3", ',', {1, 2, 3}},
      {"1,2,3,4", ',', {1, 2, 3}},             // pieces past the third are ignored
      {"1,2,3,", ',', {1, 2, 3}},              // even an empty one
      {"1,2,3,x", ',', {1, 2, 3}},             // or one that is no number
      {"-1.5|+2|3e2", '|', {-1.5f, 2, 300}},   // sign, exponent
      {" 1 ,\t2, 3 ", ',', {1, 2, 3}},         // blanks around a number
      {".5;-.25;7.", ';', {0.5f, -0.25f, 7}},  // no digit before or after the point
      {"0.1 0.2 0.3", ' ', {0.1f, 0.2f, 0.3f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.str);
    EXPECT_EQ(ParseUtil::StringToVector3(c.str, c.sep), c.expected);
  }
  // Only two components are needed here, so reading stops before the 6.
  EXPECT_EQ(ParseUtil::StringToVector2("4|5|6", '|'), (Vector2{4, 5}));
  EXPECT_EQ(ParseUtil::StringToVector2("-0.5,1e-3", ','), (Vector2{-0.5f, 0.001f}));
  // Colours are taken as given: no clamping, no scaling from 0..255.
  EXPECT_EQ(ParseUtil::StringToColor("1|0.5|0|1", '|'), (Color{1, 0.5f, 0, 1}));
  EXPECT_EQ(ParseUtil::StringToColor("255,128,-1,2", ','), (Color{255, 128, -1, 2}));
}

TEST(StringToValues, RefusesMissingEmptyAndNonNumericPieces) {
  struct Case {
    const char* str;
    const char* reason;
  };
  // Pieces count from 1, and an empty text is one empty piece. Bad pieces are reported ahead of a
  // shortage: "1;2;3" split at commas is a single non-numeric piece, hence "piece 1", while "1,2"
  // holds two good pieces and yields "3 needed".
  const Case cases[] = {
      {"1,,3", "piece 2"},        {",1,2", "piece 1"},          {"1,2,", "piece 3"},
      {"1,2", "3 needed"},        {"", "piece 1"},              {"1;2;3", "piece 1"},  // wrong separator
      {"1,2,abc", "piece 3"},     {"1,2,3x", "piece 3"},        {"1,2, ", "piece 3"},
      {"1,2,nan", "piece 3"},     {"1,2,inf", "piece 3"},       {"1,2,1e39", "piece 3"},  // beyond float
      {"1,2,0x10", "piece 3"},    {"1,+-2,3", "piece 2"},       {"1,2 5,3", "piece 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.str);
    std::string failure = FailureOf([&] { ParseUtil::StringToVector3(c.str, ','); });
    EXPECT_THAT(failure, HasSubstr("StringToVector3"));
    EXPECT_THAT(failure, HasSubstr(c.reason));
  }
  EXPECT_THAT(FailureOf([] { ParseUtil::StringToVector2("7", ','); }), HasSubstr("2 needed"));
  EXPECT_THAT(FailureOf([] { ParseUtil::StringToColor("1|0.5|0", '|'); }), HasSubstr("4 needed"));
  EXPECT_THAT(FailureOf([] { ParseUtil::StringToColor("1|0.5||1", '|'); }), HasSubstr("piece 3"));
}

TEST(FormatFloat, RoundsEachComponentWithTiesToEven) {
  struct Case {
    const char* why;
    Vector3 val;
    int n;
    Vector3 expected;
  };
  // At one digit 0.25 lies exactly between 0.2 and 0.3 and goes to the even 0.2, while 0.75 goes
  // to 0.8. The float written 1e-45f is really about 1.4e-45: at 45 digits it rounds to 1e-45,
  // which reads back as the same float, and at 44 digits to 0. With 60 digits, a power of ten held
  // in a float would overflow.
  const Case cases[] = {
      {"exact ties at one digit", {0.25f, 0.75f, -0.25f}, 1, {0.2f, 0.8f, -0.2f}},
      {"exact ties at no digit", {2.5f, 3.5f, -2.5f}, 0, {2, 4, -2}},
      {"exact ties at two digits", {0.125f, 0.375f, 1.125f}, 2, {0.12f, 0.38f, 1.12f}},
      // 0.35f is 0.3499999940..., 0.15f is 0.1500000059..., 0.45f is 0.4499999880...:
      // none is a tie, whatever its decimal spelling suggests.
      {"near ties decide by the true value", {0.35f, 0.15f, 0.45f}, 1, {0.3f, 0.2f, 0.4f}},
      // 1.005f and 2.675f lie just below their ties, 1.115f just above.
      {"near ties at two digits", {1.005f, 2.675f, 1.115f}, 2, {1.0f, 2.67f, 1.12f}},
      {"ordinary rounding", {123.456f, -0.04f, 9.99f}, 0, {123, -0.0f, 10}},
      {"components are independent", {1.23456f, -7.65432f, 100.0f}, 3, {1.235f, -7.654f, 100.0f}},
      {"digits beyond float precision change nothing", {1.1f, 3.4e38f, 1e-45f}, 60, {1.1f, 3.4e38f, 1e-45f}},
      {"the smallest float at 45 digits", {1e-45f, -1e-45f, 0}, 45, {1e-45f, -1e-45f, 0}},
      {"the smallest float at 44 digits", {1e-45f, 2.5f, 0}, 44, {0, 2.5f, 0}},
      {"large values", {16777216.0f, -3.4e38f, 1e20f}, 2, {16777216.0f, -3.4e38f, 1e20f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Vector3 got = ParseUtil::FormatFloat(c.val, c.n);
    // Components are compared one by one so that a failure names the wrong one. Equality treats
    // -0.0 and 0 alike, so the sign of a zero result is not checked.
    EXPECT_EQ(got.x, c.expected.x);
    EXPECT_EQ(got.y, c.expected.y);
    EXPECT_EQ(got.z, c.expected.z);
  }
}

TEST(FormatFloat, PassesNonFiniteValuesAndRefusesNegativeDigits) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  Vector3 got = ParseUtil::FormatFloat({std::nanf(""), kInf, -kInf}, 2);
  // NaN compares unequal even to itself, so it needs isnan where the infinities can use EXPECT_EQ.
  EXPECT_TRUE(std::isnan(got.x));
  EXPECT_EQ(got.y, kInf);
  EXPECT_EQ(got.z, -kInf);
  EXPECT_THAT(FailureOf([] { ParseUtil::FormatFloat({1, 2, 3}, -1); }), HasSubstr("must not be negative"));
}

// In a raw string the backslashes reach the JSON parser as escapes. "big" exceeds int32 but fits
// int64, and "huge", 2^64 - 1, exceeds int64 too. "whole" and "exp" have whole values but are
// parsed as doubles.
constexpr const char* kJson = R"({
  "code": 1, "neg": -7, "big": 5000000000, "huge": 18446744073709551615,
  "quarter": 3.25, "tenth": 0.1, "whole": 2.0, "exp": 1e3,
  "yes": true, "no": false, "nothing": null,
  "text": "hello", "empty": "", "numText": "42", "spaced": " 12 ", "floatText": "2.5",
  "trueText": "True", "escaped": "a\"b\\c\u00e9",
  "obj": {"a": [1, "x"], "b": null}, "arr": [1, 2]
})";

class JsonValues : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test reads a half-parsed
  // document.
  void SetUp() override { ASSERT_FALSE(doc.Parse(kJson).HasParseError()); }

  // Expected value, or nullopt for "fails".
  template <class T>
  struct Case {
    const char* key;
    // When T is itself an optional, an engaged outer value holding an empty inner one means that
    // the read succeeds and returns nullopt.
    std::optional<T> expected;
  };

  // T has to be named by the caller, because it cannot be deduced from nested braces.
  template <class T>
  void Check(std::initializer_list<Case<T>> cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.key);
      if (c.expected) {
        EXPECT_EQ(ParseUtil::GetJsonValue<T>(doc, c.key), *c.expected);
      } else {
        std::string failure = FailureOf([&] { ParseUtil::GetJsonValue<T>(doc, c.key); });
        // The error must quote the key, for instance "big" with its quotation marks.
        EXPECT_THAT(failure, HasSubstr(std::string("\"") + c.key + "\""));
      }
    }
  }

  rapidjson::Document doc;
};

TEST_F(JsonValues, Int32ReadsWholeNumbersAndNumericTexts) {
  // Missing and null both read as 0, but a member that is present and unusable fails, the empty
  // text included. 2.0 and 1e3 are refused although their values are whole.
  Check<std::int32_t>({{"code", 1}, {"neg", -7}, {"missing", 0}, {"nothing", 0}, {"numText", 42},
                       {"spaced", 12}, {"text", {}}, {"empty", {}}, {"big", {}}, {"quarter", {}},
                       {"whole", {}}, {"exp", {}}, {"yes", {}}, {"obj", {}}});
}

TEST_F(JsonValues, Int64ReadsWhatInt32CannotHold) {
  Check<std::int64_t>({{"big", 5000000000}, {"code", 1}, {"missing", 0}, {"huge", {}}, {"text", {}}});
}

TEST_F(JsonValues, FloatReadsNumbersAndNumericTexts) {
  // The comparison is exact, so 0.1 has to arrive as the float nearest to it. Integers are
  // accepted, booleans are not.
  Check<float>({{"quarter", 3.25f}, {"tenth", 0.1f}, {"code", 1}, {"whole", 2}, {"exp", 1000},
                {"floatText", 2.5f}, {"missing", 0}, {"text", {}}, {"yes", {}}, {"arr", {}}});
}

TEST_F(JsonValues, BoolReadsLiteralsAndTheirTextsInAnyCase) {
  // The number 1 does not count as true.
  Check<bool>({{"yes", true}, {"no", false}, {"trueText", true}, {"missing", false}, {"code", {}},
               {"text", {}}, {"empty", {}}});
}

TEST_F(JsonValues, TextIsTheStringContentOrTheCompactJson) {
  using Text = std::optional<std::string>;
  Check<Text>({{"text", Text("hello")},
               {"empty", Text("")},  // present and empty, unlike a missing key
               {"escaped", Text("a\"b\\c\xc3\xa9")},
               {"code", Text("1")},
               {"big", Text("5000000000")},
               {"quarter", Text("3.25")},
               {"whole", Text("2.0")},
               {"yes", Text("true")},
               {"obj", Text(R"({"a":[1,"x"],"b":null})")},
               {"missing", Text(std::nullopt)},
               {"nothing", Text(std::nullopt)}});
}

TEST_F(JsonValues, NodeIsTheMemberItself) {
  // Comparing addresses shows that the result points into doc rather than at a copy, so it must
  // not outlive the document.
  EXPECT_EQ(ParseUtil::GetJsonValue<const rapidjson::Value*>(doc, "obj"), &doc["obj"]);
  EXPECT_EQ(ParseUtil::GetJsonValue<const rapidjson::Value*>(doc, "missing"), nullptr);
  EXPECT_EQ(ParseUtil::GetJsonValue<const rapidjson::Value*>(doc, "nothing"), nullptr);
  // Nested reads go through the returned node.
  const rapidjson::Value* obj = ParseUtil::GetJsonValue<const rapidjson::Value*>(doc, "obj");
  // Stops the test before a null node would be dereferenced below.
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(ParseUtil::GetJsonValue<std::optional<std::string>>(*obj, "a"), R"([1,"x"])");
}

TEST_F(JsonValues, ReadingFromANonObjectFails) {
  EXPECT_THAT(FailureOf([&] { ParseUtil::GetJsonValue<std::int32_t>(doc["arr"], "code"); }),
              HasSubstr("not an object"));
  EXPECT_THAT(FailureOf([&] { ParseUtil::GetJsonValue<std::int32_t>(doc["text"], "code"); }),
              HasSubstr("not an object"));
}

TEST(StringToEnum, ReadsNamesExactlyAndNumbersOfMembers) {
  struct Case {
    const char* val;
    std::optional<Facing> expected;
  };
  // Names must match exactly, so a trailing blank spoils "Up ", while a blank before a number is
  // accepted. 3 fits the underlying type but belongs to no member, and a list of names is not
  // combined.
  const Case cases[] = {
      {"Up", Facing::Up},     {"Down", Facing::Down}, {"Right", Facing::Right},
      {"1", Facing::Up},      {"-2", Facing::Down},   {" 5", Facing::Left},
      {"up", {}},             {"UP", {}},             {"Up ", {}},
      {"", {}},               {"3", {}},              {"300", {}},  // not a member; beyond int8
      {"Left,Right", {}},     {"1.0", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.val);
    if (c.expected) {
      EXPECT_EQ(ParseUtil::StringToEnum<Facing>(c.val), *c.expected);
    } else {
      std::string failure = FailureOf([&] { ParseUtil::StringToEnum<Facing>(c.val); });
      // The message has to carry both the rejected text in quotes and the typeName from EnumNames.
      EXPECT_THAT(failure, HasSubstr(std::string("\"") + c.val + "\""));
      EXPECT_THAT(failure, HasSubstr("Facing"));
    }
  }
}

}  // namespace
