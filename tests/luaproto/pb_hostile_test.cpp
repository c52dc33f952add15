// Bytes from a peer: every malformed input is a Lua error naming what was
// wrong, never a read past the end, a crash or an allocation sized by the
// input's own claim; and the standard leniencies (unknown fields, packed or
// not, repeated sub-messages merging) hold.
#include "PbTestSupport.h"

namespace {

// Feeds pb.decode malformed, over-nested, unusual and random bytes, and gives pb.encode tables
// that nest too deeply or hold wrong types. The fixture loads the descriptor set before each test,
// so the chunks use the global pb and the message types directly. Rejected input must raise a Lua
// error, which the chunks catch with pcall or raises and match against a pattern; accepted input
// is compared as a decoded table. Whatever a chunk does not catch reaches lua.Error and fails the
// expectation.
class PbHostile : public luaproto_test::PbLoadedFixture {};

// Each case holds the type, the bytes, a Lua pattern for the error and a label for the failure
// text. Because find reads patterns, the hyphen in "fixed%-size" is escaped. Every error must also
// give an offset. To add a case, work out the tag as field * 8 + wire type: "\18\5ab" is field 2
// with a claimed length of 5 and only two bytes behind it, and "\99\124\100" opens group 12 but
// meets the end of group 15 first.
TEST_F(PbHostile, MalformedInputsRaiseErrors) {
  EXPECT_EQ(lua.Error(R"lua(
    local T = "tarn.test.Everything"
    local I = "tarn.dep.Item"
    local L2 = "tarn.legacy.Legacy"
    local cases = {
      {I, "\8", "invalid varint", "truncated varint"},
      {I, "\8" .. string.rep("\255", 10) .. "\1", "invalid varint", "varint of eleven bytes"},
      {I, "\18\5ab", "length past the end", "string longer than the data"},
      {T, "\50\100\8\1", "length past the end", "sub-message longer than the data"},
      {T, "\18\255\255\255\255\7", "length past the end", "a huge declared length"},
      {T, "\18\1\128", "invalid varint", "packed varint cut short"},
      {T, "\130\1\3\0\0\0", "truncated fixed%-size value", "packed double cut short"},
      {I, "\13\0\0\0\0", "wire type mismatch", "fixed32 for a varint field"},
      {T, "\10\1\40", "invalid varint", "inside a sub-message"},
      {T, "\58\3\10\5a", "length past the end", "map key cut short"},
      {T, "\58\2\16\1\2", "invalid tag", "map entry then garbage"},
      {I, "\0\1", "invalid tag", "field number zero"},
      {I, "\128\128\128\128\128\2", "invalid tag", "tag past 32 bits"},
      {I, "\255\1", "invalid unknown field", "wire type 7"},
      {I, "\163\1\8\1", "invalid unknown field", "group never closed"},
      {I, "\164\1", "invalid unknown field", "group end without start"},
      {T, "\50\2\13\0", "wire type mismatch", "wrong wire type one level down"},
      {T, "\96", "invalid varint", "enum value missing"},
      {L2, "\99\104\1", "invalid group", "group never closed"},
      {L2, "\99\124\100", "invalid group", "group closed by another number"},
      {L2, "\100", "wire type mismatch", "group end first"},
    }
    for _, c in ipairs(cases) do
      local ok, err = pcall(pb.decode, c[1], c[2])
      check(not ok, c[4], "decoded")
      check(tostring(err):find(c[3]) and tostring(err):find("at offset %d+"), c[4], "gave", tostring(err))
    end
  )lua"),
            "");
}

// nested(n) builds from the inside out: tag 122 is field 15, child, and each round wraps the
// previous bytes with a length. The outermost message counts as a level, so nested(99) makes
// exactly one hundred and nested(100) is the first to fail. The 200 unknown groups are properly
// closed, so only their depth can be the reason for refusal. On the encoding side the same limit
// also ends the walk through a table that contains itself, which would otherwise never finish.
TEST_F(PbHostile, NestingStopsAtOneHundredLevels) {
  EXPECT_EQ(lua.Error(R"lua(
    local buffer = require("pb.buffer")
    local T = "tarn.test.Everything"
    local function nested(n)
      local s = "\96\1"  -- color = RED at the bottom
      for i = 1, n do s = buffer.new():pack("vs", 122, s):result() end
      return s
    end
    local t = pb.decode(T, nested(99))
    for i = 1, 99 do t = t.child end
    check(t.color == "RED", "one hundred levels decode")
    raises(function() pb.decode(T, nested(100)) end, "nested too deep")
    raises(function() pb.decode(T, nested(5000)) end, "nested too deep")
    -- unknown groups nest too
    local g = string.rep("\163\1", 200) .. string.rep("\164\1", 200)
    raises(function() pb.decode("tarn.dep.Item", g) end, "invalid unknown field")

    local deep = {}
    local at = deep
    for i = 1, 120 do at.child = {}; at = at.child end
    raises(function() pb.encode(T, deep) end, "nested too deep")
    local loop = {}
    loop.child = loop
    raises(function() pb.encode(T, loop) end, "nested too deep")
    raises(function() pb.encode(T, {child = "x"}) end, "bad value for field 'child' %(table expected, got string%)")
    raises(function() pb.encode(T, {names = {{}}}) end, "bad value for field 'names'")
    raises(function() pb.encode(T, {scalars = {f_bool = "yes"}}) end, "boolean expected")
  )lua"),
            "");
}

// Default values are switched off so that the decoded tables hold only what was on the wire; eq
// reports extra keys on either side. The unknown bytes all use field 111, once with each wire
// type: "\248\6" is 120 + 6 * 128 = 888 = 111 * 8 + 0, and "\251\6" up to "\252\6" is a group.
// Joining two encoded messages stands for one message with repeated fields, which is how merging,
// oneof and duplicate map keys are exercised.
TEST_F(PbHostile, StandardLeniencies) {
  EXPECT_EQ(lua.Error(R"lua(
    local T = "tarn.test.Everything"
    pb.option("no_default_values")
    -- unknown fields of every wire type are skipped
    local unknown = "\248\6\1" .. "\249\6" .. string.rep("\0", 8) .. "\250\6\2hi" .. "\253\6\0\0\0\0"
                    .. "\251\6\8\1\252\6"
    eq(pb.decode("tarn.dep.Item", unknown .. "\8\5"), {id = 5}, "unknown fields")
    -- packed and unpacked are both accepted, whatever the declaration
    eq(pb.decode(T, "\16\1\16\2" .. "\34\2\3\4"), {packed_ints = {1, 2}, unpacked_ints = {3, 4}}, "packing")
    eq(pb.decode(T, "\18\1\1\16\2\18\1\3"), {packed_ints = {1, 2, 3}}, "mixed runs append")
    -- a sub-message seen twice merges; a oneof keeps the last member
    local a = pb.encode(T, {scalars = {f_int32 = 1}})
    local b = pb.encode(T, {scalars = {f_string = "s"}})
    eq(pb.decode(T, a .. b), {scalars = {f_int32 = 1, f_string = "s"}}, "merged")
    local text = pb.encode(T, {text = "t"})
    local number = pb.encode(T, {number = 4})
    eq(pb.decode(T, text .. number), {number = 4}, "last oneof member wins")
    eq(pb.decode(T, number .. text), {text = "t"})
    -- the same map key twice keeps the last value
    eq(pb.decode(T, pb.encode(T, {counts = {k = 1}}) .. pb.encode(T, {counts = {k = 2}})), {counts = {k = 2}})
    -- a map entry without key or value gets their zero values
    eq(pb.decode(T, "\58\0"), {counts = {[""] = 0}}, "empty map entry")
    eq(pb.decode(T, "\66\0"), {by_id = {[0] = {}}}, "empty message entry")
  )lua"),
            "");
}

// Random bytes and mutations of a real message: decode succeeds or raises,
// and the state stays usable.
TEST_F(PbHostile, RandomInputsNeverCrash) {
  // The fixed seed makes a failure repeatable. Even rounds decode up to 40 random bytes; odd
  // rounds overwrite one byte of a valid message, and those divisible by 3 also cut it short.
  // Requiring both successes and failures keeps the loop from passing when the inputs reach only
  // one outcome.
  EXPECT_EQ(lua.Error(R"lua(
    local T = "tarn.test.Everything"
    local good = pb.encode(T, {scalars = {f_int64 = 5, f_string = "abc", f_double = 1}, names = {"a", "b"},
      items = {{id = 1}}, counts = {x = 1}, by_id = {[3] = {name = "n"}}, child = {child = {text = "t"}},
      doubles = {1, 2}, colors = {"RED"}})
    math.randomseed(29)
    local fails, oks = 0, 0
    for round = 1, 3000 do
      local s
      if round % 2 == 0 then
        local t = {}
        for i = 1, math.random(0, 40) do t[i] = string.char(math.random(0, 255)) end
        s = table.concat(t)
      else
        local at = math.random(1, #good)
        s = good:sub(1, at - 1) .. string.char(math.random(0, 255)) .. good:sub(at + 1)
        if round % 3 == 0 then s = s:sub(1, math.random(0, #s)) end
      end
      local ok = pcall(pb.decode, T, s)
      if ok then oks = oks + 1 else fails = fails + 1 end
    end
    check(oks > 0 and fails > 0, oks, fails)
    eq(pb.decode(T, good).names, {"a", "b"}, "still decodes")
  )lua"),
            "");
}

}  // namespace
