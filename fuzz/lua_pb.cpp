// The "pb" Lua module on bytes from a peer. The first byte picks the decode
// options; the rest is decoded as a message of a schema that has every field
// kind (built here with pb.buffer, so no tool is needed at fuzz time). A
// decode either raises a Lua error or gives a table that encodes, and whose
// encoding (in field order) decodes and encodes to the same bytes. With the
// first byte's top bit set, the rest is loaded as a descriptor set instead,
// and every type it declares is decoded from and encoded to.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <lua.hpp>

#include "luaproto/PbLua.h"

namespace {

lua_State* Driver();

const char* kDriver = R"lua(
local pb, buffer = require "pb", require "pb.buffer"

local function field(name, number, label, ftype, type_name, oneof, unpacked)
  local b = buffer.new()
  b:pack("vsvvvvvv", 10, name, 24, number, 32, label, 40, ftype)
  if type_name then b:pack("vs", 50, type_name) end
  if unpacked then b:pack("v(vv)", 66, 16, 0) end
  if oneof then b:pack("vv", 72, oneof) end
  return b:result()
end
local OPT, REP = 1, 3
local entry = buffer.new():pack("vsvsvsv(vv)", 10, "MEntry", 18, field("key", 1, OPT, 9), 18, field("value", 2, OPT, 5),
  58, 56, 1):result()
local mentry = buffer.new():pack("vsvsvsv(vv)", 10, "MmEntry", 18, field("key", 1, OPT, 3),
  18, field("value", 2, OPT, 11, ".fz.M"), 58, 56, 1):result()
local m = buffer.new():pack("vs", 10, "M")
for _, f in ipairs{
  field("a", 1, OPT, 5), field("s", 2, OPT, 9), field("p", 3, REP, 18), field("child", 4, OPT, 11, ".fz.M"),
  field("m", 5, REP, 11, ".fz.M.MEntry"), field("e", 6, OPT, 14, ".fz.E"), field("d", 7, OPT, 1),
  field("f", 8, OPT, 7), field("items", 9, REP, 11, ".fz.M"), field("b", 10, OPT, 12, nil, 0),
  field("u", 11, OPT, 4, nil, 0), field("fl", 12, REP, 2, nil, nil, true),
  field("mm", 13, REP, 11, ".fz.M.MmEntry"), field("t", 14, OPT, 8), field("sf", 15, OPT, 16),
  field("g", 16, OPT, 10, ".fz.M"), field("gs", 17, REP, 10, ".fz.M")} do
  m:pack("vs", 18, f)
end
m:pack("vsvsv(vs)", 26, entry, 26, mentry, 66, 10, "o")
local enum = buffer.new():pack("vsv(vsvv)v(vsvv)v(vsvv)", 10, "E", 18, 10, "Z", 16, 0, 18, 10, "A", 16, 1,
  18, 10, "B", 16, -2):result()
local file = buffer.new():pack("vsvsvsvsvs", 10, "fz.proto", 18, "fz", 34, m:result(), 42, enum, 98, "proto3")
SCHEMA = buffer.new():pack("vs", 10, file:result()):result()
assert(pb.load(SCHEMA))
local main = pb.state()

local options = {
  {"enum_as_name", "enum_as_value"},
  {"int64_as_number", "int64_as_string", "int64_as_hexstring"},
  {"auto_default_values", "no_default_values", "use_default_values", "use_default_metatable"},
  {"no_decode_default_array", "decode_default_array"},
  {"no_decode_default_message", "decode_default_message"},
}

function run(mode, bytes)
  if mode >= 128 then
    pb.state(nil)
    local ok = pb.load(bytes)
    if ok then
      for name, _, kind in pb.types() do
        if kind ~= "enum" then
          pcall(pb.decode, name, bytes)
          pcall(pb.encode, name, {})
        end
        for fname in pb.fields(name) do pcall(pb.field, name, fname) end
      end
    end
    pb.state(main)
    -- The loaded state's C++ side is freed now: the leak check cannot see
    -- pointers held in LuaJIT's own heap.
    collectgarbage()
    return true
  end
  local pick = mode
  for _, group in ipairs(options) do
    pb.option(group[pick % #group + 1])
    pick = math.floor(pick / #group)
  end
  local ok, t = pcall(pb.decode, ".fz.M", bytes)
  if not ok then return true end
  -- what a decode adds by option (defaults, empty lists, default
  -- sub-messages) is encoded once; the re-decode adds nothing more
  for _, o in ipairs{"no_default_values", "no_decode_default_message", "no_decode_default_array", "encode_order"} do
    pb.option(o)
  end
  local ok1, once = pcall(pb.encode, ".fz.M", t)
  if not ok1 then return false, "a decoded table does not encode: " .. tostring(once) end
  local again = pb.encode(".fz.M", pb.decode(".fz.M", once))
  if again ~= once then return false, "encode is not stable" end
  return true
end
)lua";

lua_State* Driver() {
  static lua_State* L = [] {
    lua_State* l = luaL_newstate();
    luaL_openlibs(l);
    lua_getglobal(l, "package");
    lua_getfield(l, -1, "preload");
    lua_pushcfunction(l, luaopen_pb);
    lua_setfield(l, -2, "pb");
    lua_pushcfunction(l, luaopen_pb_buffer);
    lua_setfield(l, -2, "pb.buffer");
    lua_settop(l, 0);
    if (luaL_dostring(l, kDriver)) __builtin_trap();
    // Closed at exit: what the state owns lives in LuaJIT's own heap,
    // where the leak check cannot see the pointers that keep it.
    std::atexit([] { lua_close(Driver()); });
    return l;
  }();
  return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  lua_State* L = Driver();
  lua_getglobal(L, "run");
  lua_pushnumber(L, data[0]);
  lua_pushlstring(L, reinterpret_cast<const char*>(data) + 1, size - 1);
  if (lua_pcall(L, 2, 2, 0) != 0 || !lua_toboolean(L, -2)) {
    std::fprintf(stderr, "lua_pb: %s\n", lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    __builtin_trap();
  }
  lua_settop(L, 0);
  return 0;
}
