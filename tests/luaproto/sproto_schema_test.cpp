// "sproto.core" beyond the examples: protocols, main indexes and maps,
// decimals and binary strings, schemas of different ages, shared slots,
// defaults, the error texts scripts see, and hostile bytes.
#include <gtest/gtest.h>

#include "LuaFixture.h"
#include "SprotoSchemaBuilder.h"

namespace luaproto_test {
namespace {

// Types by name: Item 0, Login 1, LoginReply 2, Pair 3, Player 4, Player2 5.
std::string GameSchema() {
  // Types are referred to by their position in the first list, so inserting or reordering one
  // means renumbering the others. After name, tag and kind, a field gives a type index or a
  // modifier (gold's 2 means two decimals, avatar's 1 binary), then whether it is an array, its
  // main index tag and whether it is a map. Thus bag is an array of type 0, Item, keyed by tag 0,
  // id; stats is a map built from type 3, Pair. A protocol gives its tag, request type and
  // response type, with -1 for none; the final true on ping marks "response nil".
  return SchemaBinary(
      {
          {"Item", {{"id", 0, kInteger}, {"name", 1, kString}, {"count", 2, kInteger}}},
          {"Login", {{"user", 0, kString}, {"token", 1, kString, 1}}},
          {"LoginReply", {{"ok", 0, kBoolean}}},
          {"Pair", {{"k", 0, kString}, {"v", 1, kInteger}}},
          {"Player",
           {{"name", 0, kString},
            {"bag", 1, kStruct, 0, true, 0},
            {"stats", 2, kStruct, 3, true, -1, true},
            {"gold", 3, kInteger, 2},
            {"avatar", 4, kString, 1},
            {"friends", 5, kStruct, 4, true},
            {"tags", 6, kString, -1, true},
            {"best", 9000, kInteger}}},
          // Player as an older client knows it: no bag, stats, friends or best.
          {"Player2", {{"name", 0, kString}, {"gold", 3, kInteger, 2}, {"avatar", 4, kString, 1}}},
      },
      {{"login", 1, 1, 2}, {"ping", 2, -1, -1, true}, {"notify", 3, 0}});
}

// Each test loads the schema into a fresh Lua state. The names core, sp and T are globals so that
// the test body and TearDown, which run as separate chunks, can reach them.
class SprotoSchema : public ::testing::Test {
 protected:
  void SetUp() override {
    lua.SetString("schema_bin", GameSchema());
    // T looks a type up on first use and caches it. An unknown name fails at once with that name
    // as the message, so a typo cannot pass a nil type on to encode or decode.
    lua.Run(R"lua(
      core = require "sproto.core"
      sp = assert(core.newproto(schema_bin))
      T = setmetatable({}, {__index = function(t, k) local v = assert(core.querytype(sp, k), k) t[k] = v return v end})
    )lua");
  }
  // The schema is released explicitly while the Lua state still exists: gtest runs TearDown before
  // it destroys the fixture and its lua member. Type handles held in T must not be used after
  // this.
  void TearDown() override { lua.Run("core.deleteproto(sp)"); }
  LuaFixture lua;
};

TEST_F(SprotoSchema, ProtocolsByNameAndTag) {
  // The lookup works both ways: a name yields the tag and a tag yields the name, each followed by
  // the request and response types. The test keeps two kinds of missing response apart: ping
  // returns a userdata that is not Lua nil but stands for no type, while notify returns plain nil.
  // Counting results with select shows that an unknown protocol returns no values at all, which a
  // comparison with nil could not tell from a returned nil.
  lua.Run(R"lua(
    local tag, req, resp = core.protocol(sp, "login")
    assert_eq(tag, 1) assert(req == T.Login) assert(resp == T.LoginReply)
    local name, req2, resp2 = core.protocol(sp, 1)
    assert_eq(name, "login") assert(req2 == T.Login) assert(resp2 == T.LoginReply)
    -- "response nil": a NULL light userdata, and it encodes nothing.
    local _, preq, presp = core.protocol(sp, "ping")
    assert(preq == nil)
    assert_eq(type(presp), "userdata") assert(presp ~= nil)
    assert_eq(core.encode(presp, nil), "")
    expect_error("nil expected", core.encode, presp, {})
    assert(core.decode(presp, "") == nil, "a NULL type decodes to nothing")
    -- Request only: no response at all.
    local ntag, nreq, nresp = core.protocol(sp, "notify")
    assert_eq(ntag, 3) assert(nreq == T.Item) assert(nresp == nil)
    assert_eq(select("#", core.protocol(sp, "missing")), 0)
    assert_eq(select("#", core.protocol(sp, 99)), 0)
    expect_error("Should be number or string", core.protocol, sp, {})
    assert(core.querytype(sp, "Nope") == nil)
  )lua");
}

TEST_F(SprotoSchema, MainIndexMapDecimalBinaryAndFarTags) {
  // The table p uses every field of Player. Each stats pair becomes one Pair element, such as k =
  // "hp", v = 100, and gold travels as the integer 1234. The tag of best lies far from that of
  // tags: 9000 - 6 - 1 = 2993 tags are skipped by one header slot holding 2 * 2993 - 1 = 5985. In
  // the proxy case the element sits at key 1 but has id 3 and comes back under 3, so the decoded
  // key is taken from the main index field and not from the source table.
  lua.Run(R"lua(
    local p = {
      name = "Ann",
      bag = {[7] = {id = 7, name = "sword", count = 1}, [9] = {id = 9, name = "shield"}},
      stats = {hp = 100, mp = -5},
      gold = 12.34,
      avatar = "\0\1\2\255",
      friends = {{name = "Bo", gold = 1}, {name = "Cy"}},
      tags = {"a", "", "long tag"},
      best = 70000,
    }
    local bytes = core.encode(T.Player, p)
    local back, n = core.decode(T.Player, bytes)
    assert_eq(n, #bytes)
    assert_same(back, p, "player")
    -- An older schema skips what it does not know and keeps the rest.
    local old = core.decode(T.Player2, bytes)
    assert_same(old, {name = "Ann", gold = 12.34, avatar = "\0\1\2\255"}, "older reader")
    -- A newer reader of older bytes.
    local fromOld = core.decode(T.Player, core.encode(T.Player2, {name = "Z", gold = 0.5}))
    assert_same(fromOld, {name = "Z", gold = 0.5})
    -- Empty arrays decode as empty tables.
    assert_same(core.decode(T.Player, core.encode(T.Player, {tags = {}, friends = {}})), {tags = {}, friends = {}})
    -- A main-index array given through __pairs.
    local proxy = setmetatable({}, {__pairs = function() return next, {{id = 3, name = "x"}}, nil end})
    assert_same(core.decode(T.Player, core.encode(T.Player, {bag = proxy})).bag, {[3] = {id = 3, name = "x"}})
  )lua");
}

TEST_F(SprotoSchema, EncodeErrorsNameTheField) {
  // The bracketed number in the messages is 0 for a plain field and the 1-based position for an
  // array element, so tags[2] is the second tag. The call nest(n) builds n tables counting the
  // leaf, hence the 63 steps through friends to reach the leaf of nest(64). The last string is
  // 2^24 + 1 bytes long, one more than the limit.
  lua.Run(R"lua(
    expect_error("Item.id[0] is not an integer (Is a string)", core.encode, T.Item, {id = "x"})
    expect_error("LoginReply.ok[0] is not a boolean (Is a number)", core.encode, T.LoginReply, {ok = 1})
    expect_error("Item.name[0] is not a string (Is a number)", core.encode, T.Item, {name = 5})
    expect_error("Player.tags[2] is not a string (Is a boolean)", core.encode, T.Player, {tags = {"a", true}})
    expect_error("Player.tags(1) should be a table or an userdata with metamethods (Is a string)", core.encode, T.Player, {tags = "a"})
    -- Numeric strings are integers; fractions are cut toward zero.
    assert_same(core.decode(T.Item, core.encode(T.Item, {id = "12", count = -3.9})), {id = 12, count = -3})
    -- 65 levels are too deep, 64 are not.
    local function nest(n) local t = {name = "leaf"} for i = 2, n do t = {friends = {t}} end return t end
    local deepest = core.decode(T.Player, core.encode(T.Player, nest(64)))
    for i = 2, 64 do deepest = deepest.friends[1] end
    assert_eq(deepest.name, "leaf", "64 levels decode back")
    expect_error("The table is too deep", core.encode, T.Player, nest(65))
    expect_error("object is too large (>16777216)", core.encode, T.Item, {name = string.rep("x", 16777217)})
  )lua");
}

// An odd header slot v skips (v + 1) / 2 tags, a zero slot sends the field to the next data chunk,
// and another even slot holds v / 2 - 1 inline. The hand-written bytes below rely on this: 01 00
// leads to bag (tag 1), 03 00 to stats (tag 2), 09 00 to friends (tag 5) and 0B 00 to tags (tag
// 6).
TEST_F(SprotoSchema, DecodeRefusesHostileBytes) {
  // When pcall fails, t holds the error message instead of a table, hence the search in it. The
  // element in bagWithoutId is well formed: 03 00 skips id and name, and 04 00 is count = 4 / 2 -
  // 1 = 1, so only the missing index can fail. In statWithoutValue the Pair holds a one-byte k and
  // no v. The hand-made nesting puts 70 wrappers around a leaf, 71 levels in all; each wrapper
  // writes an element length and a chunk length as little-endian numbers.
  lua.Run(R"lua(
    local good = core.encode(T.Player, {name = "Ann", friends = {{name = "Bo"}}, tags = {"t"}})
    -- Every truncation of a valid message fails or reads fewer bytes.
    for i = 0, #good - 1 do
      local ok, t, n = pcall(core.decode, T.Player, good:sub(1, i))
      if ok then assert(n <= i) else assert(tostring(t):find("decode error", 1, true), t) end
    end
    local bad = {
      "",                                          -- no header
      "05 00 00 00",                               -- more slots than bytes
      "01 00 00 00 FF FF FF 7F 41",                -- a chunk longer than the data
      "01 00 00 00 05 00 00 00 41",                -- a chunk past the end
      "02 00 01 00 00 00 07 00 00 00 41 41 41 41 41 41 41", -- bag: element length past its chunk
      "04 00 05 00 00 00 00 00 00 00 02 00 00 00 03 00 00", -- gold chunk of 3 bytes
      "02 00 0B 00 00 00 01 00 00 00 00",          -- tags element with a cut length
    }
    for _, h in ipairs(bad) do
      expect_error("decode error", core.decode, T.Player, unhex(h))
    end
    -- An inline value for a string field, a chunk for a boolean.
    expect_error("decode error", core.decode, T.Item, unhex("02 00 01 00 04 00"))
    expect_error("decode error", core.decode, T.LoginReply, unhex("01 00 00 00 01 00 00 00 01"))
    -- A bag element without its index, a map element without its value.
    local bagWithoutId = unhex("02 00 01 00 00 00 0A 00 00 00 06 00 00 00 02 00 03 00 04 00")
    expect_error("Can't find main index (tag=0) in [Item]", core.decode, T.Player, bagWithoutId)
    local statWithoutValue = unhex("02 00 03 00 00 00 0D 00 00 00 09 00 00 00 01 00 00 00 01 00 00 00 6B")
    expect_error("Can't find value field in [Pair]", core.decode, T.Player, statWithoutValue)
    -- Nesting past the limit, made by hand so the encoder's limit does not stop it.
    local inner = core.encode(T.Player, {name = "leaf"})
    for i = 1, 70 do
      local arr = string.char(#inner % 256, math.floor(#inner / 256) % 256, math.floor(#inner / 65536), 0) .. inner
      inner = unhex("02 00 09 00 00 00") .. string.char(#arr % 256, math.floor(#arr / 256) % 256, math.floor(#arr / 65536), 0) .. arr
    end
    expect_error("decode error", core.decode, T.Player, inner)
    expect_error("Need a string or userdata", core.decode, T.Player, 5)
  )lua");
}

TEST_F(SprotoSchema, DefaultsListEveryField) {
  // An array field is described by a table whose __array entry holds the type name for structs, or
  // the default value of one element for builtin kinds, which is why tags has an empty string
  // there.
  lua.Run(R"lua(
    assert_same(core.default(T.Player), {
      name = "", bag = {__array = "Item"}, stats = {__array = "Pair"}, gold = 0, avatar = "",
      friends = {__array = "Player"}, tags = {__array = ""}, best = 0,
    })
    assert_same(core.default(T.LoginReply), {ok = false})
    expect_error("Need a sproto_type object", core.default, nil)
  )lua");
}

TEST_F(SprotoSchema, ManyRoundTripsKeepMemoryBounded) {
  // A full collection before each count leaves only live memory in the comparison. The allowance
  // of 256 KiB over 100000 rounds is about 2.6 bytes a round, so even one small object kept per
  // round fails. The count covers Lua's own heap and not memory allocated outside it. The bytes
  // from unpack may carry zero padding, which decode leaves unread.
  lua.Run(R"lua(
    local p = {name = "loop", bag = {[1] = {id = 1, name = "a"}}, stats = {hp = 3}, tags = {"x", "y"}, gold = 1.5}
    collectgarbage("collect")
    local before = collectgarbage("count")
    local encode, decode, pack, unpack, Player = core.encode, core.decode, core.pack, core.unpack, T.Player
    for i = 1, 100000 do
      local t = decode(Player, unpack(pack(encode(Player, p))))
      if t.bag[1].name ~= "a" then error("round trip " .. i) end
    end
    collectgarbage("collect")
    assert(collectgarbage("count") < before + 256, "Lua memory grew by " .. (collectgarbage("count") - before) .. " KiB")
  )lua");
}

TEST(SprotoSlots, ASavedSchemaIsSharedAcrossStates) {
  LuaFixture first, second;
  first.SetString("schema_bin", GameSchema());
  // Index 16 is refused as out of range, while 15 is accepted as an index and found empty, so the
  // two texts mark the upper end of the slots. The variable bytes is global because C++ fetches it
  // next.
  first.Run(R"lua(
    core = require "sproto.core"
    sp = assert(core.newproto(schema_bin))
    core.saveproto(sp, 3)
    expect_error("Invalid global slot index 16", core.saveproto, sp, 16)
    expect_error("nil sproto at index 15", core.loadproto, 15)
    bytes = core.encode(core.querytype(sp, "Item"), {id = 5, name = "gem"})
  )lua");
  second.SetString("bytes", first.GetString("bytes"));
  // This state never calls newproto; its schema comes only from slot 3, so the sp created by the
  // first state must still be alive here.
  second.Run(R"lua(
    local core = require "sproto.core"
    local sp = core.loadproto(3)
    assert_same(core.decode(core.querytype(sp, "Item"), bytes), {id = 5, name = "gem"})
  )lua");
  first.Run(R"lua(assert(core.loadproto(3) == sp, "the same pointer"))lua");
}

TEST(SprotoFarTags, GapsWiderThanOneSkipSlotTakeSeveral) {
  LuaFixture lua;
  lua.SetString("bin", SchemaBinary({{"Far", {{"a", 0, kInteger}, {"b", 70000, kString}, {"c", 0x7ffffffe, kInteger}}}}));
  // From tag 0 to tag 70000 there are 69999 tags to skip. One slot skips at most 32768 (FF FF),
  // and the remaining 4463 become 2 * 4463 - 1 = 8925, or DD 22 in little-endian order. With a (04
  // 00) and b's zero slot this makes five slots. Reaching c would take 65536 skip slots, more than
  // the 16-bit slot count can hold.
  lua.Run(R"lua(
    local core = require "sproto.core"
    local sp = assert(core.newproto(bin))
    local Far = assert(core.querytype(sp, "Far"))
    local bytes = core.encode(Far, {a = 1, b = "x"})
    -- a inline, then skips of 32768, 32768 and 4463 tags, then b's chunk.
    assert_eq(hex(bytes:sub(1, 12)), "05 00 04 00 FF FF FF FF DD 22 00 00")
    assert_same(core.decode(Far, bytes), {a = 1, b = "x"})
    expect_error("Far: too many header slots", core.encode, Far, {c = 1})
    core.deleteproto(sp)
  )lua");
}

TEST(SprotoLoad, InvalidSchemasGiveNothing) {
  LuaFixture lua;
  const std::string good = SchemaBinary({{"A", {{"x", 0, kInteger}}}});
  // Apart from the empty and cut inputs, each entry is a small schema with one broken rule, so a
  // refusal points to that rule. Dropping the last byte of the good schema leaves its lengths
  // promising more data than there is.
  const std::string cases[] = {
      "",
      FromHex("01 00"),                                              // header cut short
      SchemaBinary({{"A", {{"x", 0, kStruct, 5}}}}),                 // type id out of range
      SchemaBinary({{"A", {{"x", 1, kInteger}, {"y", 1, kInteger}}}}),  // tags not increasing
      SchemaBinary({{"A", {{"x", 0, kStruct, 0, false, 0}}}}),       // main index without array
      SchemaBinary({{"A", {{"x", 0, kStruct, 0, true, -1, true}}}}),  // map of a one-field type
      EncodeStruct({Chunk(0, StructArray({EncodeStruct({Chunk(0, "A"), Int(5, 1)})}))}),  // unknown meta tag
      // a builtin kind past double
      EncodeStruct({Chunk(0, StructArray({EncodeStruct({Chunk(0, "A"), Chunk(1, StructArray({EncodeStruct({Chunk(0, "x"), Int(1, 4), Int(3, 0)})}))})}))}),
      EncodeStruct({Chunk(0, StructArray({EncodeStruct({Int(0, 3)})}))}),  // a type name given inline
      good.substr(0, good.size() - 1),
  };
  lua.Run("core = require 'sproto.core'");
  lua.SetString("good", good);
  // These are the controls: the same builder yields a schema that loads, so the refusals below
  // come from the defects. The bytes 00 00 are a struct with zero header slots, a schema without
  // types.
  lua.Run(R"lua(
    core.deleteproto(assert(core.newproto(good), "the valid one loads"))
    core.deleteproto(assert(core.newproto(unhex("00 00")), "the empty schema loads"))
  )lua");
  for (const std::string& c : cases) {
    // The inputs have no names, so a failure is identified by its hex dump.
    SCOPED_TRACE(ToHex(c));
    lua.SetString("bin", c);
    // A refused schema returns no values and raises nothing; callers detect it by wrapping
    // newproto in assert, as the fixture above does.
    lua.Run("assert_eq(select('#', core.newproto(bin)), 0, 'refused')");
  }
  lua.Run("expect_error('Need a sproto object', core.deleteproto, 5)");
}

}  // namespace
}  // namespace luaproto_test
