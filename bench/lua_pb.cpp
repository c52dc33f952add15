// "pb" encoding and decoding a representative game message from Lua (a
// player with 20 fields, one of them a list of 50 items), beside cjson
// doing the same to the same table in the same run. Each iteration is a Lua
// loop of kLoops calls, so the per-call time is the iteration time / kLoops;
// the counter "bytes" is the size of one encoded message on each side.
#include <benchmark/benchmark.h>

#include "BenchPairs.h"

#include <cstdlib>

#include <lua.hpp>

#include "luabind/Libraries.h"

namespace {

// It reaches Lua as the argument n and scales the item count in Loop, so both must use this one
// constant. One global lookup and one protected call are spread over 100 messages.
constexpr int kLoops = 100;

// The schema is built with pb.buffer (a FileDescriptorSet by hand), so the
// benchmark needs no compiler at run time.
const char* kSetup = R"lua(
local pb, buffer, cjson = require "pb", require "pb.buffer", require "cjson"
local function field(name, number, ftype, type_name, repeated)
  local b = buffer.new():pack("vsvvvvvv", 10, name, 24, number, 32, repeated and 3 or 1, 40, ftype)
  if type_name then b:pack("vs", 50, type_name) end
  return b:result()
end
local INT32, INT64, STRING, BOOL, FLOAT, MESSAGE = 5, 3, 9, 8, 2, 11
local function message(name, fields)
  local b = buffer.new():pack("vs", 10, name)
  for _, f in ipairs(fields) do b:pack("vs", 18, f) end
  return b:result()
end
local item = message("Item", {field("id", 1, INT32), field("count", 2, INT32), field("kind", 3, INT32),
  field("name", 4, STRING), field("bound", 5, BOOL)})
local player = message("Player", {
  field("id", 1, INT64), field("name", 2, STRING), field("level", 3, INT32), field("exp", 4, INT64),
  field("gold", 5, INT64), field("diamond", 6, INT32), field("vip", 7, INT32), field("hp", 8, INT32),
  field("mp", 9, INT32), field("attack", 10, INT32), field("defense", 11, INT32), field("speed", 12, FLOAT),
  field("guild", 13, STRING), field("title", 14, STRING), field("online", 15, BOOL),
  field("last_login", 16, INT64), field("avatar", 17, STRING), field("power", 18, INT64),
  field("rank", 19, INT32), field("items", 20, MESSAGE, ".game.Item", true)})
local file = buffer.new():pack("vsvsvsvsvs", 10, "game.proto", 18, "game", 34, item, 34, player, 98, "proto3")
assert(pb.load(buffer.new():pack("vs", 10, file:result()):result()))

PLAYER = {id = 1234567890123, name = "Aurelia the Bold", level = 87, exp = 98765432, gold = 5000000123,
  diamond = 4200, vip = 9, hp = 18250, mp = 9300, attack = 2750, defense = 1980, speed = 1.25,
  guild = "Knights of the Lake", title = "Dragon Slayer", online = true, last_login = 1767312000,
  avatar = "avatar_knight_03", power = 3456789, rank = 12, items = {}}
for i = 1, 50 do
  PLAYER.items[i] = {id = 10000 + i, count = i * 3, kind = i % 7 + 1, name = "item_" .. i, bound = i % 2 == 0}
end
PB_BYTES = pb.encode("game.Player", PLAYER)
JSON_BYTES = cjson.encode(PLAYER)
assert(#pb.decode("game.Player", PB_BYTES).items == 50 and #cjson.decode(JSON_BYTES).items == 50)

local encode, decode, jencode, jdecode = pb.encode, pb.decode, cjson.encode, cjson.decode
function pb_encode(n) local s for _ = 1, n do s = encode("game.Player", PLAYER) end return s end
function pb_decode(n) local t for _ = 1, n do t = decode("game.Player", PB_BYTES) end return t end
function json_encode(n) local s for _ = 1, n do s = jencode(PLAYER) end return s end
function json_decode(n) local t for _ = 1, n do t = jdecode(JSON_BYTES) end return t end
)lua";

// The state is opened by the member initialiser, so it exists before the constructor body runs.
// The script leaves its message, both encodings and four loop functions in it as globals, which
// Loop and Bytes find by name.
struct Fixture {
  lua_State* L = luaL_newstate();
  Fixture() {
    // Both groups of libraries must be open before the script, which calls require, ipairs and
    // assert as soon as it runs.
    luaL_openlibs(L);
    luabind::OpenNativeLibraries(L, nullptr);
    // Non-zero for a compile error as well as a run-time one, including the script's own asserts
    // that both decoders give back 50 items. The message is then on top of the stack.
    if (luaL_dostring(L, kSetup)) {
      std::fprintf(stderr, "lua_pb setup: %s\n", lua_tostring(L, -1));
      std::abort();
    }
  }
  // Expects the name of a string global. The length counts bytes, embedded zeros included, and the
  // stack is left as it was found.
  size_t Bytes(const char* global) {
    lua_getglobal(L, global);
    size_t n = lua_objlen(L, -1);
    lua_pop(L, 1);
    return n;
  }
};

Fixture& TheFixture() {
  // Built by the first benchmark that asks and then shared, since the library may call a benchmark
  // function several times while choosing its iteration count. It is never deleted, so the Lua
  // state lasts until the process exits.
  static Fixture* fixture = new Fixture();
  return *fixture;
}

void Loop(benchmark::State& state, const char* function, const char* bytes) {
  // Fetched ahead of the timed loop, so a first call's setup stays out of the measurement.
  Fixture& f = TheFixture();
  for (auto _ : state) {
    // lua_pcall consumes the function and its argument, so both are pushed again for each
    // iteration.
    lua_getglobal(f.L, function);
    lua_pushnumber(f.L, kLoops);
    if (lua_pcall(f.L, 1, 1, 0)) {
      state.SkipWithError(lua_tostring(f.L, -1));
      break;
    }
    // Drops the last message or table the Lua loop returned. Without this the shared stack would
    // grow by one value per iteration.
    lua_pop(f.L, 1);
  }
  // Counts messages, not iterations: 50 iterations give 5,000 items.
  state.SetItemsProcessed(state.iterations() * kLoops);
  state.counters["bytes"] = static_cast<double>(f.Bytes(bytes));
}

// The size shown is that of the string encoded once during setup; for the decoders that same
// string is the input.
void BM_PbEncode(benchmark::State& state) { Loop(state, "pb_encode", "PB_BYTES"); }
void BM_CjsonEncode(benchmark::State& state) { Loop(state, "json_encode", "JSON_BYTES"); }
void BM_PbDecode(benchmark::State& state) { Loop(state, "pb_decode", "PB_BYTES"); }
void BM_CjsonDecode(benchmark::State& state) { Loop(state, "json_decode", "JSON_BYTES"); }

}  // namespace

// The time printed covers 100 messages, so 250 us means 2.5 us for each.
BENCHMARK(BM_PbEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CjsonEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PbDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CjsonDecode)->Unit(benchmark::kMicrosecond);

// The names must equal the registered ones, so renaming a benchmark function means changing its
// string here too. The unit is not part of the name.
TARN_BENCH_AT_MOST("BM_PbEncode", "BM_CjsonEncode", 1.0);
TARN_BENCH_AT_MOST("BM_PbDecode", "BM_CjsonDecode", 1.0);

BENCHMARK_MAIN();
