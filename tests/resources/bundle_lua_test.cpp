// The facade as scripts see it: a real LuaJIT state with the ResourceLoad
// members installed, loading from real .abx archives.
#include <gtest/gtest.h>

#include "ResourceTestSupport.h"
#include "luabind/Binding.h"
#include "luabind/LuaException.h"
#include "luabind/LuaState.h"
#include "resources/AssetBundleManager.h"
#include "resources/ResourceLoad.h"
#include "resources/ResourcesLua.h"

namespace {

using TarnCore::AssetBundleManager;
using TarnCore::ResourceLoad;

const std::string kRoot = "assets/runresource/assetbundle/";

class BundleLuaTest : public tarn_test::BundleTest {
 protected:
  // The members are registered first, and then Install makes them available in the new state. Each
  // test gets its own state, so script globals do not carry over.
  void SetUp() override {
    TarnCore::RegisterResourcesLua();
    WriteBundles({{"res/hero.abx", {{kRoot + "hero/look.mat", R"({"color": [1, 0.5, 0]})"},
                                    {kRoot + "hero/body.tpl", R"({"name": "Hero"})"}}},
                  {"res/text.abx", {{kRoot + "text/stats.json", R"({"hp": 10})"}}}});
    state = std::make_shared<luabind::LuaState>();
    luabind::Install(state->L());
  }
  void Run(const std::string& code) { state->DoString(code, "test.lua"); }
  // The string is copied before the pop, because Lua may collect it once it has left the stack.
  // lua_tostring gives null for nil and for booleans, so scripts wrap booleans in tostring, while
  // numbers arrive as text such as "1".
  std::string Global(const char* name) {
    lua_State* L = state->L();
    lua_getglobal(L, name);
    std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(nil)";
    lua_pop(L, 1);
    return s;
  }
  std::shared_ptr<luabind::LuaState> state;
};

TEST_F(BundleLuaTest, ScriptsLoadCountAndReleaseByName) {
  Run(R"(
    local R = TarnCore.ResourceLoad
    mode = tostring(R.EnableAssetBundle)
    stats = R.LoadJson("text/stats", true).text
    mat = R.LoadMaterial("hero/look")
    again = R.LoadMaterial("Hero/Look")
    same = tostring(mat == again)
    green = tostring(mat.color.g)
    hero = R.LoadTemplate("hero/body").name
    missing = tostring(R.LoadMaterial("hero/none"))
  )");
  EXPECT_EQ(Global("mode"), "true");
  EXPECT_EQ(Global("stats"), R"({"hp": 10})");
  EXPECT_EQ(Global("same"), "true");
  EXPECT_EQ(Global("green"), "0.5");
  EXPECT_EQ(Global("hero"), "Hero");
  EXPECT_EQ(Global("missing"), "nil");
  // The two material loads differ only in case and share one entry with a count of 2. The JSON
  // text and the template instance add no entry, and neither does the failed load.
  EXPECT_EQ(ResourceLoad::ReferenceEntryCount(), 1u);

  // Two loads need two unloads. Only the second one brings the count to zero and removes the
  // entry.
  Run("TarnCore.ResourceLoad.UnloadResource(mat) TarnCore.ResourceLoad.UnloadResource(mat)");
  EXPECT_EQ(ResourceLoad::ReferenceEntryCount(), 0u);
  Frames(8, 0.25f);
  EXPECT_FALSE(Loaded("res/text.abx"));  // the text was read once
  ASSERT_TRUE(Loaded("res/hero.abx"));   // the template's instance still uses it
  ResourceLoad::UnloadAllResource();  // destroys the material with its bundle
  // A destroyed asset handed back is ignored, not an error.
  Run("TarnCore.ResourceLoad.UnloadResource(mat) gone = 'ok'");
  EXPECT_EQ(Global("gone"), "ok");
  Run("TarnCore.ResourceLoad.EnableAssetBundle = false");
  EXPECT_FALSE(ResourceLoad::EnableAssetBundle());
}

// The name "none/a" is not registered, so there is nothing to wait for and the callback runs
// inside the PreloadResource call. That is why after is already 1 while the script is still
// running, and why the failing handler must not end the script.
TEST_F(BundleLuaTest, PreloadCallbacksAreProtectedCallsOfTheScriptsFunction) {
  Run(R"(
    local R = TarnCore.ResourceLoad
    done = 0
    R.PreloadResource({"none/a"}, false, "now", function() done = done + 1 end)
    R.PreloadResource({"none/a"}, false, "bad", function() error("preload handler failed") end)
    R.PreloadResource({"none/a"}, false, "none", nil)
    after = done
    R.PreloadResource({"hero/look", "none/b"}, false, "later", function() done = done + 10 end)
  )");
  EXPECT_EQ(Global("after"), "1");
  EXPECT_TRUE(log_.Contains("preload handler failed"));
  ASSERT_TRUE(PreloadSettled({"res/hero.abx"}));
  // Only "later" had a real bundle to wait for. One frame beyond the 0.1 s poll interval runs its
  // callback, and done goes from 1 to 11.
  Frame(0.11f);
  EXPECT_EQ(Global("done"), "11");
}

}  // namespace
