// The registered Lua-visible API against the promised member lists: every
// class whose C++ class is in this build must be registered, member for
// member and in order, and nothing else may be registered in the
// framework's modules.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "launcher/LuaApi.h"
#include "LuaApiTable.h"
#include "luabind/Binding.h"

namespace {

// The header that brings each class into the build.
struct Built {
  // The full name, module and class joined by a dot, as both the registry lookup and the promised
  // list spell it. InstanceManager and Error stand in no module, so they carry no prefix.
  const char* name;
  // A false row still has its name checked against the promised list; only a true row must also be
  // found in the registry.
  bool present;
};
// The rows down to AppInfo stay in the table with false when their header is absent; the later
// ones drop out, and their names are then not checked at all. One header can stand for several
// classes, as sdk/SDKCenter.h does for three. __has_include looks only at the path, so moving a
// header switches its rows off without a compile error.
const Built kBuilt[] = {
#if __has_include("core/InstanceManager.h")
    {"InstanceManager", true},
#else
    {"InstanceManager", false},
#endif
#if __has_include("core/BaseManager.h")
    {"TarnCore.BaseManager", true},
#else
    {"TarnCore.BaseManager", false},
#endif
#if __has_include("core/LogUtil.h")
    {"TarnCore.LogUtil", true},
#else
    {"TarnCore.LogUtil", false},
#endif
#if __has_include("lua/LuaManager.h")
    {"TarnCore.LuaManager", true},
#else
    {"TarnCore.LuaManager", false},
#endif
#if __has_include("lua/SQLiteStaticReader.h")
    {"TarnCore.SQLiteStaticReader", true},
#else
    {"TarnCore.SQLiteStaticReader", false},
#endif
#if __has_include("core/Error.h")
    {"Error", true},
#else
    {"Error", false},
#endif
#if __has_include("net/HttpData.h")
    {"TarnCore.HttpData", true},
#else
    {"TarnCore.HttpData", false},
#endif
#if __has_include("net/HTTPRequest.h")
    {"TarnCore.HTTPRequest", true},
#else
    {"TarnCore.HTTPRequest", false},
#endif
#if __has_include("net/HTTPResponse.h")
    {"TarnCore.HTTPResponse", true},
#else
    {"TarnCore.HTTPResponse", false},
#endif
#if __has_include("sdk/Device.h")
    {"TarnCore.Device", true},
#else
    {"TarnCore.Device", false},
#endif
#if __has_include("sdk/GameAnalysis.h")
    {"TarnCore.GameAnalysis", true},
#else
    {"TarnCore.GameAnalysis", false},
#endif
#if __has_include("resources/LanguageType.h")
    {"TarnCore.LanguageType", true},
#else
    {"TarnCore.LanguageType", false},
#endif
#if __has_include("resources/AppInfo.h")
    {"TarnCore.AppInfo", true},
#else
    {"TarnCore.AppInfo", false},
#endif
#if __has_include("sdk/SDKCenter.h")
    {"TarnCore.SDKCenter", true},
    {"TarnCore.Account", true},
    {"TarnCore.GameAd", true},
#endif
#if __has_include("resources/ResourceLoad.h")
    {"TarnCore.ResourceLoad", true},
#endif
#if __has_include("net/ParseUtil.h")
    {"TarnCore.ParseUtil", true},
#endif
#if __has_include("hotupdate/UrlManager.h")
    {"TarnCore.UrlManager", true},
#endif
#if __has_include("ui/ExUIPackage.h")
    {"TarnCore.ExUIPackage", true},
#endif
#if __has_include("scenes/LevelManager.h")
    {"TarnCore.LevelManager", true},
    {"TarnCore.RecycleManager", true},
    {"TarnCore.DelayedDestroy", true},
    {"TarnCore.SceneObjectUtil", true},
#endif
#if __has_include("gameplay/SoundManager.h")
    {"TarnCore.SoundManager", true},
    {"TarnCore.Ex3DHolder", true},
    {"TarnGame.BattleBehaviour", true},
    {"TarnGame.CollisionDetection", true},
    {"TarnGame.MatBehaviour", true},
#endif
};

// An empty module means a class registered as a Lua global, which counts as the framework's own.
// The comparison is exact, so a class in a differently named module falls outside the promise and
// is skipped by the member check.
bool FrameworkModule(const luabind::ClassInfo& c) {
  return c.module.empty() || c.module == "TarnCore" || c.module == "TarnGame";
}

TEST(LuaApiTest, EveryRegisteredClassHasExactlyThePromisedMembersInOrder) {
  // The three tests that read the registry directly call this first, so each can also run alone.
  TarnCore::RegisterLuaApi();
  const auto& expected = TarnCore::ExpectedLuaApi();
  size_t checked = 0;
  for (const auto& cls : luabind::Registry::Global().classes()) {
    if (!FrameworkModule(cls) || cls.hidden) continue;
    auto it = std::find_if(expected.begin(), expected.end(), [&](auto& e) { return e.name == cls.FullName(); });
    // This has to be an ASSERT: the checks below dereference the iterator, which must not be
    // end().
    ASSERT_NE(it, expected.end()) << cls.FullName() << " is registered but not promised to the scripts";
    std::vector<std::string> names;
    for (const auto& m : cls.members) names.push_back(m.name);
    // Comparing the two vectors covers count and order together, so a swapped pair fails just as a
    // missing, extra or doubled member does.
    EXPECT_EQ(names, it->members) << cls.FullName();
    // LanguageType must come without a tostring, and every other class checked here must have one.
    EXPECT_EQ(cls.hasToString, cls.FullName() != "TarnCore.LanguageType") << cls.FullName();
    ++checked;
  }
  // The loop would pass without checking anything if the registry were empty. Five is a floor, not
  // the number of classes.
  EXPECT_GE(checked, 5u);
}

TEST(LuaApiTest, EveryClassInThisBuildIsRegistered) {
  TarnCore::RegisterLuaApi();
  std::set<std::string> names;
  for (const auto& b : kBuilt) {
    // Names are gathered from present and absent rows alike, for the check of the table below.
    names.insert(b.name);
    if (b.present) {
      EXPECT_NE(luabind::Registry::Global().Find(b.name), nullptr) << b.name << " is built";
    }
  }
  // The table of built classes names only promised classes.
  for (const auto& n : names) {
    // A misspelt name in a false row would otherwise go unnoticed, because the registry is not
    // asked about it.
    const auto& expected = TarnCore::ExpectedLuaApi();
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [&](auto& e) { return e.name == n; })) << n;
  }
}

