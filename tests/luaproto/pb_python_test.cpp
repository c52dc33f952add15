// Wire compatibility with an independent implementation: what pb encodes,
// Python's protobuf parses to the same message, and what Python writes
// (deterministically), pb decodes to the same table; with encode_order the
// bytes are Python's exactly.
#include "PbTestSupport.h"

namespace {

struct Case {
  // Also becomes the test's name with other characters than letters and digits turned into
  // underscores, so two names must still differ after that.
  const char* name;
  const char* type;
  const char* lua;   // the table, as a Lua expression
  const char* json;  // the same message in protobuf's JSON mapping
};

// The Lua and JSON halves of a case must be edited together. JSON spells 64-bit integers and map
// keys as strings and bytes as base64, so "\0\1\2\255" on the Lua side is "AAEC/w==" on the other.
// Integers beyond 2^53 that a double cannot hold are written as "#" strings in Lua;
// 9007199254740994 can stay a number because it is 2^53 + 2, and even numbers in that range are
// exact.
const Case kCases[] = {
    {"every field kind", "tarn.test.Everything",
     R"lua({
       scalars = { f_double = 3.141592653589793, f_float = 1.5, f_int64 = "#-9223372036854775808",
         f_uint64 = "#18446744073709551615", f_int32 = -2147483648, f_fixed64 = 9007199254740994,
         f_fixed32 = 4294967295, f_bool = true, f_string = "h\195\169llo", f_bytes = "\0\1\2\255",
         f_uint32 = 4294967295, f_enum = "BLUE", f_sfixed32 = -5, f_sfixed64 = "#-9223372036854775807",
         f_sint32 = -2147483648, f_sint64 = "#-9223372036854775808" },
       packed_ints = {1, -1, 300, 0},
       packed_sints = {"#-9223372036854775808", 5, "#9223372036854775807"},
       unpacked_ints = {7, 8},
       names = {"a", "", "ccc"},
       items = {{id = 1, name = "sword", count = 2}, {}},
       counts = {x = 1, y = 0, zz = -7},
       by_id = {[-1] = {id = 5}, [4000000000] = {name = "x"}},
       text = "chosen",
       color = "GREEN",
       colors = {"RED", "BLUE", "COLOR_NONE"},
       maybe = 0,
       child = {names = {"nested"}, child = {color = "RED"}},
       doubles = {0.5, -1e300, 1e-300},
       color_map = {a = "RED", b = "COLOR_NONE"},
     })lua",
     R"json({"scalars": {"f_double": 3.141592653589793, "f_float": 1.5, "f_int64": "-9223372036854775808",
       "f_uint64": "18446744073709551615", "f_int32": -2147483648, "f_fixed64": "9007199254740994",
       "f_fixed32": 4294967295, "f_bool": true, "f_string": "h\u00e9llo", "f_bytes": "AAEC/w==",
       "f_uint32": 4294967295, "f_enum": "BLUE", "f_sfixed32": -5, "f_sfixed64": "-9223372036854775807",
       "f_sint32": -2147483648, "f_sint64": "-9223372036854775808"},
       "packed_ints": [1, -1, 300, 0], "packed_sints": ["-9223372036854775808", "5", "9223372036854775807"],
       "unpacked_ints": [7, 8], "names": ["a", "", "ccc"], "items": [{"id": 1, "name": "sword", "count": 2}, {}],
       "counts": {"x": 1, "y": 0, "zz": -7}, "by_id": {"-1": {"id": 5}, "4000000000": {"name": "x"}},
       "text": "chosen", "color": "GREEN", "colors": ["RED", "BLUE", "COLOR_NONE"], "maybe": 0,
       "child": {"names": ["nested"], "child": {"color": "RED"}}, "doubles": [0.5, -1e300, 1e-300],
       "color_map": {"a": "RED", "b": "COLOR_NONE"}})json"},
    {"proto2 presence and zeros", "tarn.legacy.Legacy",
     R"lua({id = 7, title = "", big = 0, on = false, level = "LOW", plain = {1, 2}, packed = {3, 4},
            small = 0, next = {id = 8, big = "#-9223372036854775808", extra = {}},
            extra = {a = -1, b = "g"}, entry = {{x = -2}, {}, {x = 3}}})lua",
     R"json({"id": 7, "title": "", "big": "0", "on": false, "level": "LOW", "plain": [1, 2], "packed": [3, 4],
             "small": 0, "next": {"id": 8, "big": "-9223372036854775808", "extra": {}},
             "extra": {"a": -1, "b": "g"}, "entry": [{"x": -2}, {}, {"x": 3}]})json"},
    {"a message in a oneof", "tarn.test.Everything", R"lua({item = {id = 3, count = 4294967295}})lua",
     R"json({"item": {"id": 3, "count": 4294967295}})json"},
    {"large numbers as numbers", "tarn.test.Scalars",
     R"lua({f_int64 = -9007199254740992, f_uint64 = 9007199254740994, f_sint64 = 4294967296})lua",
     R"json({"f_int64": "-9007199254740992", "f_uint64": "9007199254740994", "f_sint64": "4294967296"})json"},
    {"empty", "tarn.test.Everything", "{}", "{}"},
};

