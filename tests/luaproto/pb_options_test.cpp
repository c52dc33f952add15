// The options of pb.option, the hooks, the defaults tables and pb.state,
// each switched on the same messages.
#include "PbTestSupport.h"

namespace {

class PbOptions : public luaproto_test::PbLoadedFixture {};

TEST_F(PbOptions, EnumsDecodeAsNamesOrValuesAndEncodeFromEither) {
  // The two spellings of the message pair RED with 1, GREEN with 2 and BLUE with -3, and must give
  // identical bytes. The unknown cases differ by direction: 77 has no name but can still be
  // written and read back as a number, while "PURPLE" has no number to write and so must raise.
  EXPECT_EQ(lua.Error(R"lua(
    local T = "tarn.test.Everything"
    local a = pb.encode(T, {color = "BLUE", colors = {"RED", 2}})
    check(a == pb.encode(T, {color = -3, colors = {1, "GREEN"}}), "names and numbers encode alike")
    local t = pb.decode(T, a)
    check(t.color == "BLUE" and t.colors[1] == "RED" and t.colors[2] == "GREEN")
    pb.option("enum_as_value")
    t = pb.decode(T, a)
    check(t.color == -3 and t.colors[2] == 2, tostring(t.color))
    pb.option("enum_as_name")
    -- a number the enum does not declare stays a number
    check(pb.decode(T, pb.encode(T, {color = 77})).color == 77)
    raises(function() pb.encode(T, {color = "PURPLE"}) end, "unknown enum value 'PURPLE'")
  )lua"),
            "");
}

TEST_F(PbOptions, SixtyFourBitFormsFollowTheOption) {
  // Lua numbers are treated as doubles here. -2^63 is exact as a double, but 2^63-1 rounds up to
  // 2^63 and 2^64-1 to 2^64, so the encoder has to take those two results back to the largest
  // value of the field. For an unsigned field 2^63 is an ordinary value and must stay
  // 9223372036854775808. Strings get no such allowance: "#18446744073709551616" is 2^64 spelled
  // out and raises. In string mode -1 stays a number while 2^32 already becomes "#4294967296", so
  // the limit for a value that fits is well below what a double holds.
  EXPECT_EQ(lua.Error(R"lua(
    local T = "tarn.test.Scalars"
    local big = pb.encode(T, {f_int64 = "#-9223372036854775808", f_uint64 = "#0xffffffffffffffff", f_sint64 = -1,
                              f_fixed64 = "#4294967296"})
    local t = pb.decode(T, big)
    check(type(t.f_int64) == "number" and t.f_int64 == -2^63, "number mode")
    check(t.f_sint64 == -1)
    pb.option("int64_as_string")
    t = pb.decode(T, big)
    check(t.f_int64 == "#-9223372036854775808", t.f_int64)
    check(t.f_uint64 == "#18446744073709551615", t.f_uint64)
    check(t.f_fixed64 == "#4294967296", t.f_fixed64)
    check(t.f_sint64 == -1, "a value that fits stays a number")
    pb.option("int64_as_hexstring")
    t = pb.decode(T, big)
    check(t.f_int64 == "#-0x8000000000000000", t.f_int64)
    check(t.f_uint64 == "#0xffffffffffffffff", t.f_uint64)
    -- every form encodes back to the same bytes
    check(pb.encode(T, t) == big, "hex strings encode")
    pb.option("int64_as_string")
    check(pb.encode(T, pb.decode(T, big)) == big, "decimal strings encode")
    pb.option("int64_as_number")
    -- the largest values decode to the next double up; those encode back
    -- to the largest values, not wrapped around
    local top = pb.encode(T, {f_int64 = "#9223372036854775807", f_sfixed64 = "#9223372036854775807",
                              f_uint64 = "#18446744073709551615"})
    t = pb.decode(T, top)
    check(t.f_int64 == 2^63 and t.f_uint64 == 2^64)
    check(pb.encode(T, t) == top, pb.tohex(pb.encode(T, t)))
    check(pb.encode(T, {f_uint64 = 2^63}) == pb.encode(T, {f_uint64 = "#9223372036854775808"}))
    raises(function() pb.encode(T, {f_int64 = 2^65}) end, "no integer representation")
    raises(function() pb.encode(T, {f_int64 = 1.5}) end, "no integer representation")
    raises(function() pb.encode(T, {f_int64 = "#12x"}) end, "bad value for field 'f_int64'")
    raises(function() pb.encode(T, {f_uint64 = "#18446744073709551616"}) end, "bad value")
  )lua"),
            "");
}

TEST_F(PbOptions, DefaultValuesAutoNoneUseAndMetatable) {
  // p3 and p2 each carry one field, so whatever else shows up after decoding comes from the
  // default mode. With use_default_values the message field "next" and the repeated field "plain"
  // still stay nil. In metatable mode rawget sees nothing and encoding gives p2 again, so the
  // encoder must not read through __index. An explicit nil as second argument clears a defaults
  // table, whereas leaving the argument out reads it; wrappers that pass arguments on must keep
  // the two apart.
  EXPECT_EQ(lua.Error(R"lua(
    local P3, P2 = "tarn.dep.Item", "tarn.legacy.Legacy"
    local p3 = pb.encode(P3, {name = "x"})
    local p2 = pb.encode(P2, {id = 1})
    -- auto: proto3 fills zero values, proto2 leaves absent fields out
    eq(pb.decode(P3, p3), {id = 0, name = "x", count = 0}, "auto proto3")
    eq(pb.decode(P2, p2), {id = 1}, "auto proto2")
    pb.option("no_default_values")
    eq(pb.decode(P3, p3), {name = "x"}, "none")
    pb.option("use_default_values")
    local t = pb.decode(P2, p2)
    check(t.title == "untitled" and t.big == -9000000000 and t.ratio == 1.5 and t.on == true, "declared defaults")
    check(t.level == "HIGH" and t.blob == "a\1b" and t.small == 0 and t.next == nil and t.plain == nil)
    pb.option("use_default_metatable")
    t = pb.decode(P2, p2)
    check(rawget(t, "title") == nil and t.title == "untitled", "defaults through the metatable")
    check(getmetatable(t).__index == pb.defaults(P2))
    check(pb.encode(P2, t) == p2, "the defaults behind the metatable are not encoded")
    eq(pb.defaults(P3), {id = 0, name = "", count = 0}, "proto3 defaults table")
    -- a defaults table set by the script replaces the declared one
    local mine = {title = "mine"}
    pb.defaults(P2, mine)
    check(pb.decode(P2, p2).title == "mine")
    pb.defaults(P2, nil)
    check(pb.decode(P2, p2).title == "untitled", "cleared back to the declared defaults")
    pb.option("auto_default_values")
  )lua"),
            "");
}

TEST_F(PbOptions, EncodeDefaultsArraysMessagesAndOrder) {
  // A zero is dropped for a plain proto3 field but kept where presence is tracked: "\112\0" is
  // field 14, since 14 * 8 = 112, followed by the value 0. no_default_values is set before the
  // empty message is decoded, so that each table found afterwards is due to the one option
  // switched on. The k1 to k50 tables hold equal pairs inserted in opposite order, which can leave
  // Lua's traversal order different; encode_order has to sort the keys to make the bytes equal.
  EXPECT_EQ(lua.Error(R"lua(
    local T = "tarn.test.Everything"
    check(pb.encode("tarn.dep.Item", {id = 0, name = "", count = 0}) == "", "zero values are left out")
    pb.option("encode_default_values")
    check(pb.encode("tarn.dep.Item", {id = 0, name = "", count = 0}) == "\8\0\18\0\24\0", pb.tohex(pb.encode("tarn.dep.Item", {id = 0})))
    pb.option("no_encode_default_values")
    check(pb.encode(T, {maybe = 0}) == "\112\0", "explicit presence keeps a zero")
    check(pb.encode("tarn.legacy.Legacy", {id = 0}) == "\8\0", "proto2 keeps a zero it was given")

    pb.option("no_default_values")
    local t = pb.decode(T, "")
    check(t.names == nil and t.counts == nil and t.scalars == nil)
    pb.option("decode_default_array")
    t = pb.decode(T, "")
    check(type(t.names) == "table" and #t.names == 0 and type(t.counts) == "table", "empty arrays and maps")
    pb.option("no_decode_default_array")
    pb.option("decode_default_message")
    t = pb.decode(T, "")
    check(type(t.scalars) == "table" and type(t.child) == "table" and t.item == nil, "default sub-messages, oneof left out")
    pb.option("no_decode_default_message")

    -- "*array" and "*map" metatables go on decoded lists and maps
    local arr, map = {}, {}
    pb.defaults("*array", arr)
    pb.defaults("*map", map)
    t = pb.decode(T, pb.encode(T, {names = {"a"}, counts = {a = 1}}))
    check(getmetatable(t.names) == arr and getmetatable(t.counts) == map)
    check(pb.defaults("*array") == arr)
    pb.defaults("*array", nil)
    pb.defaults("*map", nil)
    check(getmetatable(pb.decode(T, pb.encode(T, {names = {"a"}})).names) == nil)

    -- encode_order: the same bytes whatever order the table was built in
    pb.option("encode_order")
    local one, two = {}, {}
    for i = 1, 50 do one["k" .. i] = i end
    for i = 50, 1, -1 do two["k" .. i] = i end
    check(pb.encode(T, {counts = one}) == pb.encode(T, {counts = two}), "sorted map keys")
    raises(function() pb.option("no_such_option") end, "unknown option")
  )lua"),
            "");
}

TEST_F(PbOptions, DecodeAndEncodeHooks) {
  // The message holds two items, so a decode with hooks on must count exactly 2. A hook that
  // returns nothing keeps the decoded table along with any change made to it. On the encode side 7
  // becomes {id = 7}, while {id = 8} is kept because the hook returns nil for it. The comparison
  // message is encoded with the hooks still on, but its values are already in final form, so they
  // pass unchanged. With the option off again the bare 7 reaches the encoder and raises, although
  // the hook is still registered.
  EXPECT_EQ(lua.Error(R"lua(
    local T = "tarn.test.Everything"
    local bytes = pb.encode(T, {items = {{id = 1}, {id = 2}}, color = "RED"})
    local seen = 0
    check(pb.hook("tarn.dep.Item", function(t) seen = seen + 1; t.hooked = true end) == nil)
    pb.decode(T, bytes)
    check(seen == 0, "hooks are off by default")
    pb.option("enable_hooks")
    local t = pb.decode(T, bytes)
    check(seen == 2 and t.items[1].hooked and t.items[2].hooked, "hooked each decoded item")
    -- a hook returning a value replaces the table
    pb.hook("tarn.dep.Item", function(t) return "item " .. t.id end)
    t = pb.decode(T, bytes)
    check(t.items[1] == "item 1" and t.items[2] == "item 2", tostring(t.items[1]))
    check(type(pb.hook("tarn.dep.Item", nil)) == "function", "returns the previous hook")
    pb.option("disable_hooks")

    -- encode hooks: replace, or keep when they return nil
    pb.option("enable_enchooks")
    pb.encode_hook("tarn.dep.Item", function(v) if type(v) == "number" then return {id = v} end end)
    pb.encode_hook("tarn.dep.Color", function(v) if v == "favourite" then return "GREEN" end end)
    local e = pb.encode(T, {items = {7, {id = 8}}, color = "favourite"})
    check(e == pb.encode(T, {items = {{id = 7}, {id = 8}}, color = "GREEN"}), pb.tohex(e))
    pb.option("disable_enchooks")
    raises(function() pb.encode(T, {items = {7}}) end, "table expected")
  )lua"),
            "");
}

TEST_F(PbOptions, StatesAreIsolatedAndRestorable) {
  // pb.state() without an argument reads the current state, while pb.state(nil) installs a fresh
  // one and returns the old. Enum 1 is the probe for options: the fresh state decodes it as "RED",
  // the restored one as 1 because enum_as_value was set there before the swap. At the end "loaded"
  // still refers to the first state, so dropping "fresh" is what leaves a state without a holder.
  // Two collections are run because Lua can need a second cycle to free a userdata whose finalizer
  // ran in the first.
  EXPECT_EQ(lua.Error(R"lua(
    local loaded = pb.state()
    pb.option("enum_as_value")
    local old = pb.state(nil)
    check(old == loaded, "pb.state(nil) returns the previous state")
    check(pb.type("tarn.dep.Item") == nil, "a fresh state has no types")
    raises(function() pb.encode("tarn.dep.Item", {}) end, "does not exist")
    local data = require("pb.io").read(SET)
    check(pb.load(data))
    check(pb.decode("tarn.test.Everything", pb.encode("tarn.test.Everything", {color = 1})).color == "RED",
          "options are per state")
    local fresh = pb.state(old)
    check(pb.decode("tarn.test.Everything", pb.encode("tarn.test.Everything", {color = 1})).color == 1,
          "restored state keeps its options")
    pb.clear()
    check(pb.type("tarn.dep.Item") == nil)
    pb.state(fresh)
    check(pb.type("tarn.dep.Item") ~= nil, "clearing one state leaves the other")
    check(tostring(fresh):find("pb.State") == 1)
    raises(function() pb.state({}) end, "pb.State expected")
    -- a state nobody holds is collected without trouble
    pb.state(nil)
    fresh = nil
    old = nil
    collectgarbage()
    collectgarbage()
    check(pb.type("tarn.dep.Item") == nil)
  )lua"),
            "");
}

// A hook may not pull the types out from under the decode that called it.
TEST_F(PbOptions, TypesCannotChangeInsideAHook) {
  // The message is encoded as an argument, before decode starts, so the error comes from pb.clear
  // inside the decode hook. Once the hook is removed, both a decode and a pb.clear must work:
  // whatever blocks changes during a decode has to be released when an error unwinds it too, not
  // just on a normal return.
  EXPECT_EQ(lua.Error(R"lua(
    pb.option("enable_hooks")
    pb.hook("tarn.dep.Item", function() pb.clear() end)
    local T = "tarn.test.Everything"
    raises(function() pb.decode(T, pb.encode(T, {items = {{id = 1}}})) end, "cannot change")
    pb.hook("tarn.dep.Item", nil)
    check(pb.decode(T, pb.encode(T, {items = {{id = 1}}})).items[1].id == 1, "a failed decode leaves the state usable")
    pb.clear()
    check(pb.type(T) == nil)
  )lua"),
            "");
}

}  // namespace
