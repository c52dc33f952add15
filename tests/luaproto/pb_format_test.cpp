// pb.buffer, pb.slice and their format characters against a message Python
// wrote and parsed, pb.pack and pb.unpack, pb.conv at its boundaries, pb.io.
#include "PbTestSupport.h"

namespace {

// Checks pb's low-level encoding tools: format strings for buffers and slices, pack and unpack by
// message type, the number conversions, and file reads and writes. Each test hands a Lua chunk to
// lua.Error, so a failed check inside it comes back as text that differs from the expected empty
// string. The fixture gives each test its own Lua state and temporary folder, so options set with
// pb.option do not carry over. The descriptor set is not loaded by default; tests that name
// message types call LoadFixtures first.
class PbFormat : public luaproto_test::PbFixture {};

// Every format character of buffer:pack, with "(...)" and "#" for the
// nested lengths, builds a message Python parses as the one described here.
const char* kPackedJson = R"json({"scalars": {"f_double": 0.25, "f_float": 1.5, "f_int64": "-9223372036854775808",
  "f_uint64": "18446744073709551615", "f_int32": -1, "f_fixed64": "12345", "f_fixed32": 4294967295, "f_bool": true,
  "f_string": "abc", "f_bytes": "AAEC", "f_uint32": 4000000000, "f_enum": "GREEN", "f_sfixed32": -5,
  "f_sfixed64": "-6", "f_sint32": -7, "f_sint64": "-9223372036854775808"},
  "packed_sints": ["-1", "2"], "items": [{"id": 1, "name": "a"}], "doubles": [0.5, -2]})json";

