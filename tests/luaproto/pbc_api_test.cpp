// The low-level functions of "protobuf.c" as a wrapper calls them: type
// codes, registration and its failures, readers and writers, the owner
// object, and decoders given hostile bytes.
#include <gtest/gtest.h>

#include "PbcFixture.h"

namespace luaproto_test {
namespace {

using PbcApi = PbcFixture;

// Without a field name _env_type answers true or false for the type itself; with one it gives a
// code, and 0 covers both an unknown field and an unknown type. A repeated field has 128 added to
// the code of its element: items is 128 + 6 = 134 and titles 128 + 5 = 133. Enum and message
// fields give the full name of their type as a second result, and for the others that result must
// be nil. An extension is looked up by its full name, as "game.guild" shows.
TEST_F(PbcApi, TypeCodesFollowTheFieldKinds) {
  lua.Run(R"lua(
    local P = protobuf.env
    local cases = {
      {"name", 5}, {"level", 1}, {"delta", 1}, {"flags", 11}, {"exp", 10}, {"debt", 10}, {"coins", 11},
      {"f32", 8}, {"sf32", 8}, {"f64", 7}, {"sf64", 7}, {"ratio", 2}, {"speed", 2}, {"online", 3},
      {"blob", 9}, {"color", 4, "dep.Color"}, {"pos", 6, "dep.Point"}, {"items", 134, "game.Item"},
      {"scores", 129}, {"titles", 133}, {"palette", 132, "dep.Color"}, {"rank", 4, "game.Player.Rank"},
      {"pet", 6, "game.Player.Pet"}, {"game.guild", 1}, {"game.Item.note", 5}, {"nothing", 0},
    }
    for _, case in ipairs(cases) do
      local code, sub = c._env_type(P, "game.Player", case[1])
      assert_eq(code, case[2], case[1])
      assert_eq(sub, case[3], case[1] .. " type")
    end
    assert_eq(c._env_type(P, "game.Player"), true)
    assert_eq(c._env_type(P, "game.Player.Pet"), true)
    assert_eq(c._env_type(P, "game.None"), false)
    assert_eq(c._env_type(P, "game.None", "x"), 0)
    assert_eq(c._env_enum_id(P, "game.Player.Rank", "GOLD"), 2)
    assert_eq(select("#", c._env_enum_id(P, "game.Nope", "GOLD")), 0)
  )lua");
}

TEST_F(PbcApi, RegistrationFailuresRaiseAndSayWhy) {
  std::string out;
  // Without --include_imports protoc writes just the named file into the set, so alone.pb lacks
  // the file it imports. That missing import is what the dependency error below is about.
  ASSERT_EQ(RunCommand(std::string(TARN_PROTOC) + " -o " + Quote(dir / "alone.pb") + " -I " + Quote(fixtures) + " pbc_game.proto", out), 0) << out;
  lua.SetString("alone", ReadFile(dir / "alone.pb"));
  lua.SetString("full", ReadFile(dir / "set.pb"));
  // A separate environment is used so that the types already in protobuf.env cannot hide a
  // failure. The local "owner" keeps the object made for env reachable while env is in use. In
  // "\255\1" the key is 127 + 128 = 255, that is field 31 with wire type 7, which the format does
  // not define. The type check after the three failures comes before any good set is registered,
  // so game.Player could only have been left behind by one of them.
  lua.Run(R"lua(
    local env = c._env_new()
    local owner = c._gc(env)
    local function fails(bin, why)
      expect_error("register fail", c._env_register, env, bin)
      assert_eq(c._last_error(env), why)
    end
    fails("\255\1", "register open google.protobuf.FileDescriptorSet fail")
    fails("", "register empty")
    fails(alone, "register dependency error")
    assert_eq(c._env_type(env, "game.Player"), false, "nothing of a failed set stays")
    c._env_register(env, full)
    c._env_register(env, full)  -- files already known are skipped
    assert_eq(c._env_type(env, "game.Player"), true)
    c._env_register(env, alone)  -- now its import is there
  )lua");
}

TEST_F(PbcApi, ReadersGiveEachFieldInItsForm) {
  // Has to run before the script, which opens the py.bin written here.
  Python("make", dir / "py.bin");
  // Indexes start at 0, so scores 2 is the third element. The same field reads differently by
  // function: 4000000000 comes out of _rmessage_integer as 4000000000 - 2^32 = -294967296, and
  // whole from _rmessage_uint52. _rmessage_int64 gives eight raw bytes, lowest first. A NULL light
  // userdata is true in Lua, so a plain nil test on a sub-message does not notice it; callers need
  // _last_error. Just the two top-level readers are deleted, not the sub-messages taken from them.
  // "\10\200" ends inside its length varint, because 200 has the continuation bit set.
  lua.Run(R"lua(
    local f = assert(io.open(tmp .. "/py.bin", "rb")) local bytes = f:read("*a") f:close()
    local P = protobuf.env
    local r = assert(c._rmessage_new(P, "game.Player", bytes))
    assert_eq(c._rmessage_string(r, "name", 0), "Ann")
    assert_eq(c._rmessage_integer(r, "level", 0), 42)
    assert_eq(c._rmessage_integer(r, "delta", 0), -5)
    assert_eq(c._rmessage_integer(r, "flags", 0), 4000000000 - 2^32, "low 32 bits, signed")
    assert_eq(c._rmessage_uint52(r, "flags", 0), 4000000000)
    assert_eq(c._rmessage_int52(r, "debt", 0), -2^45)
    assert_eq(c._rmessage_uint52(r, "coins", 0), 2^52)
    assert_eq(hex(c._rmessage_int64(r, "f64", 0)), "08 07 06 05 04 03 02 01")
    assert_eq(c._rmessage_integer(r, "online", 0), 0)
    assert_eq(c._rmessage_real(r, "speed", 0), 1.5)
    assert_eq(c._rmessage_string(r, "color", 0), "BLUE")
    assert_eq(c._rmessage_integer(r, "color", 0), 3)
    assert_eq(c._rmessage_size(r, "items"), 2)
    assert_eq(c._rmessage_size(r, "name"), 1)
    assert_eq(c._rmessage_size(r, "motto"), 0)
    assert_eq(c._rmessage_size(r, "nothing"), 0)
    assert_eq(c._rmessage_integer(r, "scores", 2), 300)
    assert_eq(c._rmessage_string(r, "motto", 0), "hi", "declared default")
    local item = c._rmessage_message(r, "items", 1)
    assert_eq(c._rmessage_integer(item, "count", 0), 5)
    local pet = c._rmessage_message(r, "pet")
    assert_eq(c._rmessage_string(pet, "kind"), "cat")
    -- An absent sub-message is a shared instance of defaults.
    local empty = assert(c._rmessage_new(P, "game.Player", ""))
    assert_eq(c._rmessage_integer(c._rmessage_message(empty, "pos", 0), "x", 0), 0)
    assert(c._rmessage_message(empty, "pos", 0) == c._rmessage_message(empty, "pos", 0))
    -- A key that is no sub-message: a NULL light userdata, and the reason.
    local none = c._rmessage_message(r, "level", 0)
    assert_eq(type(none), "userdata")
    assert_eq(c._last_error(P), "Invalid key for sub-message")
    expect_error("userdata 1 is nil", c._rmessage_integer, none, "x", 0)
    c._rmessage_delete(empty)
    c._rmessage_delete(r)
    assert_eq(select("#", c._rmessage_new(P, "game.Player", "\10\200")), 0, "malformed")
    assert_eq(select("#", c._rmessage_new(P, "game.Nope", "")), 0, "unknown type")
  )lua");
}

TEST_F(PbcApi, WritersKeepCallOrderAndPackDeclaredFields) {
  // Plain fields appear in the order of the calls, but the packed scores and the item come after
  // them although they were begun earlier. 9A 01 is 26 + 128 = 154 = 19 * 8 + 2, so field 19 is
  // followed by length 2 and the values 1 and 2. Likewise 92 01 is 146, field 18, holding 08 09
  // for the item's id. delta is zigzag coded, so -1 takes the single byte 01, while exp writes -1
  // as a ten-byte varint. Item is finished by the parent and has no delete call of its own.
  lua.Run(R"lua(
    local P = protobuf.env
    local w = c._wmessage_new(P, "game.Player")
    c._wmessage_integer(w, "level", 1)
    c._wmessage_string(w, "name", "A")
    c._wmessage_integer(w, "scores", 1)
    c._wmessage_integer(w, "scores", 2)
    c._wmessage_integer(w, "titles", 3)  -- not an integer field: nothing written
    c._wmessage_integer(w, "zzz", 3)     -- unknown: ignored
    local item = c._wmessage_message(w, "items")
    c._wmessage_integer(item, "id", 9)
    c._wmessage_integer(w, "delta", -1)
    c._wmessage_integer(w, "exp", -1)
    local ptr, len = c._wmessage_buffer(w)
    assert_eq(type(ptr), "userdata")
    local s = c._wmessage_buffer_string(w)
    assert_eq(len, #s)
    -- level, name, delta (zigzag), exp (ten bytes), the packed scores, then the item.
    assert_eq(hex(s), "10 01 0A 01 41 18 01 28 FF FF FF FF FF FF FF FF FF 01 9A 01 02 01 02 92 01 02 08 09")
    c._wmessage_delete(w)
    assert_eq(type(c._wmessage_new(P, "game.Nope")), "userdata", "a NULL handle, not nil")
    expect_error("userdata 1 is nil", c._wmessage_integer, c._wmessage_new(P, "game.Nope"), "x", 1)
  )lua");
}

TEST_F(PbcApi, ProtobufGlobalHoldsTheModule) {
  // A second Lua state, apart from the fixture's own, shows that require alone sets up the global.
  LuaFixture fresh;
  // The loop counts every key of the module table, so adding or removing an entry means changing
  // 37 here.
  fresh.Run(R"lua(
    local m = require "protobuf.c"
    assert(protobuf and protobuf.c == m, "the global protobuf.c is the module")
    local n = 0 for _ in pairs(m) do n = n + 1 end
    assert_eq(n, 37, "functions")
  )lua");
}

TEST_F(PbcApi, HostileBytesFailEveryDecoder) {
  // varint() uses division instead of bit operators: 300 gives 44 + 128 = 172, then 2. chain()
  // needs it because nested lengths soon pass 127. The decoders report failure differently: the
  // reader and the pattern return nothing, _decode returns false. "\155\3" is 27 + 384 = 411 = 51
  // * 8 + 3, the start of a group in field 51, and "\12" is 1 * 8 + 4, an end without a start. In
  // the last part the keys 456 to 461 are field 57 with wire types 0, 1, 2, 5 and a closed group,
  // and the name after them must still be read.
  lua.Run(R"lua(
    local P = protobuf.env
    local function varint(k)
      local b = ""
      repeat
        local byte = k % 128
        k = math.floor(k / 128)
        b = b .. string.char(k > 0 and byte + 128 or byte)
      until k == 0
      return b
    end
    local function chain(n)
      local s = protobuf.encode("game.Node", {v = 1})
      for _ = 1, n do s = "\10" .. varint(#s) .. s end
      return s
    end
    local cases = {
      "\10",                                    -- a key and no length
      "\10\5ab",                                -- a length past the end
      "\10\255\255\255\255\15",                 -- a huge declared length
      "\16" .. string.rep("\128", 10) .. "\1",  -- a varint longer than ten bytes
      "\8\1",                                   -- name (a string) as a varint
      "\21\1\2\3",                              -- a cut fixed32
      "\0\1",                                   -- field number 0
      "\155\3\8\1",                             -- an unknown group never closed
      "\12",                                    -- an end of group alone
    }
    local pat = c._pattern_new(P, "game.Player", "@name %s")
    for i, bytes in ipairs(cases) do
      assert_eq(select("#", c._rmessage_new(P, "game.Player", bytes)), 0, "reader " .. i)
      assert_eq(c._decode(P, function() return {} end, {}, "game.Player", bytes), false, "decode " .. i)
      assert_eq(select("#", c._pattern_unpack(pat, "s", 16, bytes)), 0, "pattern " .. i)
    end
    c._pattern_delete(pat)
    -- Faults inside a field: the eager reader sees a cut item; the reader
    -- and the one-pass decode both see a packed list cut inside a varint.
    assert_eq(select("#", c._rmessage_new(P, "game.Player", "\146\1\3\8\1\8")), 0, "cut item")
    assert_eq(select("#", c._rmessage_new(P, "game.Player", "\154\1\1\255")), 0, "cut packed list")
    assert_eq(c._decode(P, function() return {} end, {}, "game.Player", "\154\1\1\255"), false, "cut packed list")
    -- Nesting: fifty levels read, a hundred and fifty are refused.
    c._rmessage_delete(assert(c._rmessage_new(P, "game.Node", chain(50)), "fifty levels"))
    assert_eq(select("#", c._rmessage_new(P, "game.Node", chain(150))), 0, "too deep")
    -- Unknown fields of every wire type are skipped.
    local unknown = "\200\3\1" .. "\201\3" .. string.rep("\0", 8) .. "\202\3\2hi" .. "\205\3\0\0\0\0" .. "\203\3\8\1\204\3"
    local t = assert(protobuf.decode("game.Player", unknown .. "\10\1Z"))
    assert_eq(t.name, "Z")
  )lua");
}

TEST_F(PbcApi, ManyRoundTripsKeepMemoryBounded) {
  // Both ways of reading run in each round: decode with extract, and a raw reader that is deleted
  // by hand. The first collection gives a settled starting figure and the last one drops the
  // garbage of the loop, so what remains is what is still held. The count is in KiB and covers
  // memory from Lua's allocator, so blocks that C code takes directly from malloc would not show
  // in it.
  lua.Run(R"lua(
    local msg = {name = "loop", items = {{id = 1}, {id = 2, name = "x"}}, scores = {1, 2, 3}, pos = {x = 1}}
    collectgarbage("collect")
    local before = collectgarbage("count")
    for i = 1, 20000 do
      local t = protobuf.extract(assert(protobuf.decode("game.Player", protobuf.encode("game.Player", msg))))
      assert(t.items[2].name == "x")
      local r = c._rmessage_new(protobuf.env, "game.Player", protobuf.encode("game.Player", msg))
      c._rmessage_delete(r)
    end
    collectgarbage("collect")
    assert(collectgarbage("count") < before + 512, "Lua memory grew by " .. (collectgarbage("count") - before) .. " KiB")
  )lua");
}

}  // namespace
}  // namespace luaproto_test
