// The bounded-JSON rule: the parse accepts nesting up to the limit and fails
// one level past it, on a phone-sized thread stack, whatever the input's
// size; Lua tables turned into values and back stop at the same depth.
#include <lua.hpp>

#include <string>

#include "EngineTest.h"
#include "SmallStack.h"
#include "core/Json.h"
#include "core/LuaValues.h"
#include "luabind/LuaState.h"

using namespace TarnCore;

namespace {

// Tests the nesting limit in two places: text parsed by ParseJson and ParseJsonInsitu, and Lua
// tables copied out by Snapshot and pushed back by PushVariant. Nested and PushNested make inputs
// of an exact depth, so a case can sit on the limit or one past it. The depth-heavy parses and
// snapshots run inside RunOnSmallStack, which hands results back through captured locals, and the
// checks on them follow once it has returned. The Lua tests also check the stack height after a
// success and after a failure.
std::string Nested(int depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(JsonTest, NestingUpToTheLimitParsesAndOneLevelMoreFails) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    std::string reason;
  };
  std::string objects;
  // Each pass opens one more object as the value of "a", so the braces alone make up the depth;
  // the scalar 1 in the middle adds no level.
  for (int i = 0; i < kMaxJsonDepth; ++i) objects += "{\"a\":";
  objects += "1" + std::string(kMaxJsonDepth, '}');
  const std::string deep = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  // Arrays and objects share one depth count: an object around arrays already at the limit is one
  // too many. The unclosed megabyte must report its depth, not its missing brackets, so the parse
  // has to stop at the first bracket past the limit. The cut-short text has 9 characters, so
  // offset 9 is its end.
  const Case cases[] = {
      {"arrays at the limit", Nested(kMaxJsonDepth), true, ""},
      {"objects at the limit", objects, true, ""},
      {"one level over", Nested(kMaxJsonDepth + 1), false, deep},
      {"an object one level over", "{\"x\":" + Nested(kMaxJsonDepth) + "}", false, deep},
      {"a megabyte of [", std::string(1 << 20, '['), false, deep},
      {"cut short", "{\"a\":[1,2", false, "Missing a comma or ']' after an array element. at offset 9"},
      {"not JSON", "<html>", false, "Invalid value. at offset 0"},
      {"a scalar at the top", "3", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool inSitu : {false, true}) {
      rapidjson::Document doc;
      std::string error;
      // In-situ parsing rewrites the buffer it is given, so each pass works on its own copy and
      // the table's text stays whole for the other mode.
      std::string text = c.text;
      bool ok = false;
      tarn_test::RunOnSmallStack([&] {
        ok = inSitu ? ParseJsonInsitu(text.data(), doc, &error) : ParseJson(text, doc, &error);
      });
      EXPECT_EQ(ok, c.ok) << error;
      EXPECT_EQ(error, c.reason);
    }
  }
}

TEST(JsonTest, AFailedParseLeavesTheDocumentAsItWas) {
  rapidjson::Document doc;
  ASSERT_TRUE(ParseJson(R"({"kept":true})", doc, nullptr));
  // The error pointer is null in both calls here, so a failing parse must also cope with having
  // nowhere to put its reason.
  EXPECT_FALSE(ParseJson(Nested(kMaxJsonDepth + 1), doc, nullptr));
  ASSERT_TRUE(doc.IsObject());
  EXPECT_TRUE(doc["kept"].GetBool());
}

class LuaTableDepthTest : public tarn_test::EngineTest {
 protected:
  std::shared_ptr<luabind::LuaState> state = std::make_shared<luabind::LuaState>();
  lua_State* L = state->L();
  // A table nested depth levels deep (the outermost counts as one).
  void PushNested(int depth) {
    // nest(1) skips the loop and returns one empty table; nest(3) returns {{{}}}. Each wrap puts
    // the previous table at index 1, which Levels relies on.
    state->DoString("function nest(n) local t = {} for _ = 2, n do t = {t} end return t end", "nest.lua");
    lua_getglobal(L, "nest");
    lua_pushinteger(L, depth);
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0);
  }
  static int Levels(const VariantTable& t) {
    int levels = 1;
    // Follows the first array element down until an empty array, so it suits only the single-chain
    // tables that PushNested makes.
    for (const VariantTable* at = &t; !at->array.empty(); at = &at->array.front().AsTable()) ++levels;
    return levels;
  }
};

TEST_F(LuaTableDepthTest, ATableUpToTheLimitRoundTripsAndADeeperOneIsAnErrorThatLeavesTheStack) {
  PushNested(kMaxJsonDepth);
  std::shared_ptr<const VariantTable> copy;
  tarn_test::RunOnSmallStack([&] { copy = Snapshot(L, -1); });
  ASSERT_TRUE(copy);
  EXPECT_EQ(Levels(*copy), kMaxJsonDepth);
  // Clearing the source table first means the later height of 1 can only be the value PushVariant
  // left.
  lua_settop(L, 0);
  PushVariant(L, Variant(copy));
  ASSERT_TRUE(lua_istable(L, -1));
  EXPECT_EQ(lua_gettop(L), 1);
  lua_settop(L, 0);

  PushNested(kMaxJsonDepth + 1);
  std::string error;
  tarn_test::RunOnSmallStack([&] {
    // The exception is caught within the lambda, so only its message leaves the small stack.
    try {
      Snapshot(L, -1);
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
  });
  EXPECT_EQ(error, "the table nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  EXPECT_EQ(lua_gettop(L), 1);

  // A value made in C++ one level deeper than a snapshot may be is refused
  // on the way into Lua too.
  auto deeper = std::make_shared<VariantTable>();
  // The snapshot from the first half already has kMaxJsonDepth levels, so one table around it is
  // exactly one too many. The stack still holds the table from PushNested, and a height of 1
  // afterwards shows that the refused push left nothing half-built behind.
  deeper->array.emplace_back(copy);
  EXPECT_THROW(PushVariant(L, Variant(std::shared_ptr<const VariantTable>(deeper))), std::runtime_error);
  EXPECT_EQ(lua_gettop(L), 1);
}

}  // namespace