// The numbers before the values are field tags, field * 8 + wire type: 10 is field 1 with a
// length, 9 is field 1 as eight fixed bytes. "(" and ")" put the length in front of what they
// enclose. "#" does the same afterwards: off is taken right after tag 26, then "JJ" writes -1 and
// 2 as the zigzag bytes 1 and 4, and pack("#", off) inserts the length 2 before them. Fields go in
// ascending order because the bytes are later compared with Python's. The 64-bit extremes are "#"
// strings since a Lua number cannot hold them exactly.
TEST_F(PbFormat, PackAndUnpackEveryCharacterAgainstPython) {
  LoadFixtures();
  luaproto_test::WriteFile(dir_ + "/expected.json", kPackedJson);
  ASSERT_EQ(lua.Error(R"lua(
    pb.option("int64_as_string")
    local buffer = require("pb.buffer")
    local b = buffer.new()
    check(b:pack("v(vFvfvIvUvivqvdvbvsvvcvuvvvyvYvjvJ)", 10,
      9, 0.25, 21, 1.5, 24, "#-9223372036854775808", 32, "#18446744073709551615", 40, -1, 49, 12345,
      61, 4294967295, 64, true, 74, "abc", 98, 3, "\0\1\2", 104, 4000000000, 112, 2, 125, -5, 129, -6,
      136, -7, 144, "#-9223372036854775808") == b, "pack returns the buffer")
    b:pack("v", 26)
    local off = #b
    b:pack("JJ", -1, 2)
    b:pack("#", off)
    b:pack("v(vvvs)v(FF)", 50, 8, 1, 18, "a", 130, 0.5, -2)
    assert(require("pb.io").dump(TMP .. "/lua.bin", b))
  )lua"),
            "");
  // The script needs the set.pb left by LoadFixtures, and the chunk below needs py.bin, so a
  // failed run stops the test here. In that chunk enter() narrows the view to a length-prefixed
  // part and leave() goes back to the level above, behind that part. Positions are 1-based within
  // the view. In the item bytes 8, 1, 18, 1, "a", "*" 1 returns to the start, reading 8 moves the
  // cursor to 2, "+" 2 moves it to 4, and "c" 2 then yields "\1a".
  std::string out;
  ASSERT_EQ(luaproto_test::RunCommand("/usr/bin/python3 " + luaproto_test::FixtureDir().string() + "/pb_check.py " +
                                          dir_ + "/set.pb tarn.test.Everything " + dir_ + "/expected.json " + dir_ +
                                          "/lua.bin " + dir_ + "/py.bin",
                                      out),
            0)
      << out;
  // Python's own bytes read back with the slice, value by value.
  EXPECT_EQ(lua.Error(R"lua(
    local slice = require("pb.slice")
    local py = assert(require("pb.io").read(TMP .. "/py.bin"))
    check(py == require("pb.io").read(TMP .. "/lua.bin"), "the same bytes as Python's")
    local s = slice.new(py)
    check(s:level() == 1 and #s == #py)
    check(s:unpack("v") == 10)
    s:enter()
    check(s:level() == 2)
    eq({s:unpack("vFvfvIvUvivqvdvbvsvsvuvvvyvYvjvJ")}, {
      9, 0.25, 21, 1.5, 24, "#-9223372036854775808", 32, "#18446744073709551615", 40, -1, 49, 12345,
      61, 4294967295, 64, true, 74, "abc", 98, "\0\1\2", 104, 4000000000, 112, 2, 125, -5, 129, -6,
      136, -7, 144, "#-9223372036854775808"}, "scalars")
    check(#s == 0, "the view ends with the sub-message")
    check(select(2, s:leave()) == 1)
    check(s:unpack("v") == 26)
    s:enter()
    eq({s:unpack("JJ")}, {-1, 2}, "packed sint64")
    s:leave()
    check(s:unpack("v") == 50)
    s:enter()
    local at = s:unpack("@")
    check(at == 1, at)
    eq({s:unpack("vi")}, {8, 1})
    check(s:unpack("@") == 3)
    s:unpack("*", 1)
    check(s:unpack("v") == 8)
    s:unpack("+", 2)
    eq({s:unpack("c", 2)}, {"\1a"}, "raw count after moving the cursor")
    s:leave()
    eq({s:unpack("v s")}, {130, pb.pack("FF", 0.5, -2)}, "a space is ignored")
    check(#s == 0)
    local p, i, j = s:level(1)
    check(p == #py + 1 and i == 1 and j == #py, p, i, j)
    raises(function() s:unpack("v") end, "invalid bytes for format 'v'")
  )lua"),
            "");
}

// Expected bytes can be worked out by hand: 300 splits into 7-bit groups 44 and 2, and the
// continuation bit turns 44 into 172. For "((s))", "hi" becomes 2, "h", "i", the inner pair adds
// length 3 and the outer one length 4. Slice ranges are 1-based and inclusive, and result(2, 3)
// counts from the view, not from the whole string. enter(2, 3) takes an explicit range, while
// enter() reads a length prefix; if that length does not fit, level and cursor must stay as they
// were.
TEST_F(PbFormat, BuffersAndSlices) {
  EXPECT_EQ(lua.Error(R"lua(
    local buffer, slice = require("pb.buffer"), require("pb.slice")
    local b = buffer.new("ab", "cd", 12)
    check(#b == 6 and b:result() == "abcd12" and b:result(2, 3) == "bc" and b:result(-2) == "12")
    check(b:tohex(1, 2) == "61 62", b:tohex(1, 2))
    check(tostring(b):find("^pb.Buffer: ") ~= nil)
    check(b:reset("z") == b and b:result() == "z")
    b:delete()
    check(#b == 0)
    b:pack("v", 300)
    check(b:result() == "\172\2")
    b:reset()
    b:pack("(v)", 1)
    b:pack("((s))", "hi")
    check(b:result() == "\1\1\4\3\2hi", b:tohex())
    raises(function() b:pack("(v", 1) end, "unbalanced")
    raises(function() b:pack("v)", 1) end, "unbalanced")
    raises(function() b:pack("#", 100) end, "offset out of range")
    raises(function() b:pack("?", 1) end, "invalid format character")
    raises(function() b:pack("v", {}) end, "integer expected")

    local s = slice.new("0123456789", 3, 6)
    check(#s == 4 and s:result() == "2345" and s:result(2, 3) == "34")
    s:enter(2, 3)
    check(s:level() == 2 and #s == 2 and s:result() == "34")
    check(select(2, s:leave(5)) == 1, "leave stops at the first level")
    check(s:reset("\3abc!") == s)
    s:enter()
    check(s:result() == "abc" and s:unpack("c", 3) == "abc")
    s:leave()
    check(s:unpack("c", 1) == "!")
    raises(function() s:unpack("*", 9) end, "out of the current view")
    s:reset("\5ab")
    raises(function() s:enter() end, "invalid length")
    check(s:level() == 1 and #s == 3, "a failed enter leaves the slice")
    raises(function() s:unpack("c", 4) end, "invalid bytes for format 'c'")
    raises(function() slice.new("\1\2\3"):unpack("d") end, "invalid bytes for format 'd'")
    raises(function() slice.new("\5ab"):unpack("s") end, "invalid bytes for format 's'")
    s:delete()
    check(#s == 0)

    -- the example of docs/lua-modules.md
    local nb = buffer.new()
    nb:pack("v(vs)", 10, 18, "nested")
    local ns = slice.new(nb:result())
    local tag = ns:unpack("v")
    ns:enter()
    eq({tag, ns:unpack("vs")}, {10, 18, "nested"})
  )lua"),
            "");
}

// The same argument may be a message type or a format string, and it comes first in pack but
// second in unpack. With a type, values are matched to fields by position, here id, name, count,
// and nil leaves a field out, so (nil, "b") encodes only the name. Type names resolve only after
// LoadFixtures.
TEST_F(PbFormat, PackAndUnpackByTypeOrByFormat) {
  LoadFixtures();
  EXPECT_EQ(lua.Error(R"lua(
    local bytes = pb.pack("tarn.dep.Item", 1, "a", 2)
    check(bytes == pb.encode("tarn.dep.Item", {id = 1, name = "a", count = 2}), pb.tohex(bytes))
    eq({pb.unpack(bytes, "tarn.dep.Item")}, {1, "a", 2})
    check(pb.pack("tarn.dep.Item", nil, "b") == pb.encode("tarn.dep.Item", {name = "b"}))
    check(pb.pack("vs", 10, "x") == "\10\1x")
    eq({pb.unpack("\10\1x", "vs")}, {10, "x"})
  )lua"),
            "");
}

// Signed 32-bit values map to their unsigned counterparts modulo 2^32, so -1 gives 4294967295 and
// 4294967296 wraps to 0. Zigzag sends n >= 0 to 2n and negative n to -2n - 1, which takes
// -2147483648 to 4294967295. The float and double cases expose the IEEE bit patterns, 1065353216
// being 1.0 as a float. 64-bit results need int64_as_string to be compared exactly. A float may
// round its input, so the loop only requires that an already converted value f survives a second
// trip unchanged.
TEST_F(PbFormat, ConvBoundaries) {
  EXPECT_EQ(lua.Error(R"lua(
    local conv, pb = require("pb.conv"), require("pb")
    local cases = {
      {"encode_int32", -1, 4294967295}, {"decode_int32", 4294967295, -1}, {"decode_int32", 2147483648, -2147483648},
      {"encode_uint32", -1, 4294967295}, {"decode_uint32", 4294967296, 0},
      {"encode_sint32", -1, 1}, {"encode_sint32", 1, 2}, {"encode_sint32", -2147483648, 4294967295},
      {"encode_sint32", 2147483647, 4294967294}, {"decode_sint32", 4294967295, -2147483648},
      {"decode_sint32", 4294967294, 2147483647}, {"encode_sint64", -1, 1}, {"decode_sint64", 3, -2},
      {"encode_float", 1.0, 1065353216}, {"decode_float", 1065353216, 1.0}, {"decode_float", 3212836864, -1.0},
    }
    for _, c in ipairs(cases) do
      local got = conv[c[1]](c[2])
      check(got == c[3], c[1], tostring(c[2]), "gave", tostring(got), "not", tostring(c[3]))
    end
    pb.option("int64_as_string")
    check(conv.encode_sint64("#-9223372036854775808") == "#18446744073709551615")
    check(conv.decode_sint64("#18446744073709551615") == "#-9223372036854775808")
    check(conv.decode_sint64("#18446744073709551614") == "#9223372036854775807")
    check(conv.encode_double(1.0) == "#4607182418800017408", conv.encode_double(1.0))
    for _, x in ipairs{0.1, -0.1, 1e300, -2.5e-300, 123456789.125} do
      check(conv.decode_double(conv.encode_double(x)) == x, "double round trip", x)
      local f = conv.decode_float(conv.encode_float(x))
      check(conv.decode_float(conv.encode_float(f)) == f, "float round trip", x)
    end
    pb.option("int64_as_number")
    raises(function() conv.encode_int32("x") end, "integer expected")
  )lua"),
            "");
}

// Two kinds of failure are kept apart: a path that cannot be opened returns nil and a message,
// while an argument of the wrong type raises. The last check shows that arguments are examined
// before the file is created. The zero and 255 bytes would reveal text handling or a string cut at
// its first zero, and the extra buffer argument shows that dump writes its parts one after
// another.
TEST_F(PbFormat, IoReadsAndWritesFilesAndReportsFailures) {
  EXPECT_EQ(lua.Error(R"lua(
    local io = require("pb.io")
    local bytes = "\0\1\2\255binary"
    check(io.dump(TMP .. "/out.bin", bytes, require("pb.buffer").new("!")) == true)
    check(io.read(TMP .. "/out.bin") == bytes .. "!")
    local none, err = io.read(TMP .. "/missing/file")
    check(none == nil and err:find("cannot open") ~= nil, tostring(err))
    local bad, why = io.dump(TMP .. "/missing/file", "x")
    check(bad == nil and why:find("cannot open") ~= nil, tostring(why))
    raises(function() io.dump(TMP .. "/typed.bin", {}) end, "string, pb.Slice or pb.Buffer expected")
    check(io.read(TMP .. "/typed.bin") == nil, "a bad argument makes no file")
  )lua"),
            "");
}

}  // namespace
