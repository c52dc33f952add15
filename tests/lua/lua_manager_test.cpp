// The Lua manager over a real LuaJIT state: files, calls, handles, errors.
#include <filesystem>
#include <fstream>

#include <lua.hpp>

#include "EngineTest.h"
#include "core/InstanceManager.h"
#include "lua/LuaManager.h"
#include "core/LuaValues.h"
#include "luabind/LuaRef.h"
#include "luabind/LuaState.h"

using namespace TarnCore;

namespace {
// Fixture for the manager alone: scripts are files in a folder of the test device, run by path and
// without the search roots.
class LuaManagerTest : public tarn_test::EngineTest {
 protected:
  LuaManagerTest() {
    lua = InstanceManager::Lua();
    dir = engine_->deviceDir() / "scripts";
    std::filesystem::create_directories(dir);
  }
  // Returns the full path with its extension. The stream is closed within its statement, so DoFile
  // reads the finished file.
  std::string Write(const std::string& name, const std::string& code) {
    auto path = dir / name;
    std::ofstream(path) << code;
    return path.string();
  }
  LuaManager* lua;
  std::filesystem::path dir;
};
}  // namespace

TEST_F(LuaManagerTest, DoFileRunsAScriptWhoseFunctionsAreThenCallable) {
  auto path = Write("calc.lua", "function add(a, b) return a + b, 'sum' end\nloaded = true");
  lua->DoFile(path.substr(0, path.size() - 4));  // ".lua" is appended
  auto results = lua->CallFunction("add", {Variant(2), Variant(3.5)});
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 2u);
  EXPECT_EQ((*results)[0], Variant(5.5));
  EXPECT_EQ((*results)[1], Variant("sum"));
  EXPECT_FALSE(lua->CallFunction("absent"));
  EXPECT_EQ(lua->GetLuaFunction("loaded"), nullptr);  // not a function
}

TEST_F(LuaManagerTest, AFunctionHandleCallsUntilReleasedOrTheStateCloses) {
  lua->lua()->DoString("n = 0 function bump(by) n = n + by return n end", "t");
  auto fn = lua->GetLuaFunction("bump");
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn->Call({Variant(2)})[0], Variant(2.0));
  // The function adds to a Lua global, so the second call goes on from the first: 2, then 2 + 3 =
  // 5.
  EXPECT_EQ(fn->Call({Variant(3)})[0], Variant(5.0));
  lua->Close();
  EXPECT_EQ(lua->lua(), nullptr);
  EXPECT_FALSE(fn->IsAlive());
  EXPECT_THROW(fn->Call(), std::logic_error);
  // After Close the manager itself can still be used: lookups give null and calls an empty result,
  // while the old handle throws.
  EXPECT_EQ(lua->GetLuaFunction("bump"), nullptr);
  EXPECT_FALSE(lua->CallFunction("bump"));
}

TEST_F(LuaManagerTest, ALuaErrorComesBackWithMessageAndTracebackAndTheStackRestored) {
  auto path = Write("fail.lua", "function inner()\n  error('bad thing')\nend\nfunction outer() inner() end");
  // Here the path keeps its ".lua", and DoFile takes it as well as the shortened one in the first
  // test.
  lua->DoFile(path);
  lua_State* L = lua->lua()->L();
  int top = lua_gettop(L);
  try {
    lua->CallFunction("outer");
    FAIL() << "no exception";
  } catch (const LuaException& e) {
    EXPECT_NE(e.message().find("fail.lua:2: bad thing"), std::string::npos) << e.message();
    EXPECT_NE(e.traceback().find("stack traceback:"), std::string::npos);
    // The frame of inner is gone once the error has left the call, so the traceback must be taken
    // at the point of the error.
    EXPECT_NE(e.traceback().find("inner"), std::string::npos);
  }
  EXPECT_EQ(lua_gettop(L), top);
  // The state stays usable.
  lua->lua()->DoString("ok = 1", "t");
  EXPECT_THROW(lua->DoFile(path + ".missing"), LuaException);
  EXPECT_THROW(lua->lua()->DoString("this is not lua", "broken"), LuaException);
}

TEST_F(LuaManagerTest, TablesComeBackAsReferencesAndSnapshotsKeepTheirShape) {
  lua->lua()->DoString("function make() return {1, 2, name = 'x', inner = {true}} end", "t");
  auto r = lua->CallFunction("make");
  ASSERT_TRUE(r);
  ASSERT_EQ((*r)[0].kind(), Variant::Kind::Lua);
  EXPECT_EQ((*r)[0].AsLua()->LuaType(), LUA_TTABLE);
  (*r)[0].AsLua()->Push();
  // Snapshot copies the table, inner ones included, and leaves the original on the stack, which is
  // why a pop follows.
  auto snap = Snapshot(lua->lua(), -1);
  lua_pop(lua->lua()->L(), 1);
  ASSERT_NE(snap, nullptr);
  EXPECT_EQ(snap->array, (VariantList{Variant(1.0), Variant(2.0)}));
  ASSERT_EQ(snap->hash.size(), 2u);
  for (auto& [k, v] : snap->hash) {
    if (k == Variant("name")) EXPECT_EQ(v, Variant("x"));
    else EXPECT_EQ(v.AsTable().array, (VariantList{Variant(true)}));
  }
  // Passing the reference back hands Lua the same table.
  (*r)[0].AsLua()->Push();
  // This takes the pushed table off the stack, so no pop is needed.
  lua_setglobal(lua->lua()->L(), "kept");
  lua->lua()->DoString("function check(t) return rawequal(t, kept) end", "t");
  // rawequal compares identity, so a copy with equal contents would give false.
  EXPECT_EQ((*lua->CallFunction("check", {(*r)[0]}))[0], Variant(true));
}

TEST_F(LuaManagerTest, GarbageCollectionFreesUnreferencedValues) {
  lua_State* L = lua->lua()->L();
  lua->lua()->DoString("garbage = {} for i = 1, 100000 do garbage[i] = {i} end garbage = nil", "t");
  // The count is in kilobytes, taken after the last reference to the 100000 tables was dropped, so
  // what the full collection frees shows up as a drop.
  int before = lua_gc(L, LUA_GCCOUNT, 0);
  lua->LuaGC();
  EXPECT_LT(lua_gc(L, LUA_GCCOUNT, 0), before);
}