// The plain TEST_F at the end uses this class as well, where gtest provides no parameter, so code
// shared by both kinds of test must not call GetParam(). Python() is handed its case for that
// matter.
class PbPython : public luaproto_test::PbFixture, public ::testing::WithParamInterface<Case> {
 protected:
  // Runs the checker on what Lua wrote to lua.bin; Python's bytes land in py.bin.
  void Python(const Case& c) {
    luaproto_test::WriteFile(dir_ + "/expected.json", c.json);
    std::string out;
    // The checker takes its arguments by position: the descriptor set, the type, the expected
    // JSON, the bytes from Lua and the file to write.
    int rc = luaproto_test::RunCommand("/usr/bin/python3 " + luaproto_test::FixtureDir().string() + "/pb_check.py " +
                                           dir_ + "/set.pb " + c.type + " " + dir_ + "/expected.json " + dir_ +
                                           "/lua.bin " + dir_ + "/py.bin",
                                       out);
    // An ASSERT in a helper returns from the helper alone. The calling test goes on after a
    // failure here, with the failure recorded.
    ASSERT_EQ(rc, 0) << out;
    // Exit status 0 is not enough; any further captured output fails the case too.
    EXPECT_EQ(out, "ok\n");
  }
};

TEST_P(PbPython, BothWaysAndByteForByteInFieldOrder) {
  const Case& c = GetParam();
  LoadFixtures();
  lua.SetString("TYPE", c.type);
  // VALUE and ENCODED are globals because later chunks read them, and a local would end with this
  // chunk. The case text is a bare table expression, so the assignment in front makes it a
  // statement. encode_order must be set before the encode, or the byte comparison below would
  // depend on table order.
  ASSERT_EQ(lua.Error(std::string("VALUE = ") + c.lua + "\n"
                      "pb.option('int64_as_string')\n"
                      "pb.option('encode_order')\n"
                      "ENCODED = pb.encode(TYPE, VALUE)\n"
                      "assert(require('pb.io').dump(TMP .. '/lua.bin', ENCODED))\n"),
                  "");
  Python(c);
  // Without no_default_values, decode would fill absent proto3 fields with zeros and the result
  // would no longer equal VALUE. Both encodings are printed in hex when they differ.
  EXPECT_EQ(lua.Error("local theirs = assert(require('pb.io').read(TMP .. '/py.bin'))\n"
                      "check(theirs == ENCODED, '\\npython ' .. pb.tohex(theirs), '\\npb     ' .. pb.tohex(ENCODED))\n"
                      "pb.option('no_default_values')\n"
                      "eq(pb.decode(TYPE, theirs), VALUE, 'decoded')\n"),
                  "");
  // In table order (no encode_order) the bytes may differ, the message may not.
  ASSERT_EQ(lua.Error("pb.option('no_encode_order')\n"
                      "assert(require('pb.io').dump(TMP .. '/lua.bin', pb.encode(TYPE, VALUE)))\n"),
                  "");
  // Reads the newly written lua.bin. The new bytes are judged by the checker alone and not
  // compared with ENCODED.
  Python(c);
}

// gtest accepts letters, digits and underscores in the name of a parameterized test, so "every
// field kind" is registered as "every_field_kind".
INSTANTIATE_TEST_SUITE_P(Messages, PbPython, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.name;
  // The cast matters because isalnum is undefined for negative values other than EOF, which a
  // signed char can hold.
  for (char& ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// The same bytes through every data argument: a string, a slice, a buffer.
TEST_F(PbPython, DataArgumentsAreStringsSlicesAndBuffers) {
  LoadFixtures();
  // All three fields of Item are non-zero, so decoding adds no defaults and can be compared with
  // value directly. Encoding into a buffer appends, which is why "xy" must still stand in front of
  // the bytes. Decoding into a given table returns that same table and leaves its unrelated key
  // "extra" alone.
  EXPECT_EQ(lua.Error(R"lua(
    local value = {id = 1, name = "sword", count = 2}
    local bytes = pb.encode("tarn.dep.Item", value)
    local buffer = require("pb.buffer")
    local slice = require("pb.slice")
    eq(pb.decode("tarn.dep.Item", slice.new(bytes)), value, "slice")
    eq(pb.decode("tarn.dep.Item", buffer.new(bytes)), value, "buffer")
    local b = buffer.new("xy")
    check(pb.encode("tarn.dep.Item", value, b) == b, "encode into a buffer returns it")
    check(b:result() == "xy" .. bytes)
    local into = {extra = true}
    check(pb.decode("tarn.dep.Item", bytes, into) == into and into.extra and into.name == "sword")
  )lua"),
            "");
}

}  // namespace
