// "sproto.core" encode plus pack of a representative game message (a player
// of 20 fields with a list of 50 items), from Lua, beside lua-cjson encoding
// the same table in the same run; and the way back (unpack plus decode
// beside cjson's decode); and, as a report with no target, encode plus pack
// beside "pb" encoding the same player (a descriptor of the same fields, in
// tag order). Each iteration runs kCalls calls in a Lua loop, so the
// per-message time is the iteration time / kCalls. The encoded sizes of
// all three are reported as counters.
#include <benchmark/benchmark.h>

#include "BenchPairs.h"

#include <string>

#include <lua.hpp>

#include "SprotoSchemaBuilder.h"
#include "luabind/Libraries.h"

namespace {

using namespace luaproto_test;

// Pasted into the Lua source as N and used again for the item count, so the two cannot drift
// apart.
constexpr int kCalls = 100;

// Field names must match the keys of the player table in the script. Tags run from 0 to 20, and
// the script's "pb" list has to keep the same order because it numbers fields by position:
// lastLogin has tag 17 here and is field 18 there.
std::string PlayerSchema() {
  std::vector<FieldSpec> player = {
      {"id", 0, kInteger},       {"name", 1, kString},     {"level", 2, kInteger},    {"exp", 3, kInteger},
      {"gold", 4, kInteger},     {"diamond", 5, kInteger}, {"vip", 6, kInteger},      {"online", 7, kBoolean},
      {"guild", 8, kString},     {"title", 9, kString},    {"avatar", 10, kString},   {"power", 11, kInteger},
      {"x", 12, kDouble},        {"y", 13, kDouble},       {"hp", 14, kInteger},      {"mp", 15, kInteger},
      {"banned", 16, kBoolean},  {"lastLogin", 17, kInteger}, {"sign", 18, kString}, {"rank", 19, kInteger},
      {"items", 20, kStruct, 0, true},
  };
  return SchemaBinary({
      {"Item", {{"id", 0, kInteger}, {"name", 1, kString}, {"count", 2, kInteger}, {"level", 3, kInteger}, {"bound", 4, kBoolean}}},
      {"Player", player},
  });
}

const char* kSetup = R"lua(
  local schema = ...
  core = require "sproto.core"
  cjson = require "cjson"
  sp = assert(core.newproto(schema))
  Player = assert(core.querytype(sp, "Player"))
  local items = {}
  for i = 1, 50 do
    items[i] = {id = 1000 + i, name = "item_" .. i, count = i * 3, level = i % 10, bound = i % 2 == 0}
  end
  player = {
    id = 123456789, name = "PlayerOne", level = 87, exp = 99887766, gold = 1234567, diamond = 4321,
    vip = 9, online = true, guild = "Knights of the Lake", title = "Dragon Slayer", avatar = "avatar_07",
    power = 5566778, x = 123.25, y = -48.5, hp = 32000, mp = 17000, banned = false,
    lastLogin = 1767225600, sign = "see you in the arena", rank = 12, items = items,
  }
  sproto_bytes = core.pack(core.encode(Player, player))
  json_bytes = cjson.encode(player)

  -- The same message for "pb": field n of a list is the sproto tag n - 1.
  pb = require "pb"
  local buffer = require "pb.buffer"
  local scalar = {integer = 3, string = 9, boolean = 8, double = 1}
  local function message(name, fields)
    local m = buffer.new():pack("vs", 10, name)
    for number, f in ipairs(fields) do
      local b = buffer.new():pack("vsvvvv", 10, f[1], 24, number, 32, f[3] and 3 or 1)
      if scalar[f[2]] then b:pack("vv", 40, scalar[f[2]]) else b:pack("vvvs", 40, 11, 50, f[2]) end
      m:pack("vs", 18, b:result())
    end
    return m:result()
  end
  local item = message("Item", {{"id", "integer"}, {"name", "string"}, {"count", "integer"}, {"level", "integer"},
    {"bound", "boolean"}})
  local pb_player = message("Player", {
    {"id", "integer"}, {"name", "string"}, {"level", "integer"}, {"exp", "integer"}, {"gold", "integer"},
    {"diamond", "integer"}, {"vip", "integer"}, {"online", "boolean"}, {"guild", "string"}, {"title", "string"},
    {"avatar", "string"}, {"power", "integer"}, {"x", "double"}, {"y", "double"}, {"hp", "integer"},
    {"mp", "integer"}, {"banned", "boolean"}, {"lastLogin", "integer"}, {"sign", "string"}, {"rank", "integer"},
    {"items", ".game.Item", true}})
  local file = buffer.new():pack("vsvsvsvsvs", 10, "game.proto", 18, "game", 34, item, 34, pb_player, 98, "proto3")
  assert(pb.load(buffer.new():pack("vs", 10, file:result()):result()))
  pb_bytes = pb.encode("game.Player", player)
  local back = pb.decode("game.Player", pb_bytes)
  assert(#back.items == 50 and back.guild == player.guild and back.x == player.x)
)lua";

// Gives the caller a new state to close, or null if the script does not compile or raises an
// error. What the benchmarks need later is left in Lua globals, as separately compiled chunks
// cannot see the script's locals.
lua_State* NewState() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luabind::OpenNativeLibraries(L, nullptr);
  const std::string schema = PlayerSchema();
  // Loaded without being run, because the script takes the schema as its argument. The compiled
  // chunk waits on the stack below the string pushed next.
  if (luaL_loadstring(L, kSetup) != 0) return nullptr;
  // The explicit length matters: the schema is binary, and a zero byte would end a plain C string
  // early.
  lua_pushlstring(L, schema.data(), schema.size());
  // The script's asserts surface here: the schema and the Player type must load, and a "pb" round
  // trip must return 50 items with the same guild and x.
  if (lua_pcall(L, 1, 0, 0) != 0) return nullptr;
  return L;
}

