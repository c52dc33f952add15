// "sproto.core" against the published byte examples: each value encodes to
// exactly those bytes and decodes from them back to the same table, and the
// zero-packing examples pack and unpack exactly.
#include <gtest/gtest.h>

#include <random>

#include "LuaFixture.h"
#include "SprotoSchemaBuilder.h"

namespace luaproto_test {
namespace {

// The example schema is loaded afresh for each test, with Person and Data as globals so that later
// chunks, and code built from the type names as text, can refer to them.
class SprotoWire : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps gtest from running the test body, and the message shows the
    // missing list.
    ASSERT_EQ(lua.missing().find("sproto.core"), std::string::npos) << lua.missing();
    lua.SetString("schema_bin", ExampleSchema());
    lua.Run(R"lua(
      core = require "sproto.core"
      sp = assert(core.newproto(schema_bin))
      Person = assert(core.querytype(sp, "Person"))
      Data = assert(core.querytype(sp, "Data"))
    )lua");
  }
  void TearDown() override { lua.Run("core.deleteproto(sp)"); }
  LuaFixture lua;
};

// The type and value members are pasted into Lua source, so type must be the name of a global set
// by the fixture. The hex text must match ToHex exactly: upper case, single spaces.
struct Vector {
  const char* type;
  const char* value;  // a Lua table constructor
  const char* hex;
};

