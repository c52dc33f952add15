// "protobuf.c" through a wrapper written the way games write theirs,
// against Python's protobuf: what Lua encodes Python parses to the same
// message, and what Python serialises Lua decodes to the same table, over a
// schema with every field kind, an import and an extension.
#include <gtest/gtest.h>

#include "PbcFixture.h"

namespace luaproto_test {
namespace {

// The Lua form of pbc_check.py's expected Player (fixed32 values are light
// userdata, fixed64 ones 8-byte little-endian strings).
const char* kPlayer = R"lua(
  PLAYER = {
    name = "Ann", level = 42, delta = -5, flags = 4000000000, exp = 2^40 + 3, debt = -2^45, coins = 2^52,
    f32 = LUD_F32, sf32 = LUD_SF32, f64 = "\8\7\6\5\4\3\2\1", sf64 = "\254\255\255\255\255\255\255\255",
    ratio = 0.25, speed = 1.5, online = false, blob = "\0\1\255", color = "BLUE", pos = {x = 3, y = -4},
    items = {{id = 1, name = "sword"}, {id = 2, count = 5}}, scores = {1, -2, 300}, titles = {"a", "b"},
    palette = {"RED", "BLUE"}, rank = "GOLD", pet = {kind = "cat"}, ["game.guild"] = 9,
  }
  function write(path, s) local f = assert(io.open(path, "wb")) f:write(s) f:close() end
  function read(path) local f = assert(io.open(path, "rb")) local s = f:read("*a") f:close() return s end
)lua";

// Each test starts with the globals PLAYER, write and read already defined in its Lua state. They
// are globals because every lua.Run call is a chunk of its own, so locals set up here would be
// gone by the time the test body runs.
class PbcCompat : public PbcFixture {
 protected:
  void SetUp() override {
    PbcFixture::SetUp();
    // Both light userdata globals must exist before kPlayer runs: its table constructor reads them
    // at once, and a nil there would silently leave f32 and sf32 out of PLAYER.
    SetLightUserdata("LUD_F32", 0xFFFFFFFFu);
    // 0xFFFFFFF9 is 2^32 - 7, the 32-bit two's complement pattern of -7.
    SetLightUserdata("LUD_SF32", 0xFFFFFFF9u);
    lua.Run(kPlayer);
  }
};

TEST_F(PbcCompat, WhatLuaEncodesPythonParses) {
  // The module name must not appear in the missing list. ASSERT leaves the test here, with that
  // list as the message, instead of failing later on an unrelated Lua error.
  ASSERT_EQ(lua.missing().find("protobuf.c"), std::string::npos) << lua.missing();
  // Lua reaches the scratch directory through the global tmp and C++ through dir; both must name
  // the same place, since Python opens the file written here.
  lua.Run(R"lua(write(tmp .. "/lua.bin", protobuf.encode("game.Player", PLAYER)))lua");
  EXPECT_EQ(Python("check", dir / "lua.bin"), "ok\n");
}

TEST_F(PbcCompat, WhatPythonEncodesLuaDecodes) {
  // This has to come before the chunk below, which reads py.bin. The output is not compared; if
  // the file was not written, the assert around io.open in read fails the test.
  Python("make", dir / "py.bin");
  // A failed decode returns false and a text, which assert turns into an error. The rawget checks
  // must precede t.pos.y, because an ordinary index is what expands the sub-table; rawget skips
  // the metatable and sees the unexpanded form, with the type name at index 1. In the last part
  // encode hands the callback a pointer and a length and returns what the callback returns. The
  // extract runs after the callback has ended, so the decoded table must still be readable then.
  lua.Run(R"lua(
    local t = assert(protobuf.decode("game.Player", read(tmp .. "/py.bin")))
    -- Nested messages stay lazy until touched.
    assert_eq(type(rawget(t, "pos")), "table")
    assert_eq(rawget(rawget(t, "pos"), 1), "dep.Point", "lazy sub-table holds its type")
    assert_eq(t.pos.y, -4)
    assert_same(protobuf.extract(t), PLAYER, "decoded")
    -- Absent fields read their declared defaults.
    assert_eq(t.motto, "hi")
    assert_eq(t.items[2].name, "")
    assert_eq(t.pet.kind, "cat")
    -- The same bytes through a pointer and a length.
    local bytes = read(tmp .. "/py.bin")
    local again = protobuf.encode("game.Player", PLAYER, function(ptr, len)
      return assert(protobuf.decode("game.Player", ptr, len))
    end)
    assert_same(protobuf.extract(again), PLAYER, "through a buffer")
  )lua");
}

TEST_F(PbcCompat, AbsentFieldsReadAsDefaults) {
  // An empty string is a valid message with no field set, so each read here falls back to the
  // schema. A name the schema lacks raises instead, which keeps a misspelt field apart from an
  // absent one. The encode with five values gives zero bytes because each equals its default. In
  // "08 00" the first byte is the key, field number 1 shifted left by three with wire type 0
  // (varint), and the second is the value 0.
  lua.Run(R"lua(
    local t = assert(protobuf.decode("game.Player", ""))
    assert_eq(t.level, 7) assert_eq(t.ratio, 0.5) assert_eq(t.online, true)
    assert_eq(t.color, "GREEN") assert_eq(t.rank, "BRONZE") assert_eq(t.motto, "hi")
    assert_eq(t.name, "") assert_eq(t.exp, 0) assert_eq(t.f64, string.rep("\0", 8))
    assert_eq(t.pos.x, 0, "a default sub-message reads its defaults")
    assert_same(t.items, {}, "repeated default")
    assert_eq(t["game.guild"], 0, "extension default")
    local noted = assert(protobuf.decode("game.Player", protobuf.encode("game.Player", {["game.Item.note"] = "n"})))
    assert_eq(noted["game.Item.note"], "n", "an extension declared in a message")
    expect_error("nope", function() return t.nope end)
    -- Optional values equal to their default are not written.
    assert_eq(protobuf.encode("game.Player", {level = 7, online = true, color = "GREEN", motto = "hi", delta = 0}), "")
    -- Required ones are, even at zero.
    assert_eq(hex(protobuf.encode("game.Item", {id = 0})), "08 00")
  )lua");
}

TEST_F(PbcCompat, BadInputIsReportedNotRaised) {
  // Failures surface in two ways: protobuf.decode returns false plus a text, while encode and the
  // raw c functions raise. The three 255 bytes all carry the varint continuation bit, so the first
  // key never ends. In "userdata 5 is nil" the number is the argument position: 7 is neither a
  // string nor a userdata. In the last case the callback fails whenever it is called, yet
  // partial.name is set, so plain fields are stored without it and the error comes from the
  // sub-message pos.
  lua.Run(R"lua(
    local ok, err = protobuf.decode("game.Player", "\255\255\255")
    assert_eq(ok, false) assert_eq(err, "decode context error")
    assert_eq(protobuf.lasterror(), "", "read once, then cleared")
    local ok2, err2 = protobuf.decode("game.Nobody", "")
    assert_eq(ok2, false) assert_eq(err2, "Proto not found")
    expect_error("nosuchfield", protobuf.encode, "game.Player", {nosuchfield = 1})
    expect_error("Write string error : PURPLE", protobuf.encode, "game.Player", {color = "PURPLE"})
    expect_error("negative number : -1.000000 passed to unsigned field", protobuf.encode, "game.Player", {coins = -1})
    expect_error("Need an 8 length string for int64", protobuf.encode, "game.Player", {f64 = "short"})
    expect_error("Need an int64 type", protobuf.encode, "game.Player", {f64 = 5})
    expect_error("Need a lightuserdata for int32", protobuf.encode, "game.Player", {f32 = 5})
    expect_error("userdata 1 is nil", c._decode, nil, function() end, {}, "game.Player", "")
    local env = c._env_new()
    local owner = c._gc(env)
    expect_error("userdata 5 is nil", c._decode, env, function() end, {}, "game.Player", 7)
    -- A callback's own error reaches the caller; the fields before it are set.
    local partial = {}
    local bytes = protobuf.encode("game.Player", {name = "N", pos = {x = 1}})
    expect_error("boom", c._decode, protobuf.env, function() error("boom") end, partial, "game.Player", bytes)
    assert_eq(partial.name, "N")
  )lua");
}

TEST_F(PbcCompat, PatternsPackWhatPythonReadsAndUnpackBack) {
  // A pattern is a type name followed by field names; pack takes the values and unpack returns
  // them in that order, so pos is the fourth result even when it is the only field present.
  // Repeated fields travel as tables. A sub-message goes in as encoded bytes and comes out as
  // {pointer, length}, ready for decode or another pack. 2^53 is the end of the range in which a
  // double holds every integer exactly, so coins can be compared with ==. The byte "\8" is a key
  // with no value after it.
  lua.Run(R"lua(
    local bytes = protobuf.pack("game.Item id name count", 12, "bow", 0)
    write(tmp .. "/item.bin", bytes)
    local id, name, count = protobuf.unpack("game.Item id name count", bytes)
    assert_eq(id, 12) assert_eq(name, "bow") assert_eq(count, 0, "zero was written, not the default")
    -- Absent fields unpack as their defaults.
    local _, n2, c2 = protobuf.unpack("game.Item id name count", protobuf.pack("game.Item id", 3))
    assert_eq(n2, "") assert_eq(c2, 1)
    -- Repeated, packed and nested fields.
    local inner = protobuf.encode("dep.Point", {x = 5, y = 6})
    local p = protobuf.pack("game.Player name scores titles pos f32 exp coins ratio online", "Bo", {4, -5}, {"x", "y"},
      inner, LUD_F32, 2^50, 2^53, 0.75, true)
    local name, scores, titles, pos, f32, exp, coins, ratio, online = protobuf.unpack(
      "game.Player name scores titles pos f32 exp coins ratio online", p)
    assert_eq(name, "Bo") assert_same(scores, {4, -5}) assert_same(titles, {"x", "y"})
    assert_eq(type(pos), "table") assert_eq(pos[2], #inner)
    assert_same(protobuf.extract(assert(protobuf.decode("dep.Point", pos[1], pos[2]))), {x = 5, y = 6})
    assert(f32 == LUD_F32) assert_eq(exp, 2^50) assert_eq(coins, 2^53) assert_eq(ratio, 0.75) assert_eq(online, true)
    -- A message given as {pointer, length} packs the bytes it points at.
    local again = protobuf.pack("game.Player pos", pos)
    local _, _, _, pos2 = protobuf.unpack("game.Player name scores titles pos f32 exp coins ratio online", again)
    assert_eq(pos2[2], #inner)
    -- The whole packed player is a Player to Python's eyes too.
    assert_same(protobuf.extract(assert(protobuf.decode("game.Player", p))).scores, {4, -5})
    assert_eq(select("#", protobuf.unpack("game.Item id name count", "\8")), 0, "a cut message unpacks to nothing")
    expect_error("need table for array type", protobuf.pack, "game.Player scores", 5)
    expect_error("create patten game.Item (@id %d zzz %d) failed", c._pattern_new, protobuf.env, "game.Item", "@id %d zzz %d")
    expect_error("create patten dep.Point (@x %q) failed", c._pattern_new, protobuf.env, "dep.Point", "@x %q")
    expect_error("unknown format q", c._pattern_size, "iq")
    assert_eq(c._pattern_size("birxudsmI"), 4 + 4 + 8 + 8 + 8 + 8 + 16 + 16 + 64)
    assert_eq(protobuf.enum_id("dep.Color", "BLUE"), 3)
    assert_eq(protobuf.enum_id("dep.Color", "PINK"), nil)
    assert_eq(protobuf.check("game.Player"), true) assert_eq(protobuf.check("game.Nope"), false)
    assert_eq(protobuf.check("game.Player", "game.guild"), true) assert_eq(protobuf.check("game.Player", "zz"), false)
  )lua");
  // Python prints only fields that are present, so "count: 0" shows that the zero really is in the
  // bytes and was not dropped.
  EXPECT_EQ(Python("item", dir / "item.bin"), "id: 12 name: \"bow\" count: 0\n");
}

TEST_F(PbcCompat, Proto3PackedListsAndMapsBothWays) {
  Python("make3", dir / "v3.bin");
  // Map fields appear in Lua as a list of {key, value} entries. Their order is not fixed, so they
  // are gathered into a table by key before comparing. The message written back lists b before a
  // on purpose of the same rule: entry order must not matter to the reader.
  lua.Run(R"lua(
    local t = protobuf.extract(assert(protobuf.decode("v3.Stats", read(tmp .. "/v3.bin"))))
    assert_eq(t.hp, 5) assert_eq(t.tag, "x")
    assert_same(t.rolls, {1, 2, 3}, "a packed list")
    assert_same(t.weights, {0.5})
    local counts = {}
    for _, e in ipairs(t.counts) do counts[e.key] = e.value end
    assert_same(counts, {a = 1, b = 2}, "map entries")
    local empty = assert(protobuf.decode("v3.Stats", ""))
    assert_eq(empty.hp, 0) assert_eq(empty.tag, "")
    write(tmp .. "/lua3.bin", protobuf.encode("v3.Stats", {hp = 5, rolls = {1, 2, 3}, tag = "x", weights = {0.5},
      counts = {{key = "b", value = 2}, {key = "a", value = 1}}}))
  )lua");
  // The comparison is made in Python on the parsed message, so it does not depend on the exact
  // bytes Lua chose.
  EXPECT_EQ(Python("check3", dir / "lua3.bin"), "ok\n");
}

}  // namespace
}  // namespace luaproto_test
