// Loading descriptor sets and what pb reports about the types in them.
#include "PbTestSupport.h"

namespace {

// Runs Lua scripts against the pb module: descriptor sets go in through pb.load, and the registry
// is then queried through pb.type, pb.field, pb.fields and pb.enum. A script raises an error when
// a check fails, lua.Error hands back its text, and an empty text means that the script ran to its
// end. Tests that query the fixture types call LoadFixtures first, because the scripts name types
// such as tarn.test.Everything without loading them. Within one script the calls build on each
// other, since pb.clear and pb.load change the registry that later checks read.
class PbLoad : public luaproto_test::PbFixture {};

TEST_F(PbLoad, RequireGivesTheModuleAndItsSubmodules) {
  EXPECT_EQ(lua.Error("local pb = require 'pb'\n"
                      "check(type(pb.encode) == 'function' and type(pb.decode) == 'function')\n"
                      "for _, name in ipairs{'pb.slice', 'pb.buffer', 'pb.conv', 'pb.io'} do\n"
                      "  check(type(require(name)) == 'table', name)\n"
                      "end\n"
                      "check(require('pb.slice').new ~= nil and require('pb.buffer').new ~= nil)\n"),
                  "");
  // Looks for one phrase, so other text in missing() does not fail the test; the full text is
  // printed when the phrase does turn up.
  EXPECT_EQ(lua.missing().find("Lua library pb"), std::string::npos) << lua.missing();
}

TEST_F(PbLoad, TypesFieldsAndEnumsAreReportedAsDeclared) {
  LoadFixtures();
  // Positions in the result lists matter here, which is why select picks single values. Protobuf
  // descriptors model a proto3 optional as a oneof with one member, so "maybe" must give five
  // results and not the seven of a real oneof member like "number". The odd lookup keys (1e300,
  // 0/0, 2^40, 1.5) have no exact 32-bit integer form and must give nil, not the entry of some
  // rounded or wrapped number. The pb.fields loop joins names as they come, so it also pins the
  // order to 1, 2, 3.
  EXPECT_EQ(lua.Error(R"lua(
    local name, base, kind = pb.type("tarn.test.Everything")
    check(name == ".tarn.test.Everything" and base == "Everything" and kind == "message", name, base, kind)
    check(select(3, pb.type(".tarn.dep.Color")) == "enum")
    check(select(3, pb.type(".tarn.test.Everything.CountsEntry")) == "map")
    check(pb.type("tarn.test.Nothing") == nil)

    local kinds = {}
    for n, b, k in pb.types() do kinds[n] = k end
    check(kinds[".tarn.dep.Item"] == "message" and kinds[".tarn.legacy.Legacy.Level"] == "enum")

    -- name, number, type, default, label [, oneof name, oneof index]
    local n, num, t, d, label = pb.field("tarn.test.Everything", "packed_ints")
    check(n == "packed_ints" and num == 2 and t == "int32" and d == nil and label == "packed", n, num, t, label)
    check(select(5, pb.field("tarn.test.Everything", "unpacked_ints")) == "repeated")
    check(select(5, pb.field("tarn.test.Everything", "names")) == "repeated")
    check(select(3, pb.field("tarn.test.Everything", "items")) == ".tarn.dep.Item")
    local _, _, _, _, l2, oneof, index = pb.field("tarn.test.Everything", "number")
    check(l2 == "optional" and oneof == "choice" and index == 1, l2, oneof, index)
    check(select("#", pb.field("tarn.test.Everything", "maybe")) == 5, "a proto3 optional is no oneof")
    check(pb.field("tarn.test.Everything", "nope") == nil)
    check(pb.field("tarn.test.Everything", 10) == "number")
    check(pb.field("tarn.test.Everything", 1e300) == nil and pb.field("tarn.test.Everything", 0/0) == nil)
    check(pb.enum("tarn.dep.Color", 2^40) == nil and pb.enum("tarn.dep.Color", 1.5) == nil)

    -- proto2 declared defaults, packed only when asked
    check(select(4, pb.field("tarn.legacy.Legacy", "title")) == "untitled")
    check(select(4, pb.field("tarn.legacy.Legacy", "ratio")) == 1.5)
    check(select(4, pb.field("tarn.legacy.Legacy", "on")) == true)
    check(select(4, pb.field("tarn.legacy.Legacy", "level")) == "HIGH")
    check(select(4, pb.field("tarn.legacy.Legacy", "blob")) == "a\1b")
    check(select(5, pb.field("tarn.legacy.Legacy", "plain")) == "repeated")
    check(select(5, pb.field("tarn.legacy.Legacy", "packed")) == "packed")
    check(pb.field("tarn.legacy.Legacy", "ext_value") == "ext_value", "extension field")

    local numbers = {}
    for name, number in pb.fields("tarn.dep.Item") do numbers[#numbers + 1] = name .. "=" .. number end
    check(table.concat(numbers, ",") == "id=1,name=2,count=3", table.concat(numbers, ","))

    check(pb.enum("tarn.dep.Color", "BLUE") == -3)
    check(pb.enum("tarn.dep.Color", 2) == "GREEN")
    check(pb.enum("tarn.dep.Color", 99) == nil and pb.enum("tarn.dep.Color", "PINK") == nil)
    check(pb.typefmt("sint64") == "J" and pb.typefmt("fixed32") == "x" and pb.typefmt("double") == "F")
    check(pb.typefmt("tarn.dep.Color") == "v" and pb.typefmt("bogus") == nil)
  )lua"),
            "");
}

TEST_F(PbLoad, BadSetsFailByReturnValueAndRegisterNothing) {
  LoadFixtures();
  // The types are cleared first, so that a type found after a failed load could only come from
  // that load. "\10\200\1" is field 1 with length 72 + 128 = 200 and no bytes after it, and the
  // third case is an eleven-byte varint where ten is the limit. A reported offset must lie within
  // the input. Clearing Item alone leaves Everything registered with a field whose type is gone,
  // so encoding that field raises until the set is loaded again. The four bytes at the end are the
  // tag and length of items, then 8 1 for id.
  EXPECT_EQ(lua.Error(R"lua(
    local data = require("pb.io").read(SET)
    pb.clear()
    check(pb.type("tarn.dep.Item") == nil, "clear removes every type")
    local cases = {
      {"\10\200\1", "length past the end"},
      {"\10\5\34\3\10\1", "message descriptor cut inside"},
      {"\255\255\255\255\255\255\255\255\255\255\1", "varint longer than ten bytes"},
      {data:sub(1, #data - 7), "a whole set cut short"},
    }
    for _, c in ipairs(cases) do
      local ok, offset = pb.load(c[1])
      check(ok == false and type(offset) == "number" and offset <= #c[1], c[2], tostring(ok), tostring(offset))
    end
    check(pb.type("tarn.dep.Item") == nil, "a failed load registers nothing")
    check(pb.load(data))
    check(pb.type("tarn.dep.Item") ~= nil)
    pb.clear("tarn.dep.Item")
    check(pb.type("tarn.dep.Item") == nil and pb.type("tarn.dep.Color") ~= nil, "clear one type")
    raises(function() pb.encode("tarn.test.Everything", {items = {{id = 1}}}) end, "does not exist")
    check(pb.load(data))
    check(#pb.encode("tarn.test.Everything", {items = {{id = 1}}}) == 4, "loading again restores the type")
    check(pb.load("") == true, "an empty set is a set")
  )lua"),
            "");
}

// The descriptor schema itself (proto2: declared defaults, nested enums,
// packed lists, extension ranges), as Python's protobuf carries it: the
// fixtures' set decodes as a FileDescriptorSet and encodes back to
// protoc's very bytes.
TEST_F(PbLoad, DescriptorSetsRoundTripThroughTheDescriptorSchema) {
  LoadFixtures();
  std::string out;
  const std::string meta = dir_ + "/descriptor.pb";
  // serialized_pb holds a single file descriptor while pb.load takes a set, so Python wraps it in
  // a FileDescriptorSet of one file before writing it. This is an ASSERT because the script below
  // cannot run without the file.
  ASSERT_EQ(luaproto_test::RunCommand(
                "/usr/bin/python3 -c \"import sys; from google.protobuf import descriptor_pb2 as d; "
                "s = d.FileDescriptorSet(); s.file.add().MergeFromString(d.DESCRIPTOR.serialized_pb); "
                "open(sys.argv[1], 'wb').write(s.SerializeToString())\" " +
                    meta,
                out),
            0)
      << out;
  lua.SetString("META", meta);
  // The local io hides Lua's own io library for this chunk. encode_order is needed for the byte
  // comparison, because protoc writes fields in ascending number while a plain encode follows the
  // order of the Lua table. The set under test is loaded as data here, decoded with the schema
  // just read from META.
  EXPECT_EQ(lua.Error(R"lua(
    local io = require("pb.io")
    check(pb.load(io.read(META)))
    local set = io.read(SET)
    pb.option("encode_order")
    local t = pb.decode("google.protobuf.FileDescriptorSet", set)
    check(#t.file == 3 and t.file[1].name == "pb_dep.proto", #t.file, tostring(t.file[1].name))
    check(t.file[3].message_type[1].field[3].label == "LABEL_OPTIONAL")
    local again = pb.encode("google.protobuf.FileDescriptorSet", t)
    check(again == set, #again, #set)
  )lua"),
            "");
}

}  // namespace