// Runs body (a Lua function of no arguments doing kCalls calls) per iteration.
void RunLoop(benchmark::State& state, const char* body) {
  // Each call gets its own state, so garbage from one benchmark does not burden the next. Building
  // it happens before timing starts.
  lua_State* L = NewState();
  if (!L) {
    state.SkipWithError("setup failed");
    return;
  }
  // The chunk reads "local N = 100", then returns a function whose body sees N as an upvalue. The
  // locals at the start of a body are set once per iteration, so global lookups are not paid for
  // each message.
  const std::string code = std::string("local N = ") + std::to_string(kCalls) + "\nreturn function() " + body + " end";
  // The first call compiles the chunk and the second runs it once to obtain the function. If
  // compiling fails, the second is not tried, and either way the error message is on top of the
  // stack.
  if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
    // Reported before the state is closed, because the message text belongs to that state.
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  // Takes the function off the stack and keeps it in the registry, which protects it from
  // collection and lets each iteration fetch it by integer.
  const int fn = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
    // Asks for no results, so a successful iteration leaves the stack as it was and nothing needs
    // popping.
    if (lua_pcall(L, 0, 0, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
  // The three sizes come from strings made during setup, so every benchmark reports all of them
  // whatever its body does. The values are left on the stack, each read at the top, because
  // lua_close releases them just after.
  lua_getglobal(L, "sproto_bytes");
  state.counters["sproto_bytes"] = static_cast<double>(lua_objlen(L, -1));
  lua_getglobal(L, "json_bytes");
  state.counters["json_bytes"] = static_cast<double>(lua_objlen(L, -1));
  lua_getglobal(L, "pb_bytes");
  state.counters["pb_bytes"] = static_cast<double>(lua_objlen(L, -1));
  lua_close(L);
}

void BM_SprotoEncodePack(benchmark::State& state) {
  // The type is passed as the handle the script looked up once, whereas the "pb" body passes a
  // type name on every call.
  RunLoop(state, "local pack, encode, T, p = core.pack, core.encode, Player, player for i = 1, N do pack(encode(T, p)) end");
}

void BM_CjsonEncode(benchmark::State& state) {
  RunLoop(state, "local encode, p = cjson.encode, player for i = 1, N do encode(p) end");
}

void BM_PbEncode(benchmark::State& state) {
  RunLoop(state, "local encode, p = pb.encode, player for i = 1, N do encode('game.Player', p) end");
}

void BM_SprotoUnpackDecode(benchmark::State& state) {
  // As unpack is the last argument, all of its results go on to decode, not just the first.
  RunLoop(state, "local unpack, decode, T, b = core.unpack, core.decode, Player, sproto_bytes for i = 1, N do decode(T, unpack(b)) end");
}

void BM_CjsonDecode(benchmark::State& state) {
  RunLoop(state, "local decode, b = cjson.decode, json_bytes for i = 1, N do decode(b) end");
}

}  // namespace

// No unit is set, so times print in nanoseconds, for 100 messages at a time.
BENCHMARK(BM_SprotoEncodePack);
BENCHMARK(BM_CjsonEncode);
BENCHMARK(BM_PbEncode);
BENCHMARK(BM_SprotoUnpackDecode);
BENCHMARK(BM_CjsonDecode);

// These pairs carry no limit, unlike TARN_BENCH_AT_MOST, which takes one as a third argument. The
// strings must follow any renaming of the functions.
TARN_BENCH_RATIO("BM_SprotoEncodePack", "BM_CjsonEncode");
TARN_BENCH_RATIO("BM_SprotoUnpackDecode", "BM_CjsonDecode");
TARN_BENCH_RATIO("BM_SprotoEncodePack", "BM_PbEncode");

BENCHMARK_MAIN();
