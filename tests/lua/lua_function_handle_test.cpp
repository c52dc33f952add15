// Handles from GetLuaFunction over a real LuaJIT state: each handle stands for
// the function the name had when it was fetched, works until released, and
// the manager's reuse of their references neither mixes functions up nor
// keeps replaced ones alive past LuaGC.
#include <string>
#include <vector>

#include <lua.hpp>

#include "EngineTest.h"
#include "core/InstanceManager.h"
#include "lua/LuaManager.h"
#include "luabind/LuaException.h"
#include "luabind/LuaState.h"

using namespace TarnCore;

namespace {
class LuaFunctionHandleTest : public tarn_test::EngineTest {
 protected:
  LuaFunctionHandleTest() : lua(InstanceManager::Lua()) {}
  void Run(const std::string& code) { lua->lua()->DoString(code, "t.lua"); }
  double Number(const char* global) {
    lua_State* L = lua->lua()->L();
    lua_getglobal(L, global);
    double n = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return n;
  }
  LuaManager* lua;
};
}  // namespace

TEST_F(LuaFunctionHandleTest, AReleasedHandleNoLongerCallsWhileOthersOfTheSameFunctionDo) {
  Run("n = 0 function bump() n = n + 1 return n end");
  auto a = lua->GetLuaFunction("bump");
  auto b = lua->GetLuaFunction("bump");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Call()[0], Variant(1.0));
  a->Dispose();
  EXPECT_FALSE(a->IsAlive());
  EXPECT_THROW(a->Call(), std::logic_error);
  EXPECT_THROW(a->Call0(), std::logic_error);
  EXPECT_EQ(a->ref(), nullptr);
  EXPECT_TRUE(b->IsAlive());
  EXPECT_EQ(b->Call()[0], Variant(2.0));
  b.reset();
  a.reset();
  // Fetched again after every handle went: a working handle again.
  for (int i = 0; i < 3; ++i) {
    auto c = lua->GetLuaFunction("bump");
    ASSERT_TRUE(c);
    c->Call0();
    c->Dispose();
  }
  EXPECT_EQ(Number("n"), 5.0);
  EXPECT_EQ(lua_gettop(lua->lua()->L()), 0);
}

TEST_F(LuaFunctionHandleTest, AHandleKeepsTheFunctionItWasFetchedForWhenTheGlobalIsReplaced) {
  Run("function which() return 'old' end");
  auto before = lua->GetLuaFunction("which");
  ASSERT_TRUE(before);
  before->Call();
  Run("function which() return 'new' end");
  auto after = lua->GetLuaFunction("which");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->Call()[0], Variant("new"));
  EXPECT_EQ(before->Call()[0], Variant("old"));
  // The shared reference of a handle is the same function.
  auto ref = before->ref();
  ASSERT_TRUE(ref);
  lua_State* L = lua->lua()->L();
  ASSERT_TRUE(ref->Push());
  lua_call(L, 0, 1);
  EXPECT_STREQ(lua_tostring(L, -1), "old");
  lua_pop(L, 1);
}

TEST_F(LuaFunctionHandleTest, ManyFunctionsHeldAtOnceEachCallTheirOwn) {
  // More live handles than the manager keeps references for.
  std::string code;
  for (int i = 0; i < 100; ++i) code += "function f" + std::to_string(i) + "(x) return x + " + std::to_string(i) + " end\n";
  Run(code);
  std::vector<std::shared_ptr<LuaFunction>> handles;
  for (int i = 0; i < 100; ++i) handles.push_back(lua->GetLuaFunction("f" + std::to_string(i)));
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(handles[i]) << i;
    EXPECT_EQ(handles[i]->Call({Variant(1000)})[0], Variant(1000.0 + i)) << i;
  }
  handles.clear();
  for (int i = 0; i < 100; i += 7) EXPECT_EQ(lua->GetLuaFunction("f" + std::to_string(i))->Call({Variant(1)})[0], Variant(1.0 + i));
}

TEST_F(LuaFunctionHandleTest, LuaGCLetsGoOfReplacedFunctionsOnceTheirHandlesAreReleased) {
  Run("seen = setmetatable({}, {__mode = 'k'})\n"
      "function tick() end\n"
      "seen[tick] = true\n"
      "function count() local k = 0 for _ in pairs(seen) do k = k + 1 end return k end");
  auto fn = lua->GetLuaFunction("tick");
  ASSERT_TRUE(fn);
  fn->Call0();
  fn->Dispose();
  Run("function tick() end");  // replaced: only a kept reference could hold the old one
  lua->LuaGC();
  EXPECT_EQ(lua->CallFunction("count").value()[0], Variant(0.0));
}

TEST_F(LuaFunctionHandleTest, AnErrorInAFetchedFunctionComesBackWithTracebackAndTheStackRestored) {
  Run("function boom(x)\n  error('boom ' .. x)\nend");
  lua_State* L = lua->lua()->L();
  auto fn = lua->GetLuaFunction("boom");
  ASSERT_TRUE(fn);
  for (int i = 0; i < 2; ++i) {  // the handle stays usable after an error
    try {
      fn->Call({Variant(i)});
      FAIL() << "no exception";
    } catch (const luabind::LuaException& e) {
      EXPECT_NE(e.message().find("t.lua:2: boom " + std::to_string(i)), std::string::npos) << e.message();
      EXPECT_NE(e.traceback().find("stack traceback:"), std::string::npos);
      EXPECT_NE(e.traceback().find("t.lua:2"), std::string::npos) << e.traceback();
    }
    EXPECT_EQ(lua_gettop(L), 0);
  }
  EXPECT_THROW(fn->Call0(), luabind::LuaException);
  EXPECT_EQ(lua_gettop(L), 0);
}

// The call without a handle: arguments arrive, a missing global is a
// warning, an error comes back with its traceback, and the stack is as it was.
TEST_F(LuaFunctionHandleTest, CallIfPresentCallsWhatIsThereAndLeavesTheStackAsItWas) {
  Run("total = 0\nfunction add(a, b) total = total + a + b return 1, 2 end\n"
      "function boom()\n  error('boom')\nend");
  lua_State* L = lua->lua()->L();
  lua->CallIfPresent("add", {Variant(2), Variant(3)});
  lua->CallIfPresent("add", {Variant(4), Variant(0)});
  EXPECT_EQ(Number("total"), 9);
  EXPECT_EQ(lua_gettop(L), 0);
  lua->CallIfPresent("missing");
  EXPECT_TRUE(log_.Contains("Lua function missing not exists"));
  EXPECT_EQ(lua_gettop(L), 0);
  try {
    lua->CallIfPresent("boom");
    FAIL() << "no exception";
  } catch (const luabind::LuaException& e) {
    EXPECT_NE(e.message().find("t.lua:4: boom"), std::string::npos) << e.message();
    EXPECT_NE(e.traceback().find("t.lua:4"), std::string::npos) << e.traceback();
  }
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaFunctionHandleTest, AHandleHeldPastCloseReadsAsReleased) {
  Run("function f() return 1 end");
  auto fn = lua->GetLuaFunction("f");
  ASSERT_TRUE(fn);
  lua->Close();
  EXPECT_FALSE(fn->IsAlive());
  EXPECT_THROW(fn->Call(), std::logic_error);
  EXPECT_EQ(fn->ref(), nullptr);
  fn->Dispose();
}