TEST(LuaApiTest, TheReferenceCoversEveryVisibleClass) {
  TarnCore::RegisterLuaApi();
  std::string doc = luabind::Registry::Global().Reference();
  for (const auto& cls : luabind::Registry::Global().classes())
    if (!cls.hidden) {
      // The closing newline makes the heading match whole: a section for a longer name that merely
      // begins with this one does not count. Unlike the member check, this one does not filter by
      // module.
      EXPECT_NE(doc.find("## " + cls.FullName() + "\n"), std::string::npos) << cls.FullName();
    }
  // One complete row pins the table layout: name, kind, parameter types, result type.
  EXPECT_NE(doc.find("| `ReadByKey` | method | string, string, string | boolean |"), std::string::npos);
}

}  // namespace

namespace {

// The checked-in reference is the generator's output, so it never drifts
// from what scripts can really call.
TEST(LuaApiTest, TheCheckedInReferenceIsWhatTheRegistryGenerates) {
  const std::string path = std::string(TARN_SOURCE_DIR) + "/docs/lua-api.md";
  // Binary mode keeps the bytes as they are on disk, so a copy with other line endings fails the
  // comparison.
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  const std::string checkedIn((std::istreambuf_iterator<char>(in)), {});
  // Comparing inside EXPECT_TRUE keeps a failure down to the message below; EXPECT_EQ would print
  // both whole documents.
  EXPECT_TRUE(checkedIn == TarnCore::LuaApiReference())
      << "docs/lua-api.md is out of date: run tarn lua-api --output docs/lua-api.md";
}

}  // namespace
