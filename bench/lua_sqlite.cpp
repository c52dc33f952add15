// SQLiteStaticReader reading every column of 100,000 rows, from C++ and
// from a Lua loop, beside a raw sqlite3_step loop reading the same columns
// (the baseline) in the same run. Rows per second give the comparison.
#include <benchmark/benchmark.h>

#include "BenchPairs.h"

#include <filesystem>

#include <lua.hpp>

#include "core/InstanceManager.h"
#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "lua/LuaManager.h"
#include "lua/SQLiteStaticReader.h"
#include "luabind/LuaState.h"
#include "resources/FileUtils.h"

// After lua/SQLite.h, whose class constants share the names of its macros.
#include <sqlite3.h>

namespace {

// The raw query spells this count out as 100000 and the Lua script spells its last index as 99999,
// so a change here must be made in both strings too.
constexpr int kRows = 100000;

// One engine and database for the whole run.
struct Fixture {
  // Declared before the path so that it is already built when the constructor body asks it for the
  // device directory.
  engine::Engine engine;
  std::filesystem::path db;
  Fixture() {
    engine::EngineLog::SetEnabled(false);
    auto dir = engine.deviceDir() / "files";
    std::filesystem::create_directories(dir);
    db = dir / "bench.db";
    sqlite3* h = nullptr;
    sqlite3_open(db.c_str(), &h);
    // The trailing "begin" puts all 100,000 inserts in one transaction, ended by the "commit"
    // below; without it each insert would commit on its own and setup would be far slower.
    sqlite3_exec(h, "create table t (id integer, name text, price real, big integer); begin;", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(h, "insert into t values (?, ?, ?, ?)", -1, &ins, nullptr);
    for (int i = 1; i <= kRows; ++i) {
      std::string name = "item" + std::to_string(i);
      sqlite3_bind_int(ins, 1, i);
      // SQLITE_TRANSIENT makes SQLite copy the text, since name is destroyed at the end of each
      // turn.
      sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(ins, 3, i * 0.5);
      // The shift puts every value beyond 32 bits (row 1 stores 8589934592), so this column has to
      // be read through the 64-bit calls.
      sqlite3_bind_int64(ins, 4, static_cast<sqlite3_int64>(i) << 33);
      sqlite3_step(ins);
      // A stepped statement must be reset before new values can be bound to it.
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(h, "commit;", nullptr, nullptr, nullptr);
    sqlite3_close(h);
    // Lets the two reader benchmarks open the database by its bare name, while the raw one uses
    // the full path.
    TarnCore::FileUtils::Instance().AddSearchPath(dir.string(), false);
  }
  static Fixture& Get() {
    // Built on the first call, which each benchmark makes before its timed loop, so filling the
    // table is not measured.
    static Fixture f;
    return f;
  }
};

void BM_Rows_Raw(benchmark::State& state) {
  auto& f = Fixture::Get();
  sqlite3* h = nullptr;
  sqlite3_open_v2(f.db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
  int64_t sum = 0;
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    // Prepared inside the timed loop, as the reader's PreReadAtIndex is. The rowid comes first, so
    // id, name, price and big are columns 1 to 4.
    sqlite3_prepare_v2(h, "select rowid, * from \"t\" where rowid >= 1 and rowid <= 100000;", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      sum += sqlite3_column_int(st, 0) + sqlite3_column_int(st, 1);
      const unsigned char* text = sqlite3_column_text(st, 2);
      // Copied into a string because the reader benchmark also ends up with one per row.
      std::string name(reinterpret_cast<const char*>(text), sqlite3_column_bytes(st, 2));
      sum += static_cast<int64_t>(sqlite3_column_double(st, 3)) + sqlite3_column_int64(st, 4) + name.size();
    }
    sqlite3_finalize(st);
  }
  benchmark::DoNotOptimize(sum);
  sqlite3_close(h);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Rows_Raw)->Unit(benchmark::kMillisecond);

void BM_Rows_Reader(benchmark::State& state) {
  Fixture::Get();
  auto reader = TarnCore::SQLiteStaticReader::Create("bench.db");
  int64_t sum = 0;
  for (auto _ : state) {
    reader->PreReadAtIndex("t", 0, kRows - 1);
    while (reader->ReadNextRow()) {
      sum += reader->GetRow() + reader->NextIntColumn();
      std::string name = reader->NextTextColumn();
      sum += static_cast<int64_t>(reader->NextDoubleColumn()) + reader->NextLongColumn() + name.size();
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Rows_Reader)->Unit(benchmark::kMillisecond);

void BM_Rows_Lua(benchmark::State& state) {
  Fixture::Get();
  auto* lua = InstanceManager::Lua();
  // Run once, before timing; ReadAll keeps the reader as an upvalue, so each pass reuses it.
  lua->lua()->DoString(R"(
    local reader = TarnCore.SQLiteStaticReader.Create("bench.db")
    function ReadAll()
      local sum = 0
      reader:PreReadAtIndex("t", 0, 99999)
      while reader:ReadNextRow() do
        sum = sum + reader:GetRow() + reader:NextIntColumn()
        local name = reader:NextTextColumn()
        sum = sum + reader:NextDoubleColumn() + reader:NextLongColumn() + #name
      end
      return sum
    end
  )", "bench");
  lua_State* L = lua->lua()->L();
  for (auto _ : state) {
    lua_getglobal(L, "ReadAll");
    lua_call(L, 0, 1);
    // Drops the returned sum, leaving the Lua stack level between passes.
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Rows_Lua)->Unit(benchmark::kMillisecond);

}  // namespace

// The pairs `make bench` judges this program by (bench/BenchPairs.h).
TARN_BENCH_AT_LEAST("BM_Rows_Reader", "BM_Rows_Raw", 0.9);
// Passes no limit, unlike the 0.9 given for the C++ reader.
TARN_BENCH_RATIO("BM_Rows_Lua", "BM_Rows_Raw");

BENCHMARK_MAIN();