TEST_F(SprotoWire, TheExamplesEncodeToTheirBytesAndDecodeBack) {
  // In the first vector 03 00 counts three slots: 00 00 sends name to the data part, 1C 00 is (13
  // + 1) * 2 and 02 00 is (0 + 1) * 2 for false. Integer arrays start with the element width: five
  // small numbers take 1 + 5 * 4 = 21 (15) bytes, while values above 32 bits use width 8 and give
  // 1 + 3 * 8 = 25 (19). For fpn, 1.82 is stored as 182, so the slot is 183 * 2 = 366, or 6E 01.
  const Vector vectors[] = {
      {"Person", R"({name="Alice", age=13, marital=false})", "03 00 00 00 1C 00 02 00 05 00 00 00 41 6C 69 63 65"},
      {"Person", R"({name="Bob", age=40, children={{name="Alice",age=13},{name="Carol",age=5}}})",
       "04 00 00 00 52 00 01 00 00 00 03 00 00 00 42 6F 62 26 00 00 00 0F 00 00 00 02 00 00 00 1C 00 05 00 00 00 41 6C 69 "
       "63 65 0F 00 00 00 02 00 00 00 0C 00 05 00 00 00 43 61 72 6F 6C"},
      {"Data", "{numbers={1,2,3,4,5}}",
       "01 00 00 00 15 00 00 00 04 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00"},
      {"Data", "{numbers={2^32+1, 2^32+2, 2^32+3}}",
       "01 00 00 00 19 00 00 00 08 01 00 00 00 01 00 00 00 02 00 00 00 01 00 00 00 03 00 00 00 01 00 00 00"},
      {"Data", "{bools={false,true,false}}", "02 00 01 00 00 00 03 00 00 00 00 01 00"},
      {"Data", "{number=100000, bignumber=-10000000000}",
       "03 00 03 00 00 00 00 00 04 00 00 00 A0 86 01 00 08 00 00 00 00 1C F4 AB FD FF FF FF"},
      {"Data", "{double=0.01171875, doubles={0.01171875,23,4}}",
       "03 00 07 00 00 00 00 00 08 00 00 00 00 00 00 00 00 00 88 3F 19 00 00 00 08 00 00 00 00 00 00 88 3F 00 00 00 00 "
       "00 00 37 40 00 00 00 00 00 00 10 40"},
      {"Data", "{fpn=1.82}", "02 00 0B 00 6E 01"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.value);
    lua.Run(std::string("value = ") + v.value + "\nencoded = core.encode(" + v.type + ", value)");
    EXPECT_EQ(ToHex(lua.GetString("encoded")), v.hex);
    // Decoding starts from the listed bytes and not from what was just encoded, so matching
    // mistakes in both directions cannot cancel out.
    lua.SetString("wire", FromHex(v.hex));
    lua.Run(std::string("local t, n = core.decode(") + v.type + R"(, wire)
      assert_eq(n, #wire, "bytes consumed")
      assert_same(t, value, "decoded"))");
  }
}

TEST_F(SprotoWire, DecodeFillsAGivenTableAndTakesAUserdataWithItsSize) {
  // Alice's message is 15 bytes: 2 for the slot count, 4 for two slots, 4 for a length and 5 for
  // the name. With four zero bytes added, decode must still report 15.
  lua.Run(R"lua(
    local bytes = core.encode(Person, {name = "Alice", age = 13})
    local mine = {extra = 1}
    local t, n = core.decode(Person, bytes, mine)
    assert(t == mine, "the given table is filled")
    assert_same(t, {name = "Alice", age = 13, extra = 1})
    assert_eq(n, #bytes)
    -- A decimal field reads back as the scaled float.
    local d = core.decode(Data, core.encode(Data, {fpn = -2.345}))
    assert_eq(d.fpn, -2.35, "rounded half away from zero")
    -- A struct followed by other bytes: only its own are consumed.
    local _, used = core.decode(Person, bytes .. "\0\0\0\0")
    assert_eq(used, #bytes)
  )lua");
}

TEST_F(SprotoWire, PackExamplesAreExact) {
  // The first byte of a packed word is a mask of its non-zero bytes, lowest bit first: 51 has bits
  // 0, 4 and 6 set, so 08, 03 and 02 follow. FF starts a run of raw words and is followed by their
  // number minus one. Thirty bytes are padded to 32, four words, which gives FF 03.
  lua.Run(R"lua(
    assert_eq(hex(core.pack(unhex("08 00 00 00 03 00 02 00 19 00 00 00 AA 01 00 00"))), "51 08 03 02 31 19 AA 01", "P1")
    local p2 = core.pack(string.rep("\138", 30))
    assert_eq(hex(p2), "FF 03 " .. string.rep("8A ", 30) .. "00 00", "P2")
    assert_eq(core.unpack(p2), string.rep("\138", 30) .. "\0\0", "P2 unpacked")
    assert_eq(hex(core.unpack(unhex("51 08 03 02 31 19 AA 01"))), "08 00 00 00 03 00 02 00 19 00 00 00 AA 01 00 00")
    -- A lone full word still starts a run; a word of five ends one.
    assert_eq(hex(core.pack("\1\2\3\4\5\6\7\8\1\2\3\4\5\0\0\0")), "FF 00 01 02 03 04 05 06 07 08 1F 01 02 03 04 05")
  )lua");
}

TEST_F(SprotoWire, UnpackOfPackIsTheInputZeroPaddedToEightBytes) {
  // The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
  std::mt19937 rng(29);
  for (int round = 0; round < 200; ++round) {
    const size_t size = rng() % 5001;
    std::string x(size, '\0');
    size_t i = 0;
    while (i < size) {
      const size_t run = 1 + rng() % 40;
      const bool zero = rng() % 2;
      // Runs of 1 to 40 equal-kind bytes, zero or non-zero, produce empty, mixed and full words as
      // well as long raw runs.
      for (size_t k = 0; k < run && i < size; ++k, ++i) x[i] = zero ? 0 : static_cast<char>(1 + rng() % 255);
    }
    lua.SetString("x", x);
    // The outer % 8 keeps a size that is already a multiple of eight from gaining another word: 13
    // bytes get 3 zeros, 16 get none. A cut stream can stay valid because an all-zero word packs
    // to a single byte; losing that byte removes one whole word.
    lua.Run(R"lua(
      local padded = x .. string.rep("\0", (8 - #x % 8) % 8)
      local packed = core.pack(x)
      assert_eq(core.unpack(packed), padded, "round trip of " .. #x .. " bytes")
      if #packed > 0 then
        -- Cut short, a stream either fails or (cut after a whole word) gives less.
        local ok, r = pcall(core.unpack, packed:sub(1, #packed - 1))
        if ok then assert(#r < #padded and padded:sub(1, #r) == r, "a cut stream read as more than it holds")
        else assert(tostring(r):find("Invalid unpack stream", 1, true), r) end
      end
    )lua");
  }
}

TEST_F(SprotoWire, TruncatedPackedStreamsAreRefused) {
  // Each stream promises more than it holds: FF lacks its count, FF 00 needs 8 bytes and has 2,
  // the mask 03 needs two bytes and has one, and FF 01 needs 16 and has 15.
  lua.Run(R"lua(
    for _, h in ipairs({"FF", "FF 00 01 02", "03 01", "FF 01 " .. string.rep("11 ", 15)}) do
      expect_error("Invalid unpack stream", core.unpack, unhex(h))
    end
    expect_error("Need a string or userdata", core.pack, {})
    assert_eq(core.unpack(""), "", "nothing unpacks to nothing")
  )lua");
}

}  // namespace
}  // namespace luaproto_test
