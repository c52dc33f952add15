// The binding layer over a real LuaJIT state: registration, calls, overloads,
// properties, enumerations, engine objects by weak handle, values, errors in
// both directions, callbacks and reflection.
#include <lua.hpp>

#include "EngineTest.h"
#include "LuaGlobals.h"
#include "engine/Component.h"
#include "engine/SceneObject.h"
#include "luabind/Binding.h"
#include "luabind/Callback.h"
#include "luabind/EngineTypes.h"
#include "luabind/LuaException.h"
#include "luabind/LuaState.h"

namespace {

// Bound as a class whose constants are the enumerators, not as plain numbers.
enum class Mode { Off = 0, Slow = 1, Fast = 2 };

// The main bound class, with one member for each kind of binding the tests call: constructors,
// overloads, a field, a property, static functions, a callback parameter and a function that
// throws.
struct Counter {
  int value = 0;
  std::string label = "c";
  // Counts runs of the two constructors across the whole process, so tests compare differences and
  // not totals.
  static inline int created = 0;
  Counter() { ++created; }
  explicit Counter(int v) : value(v) { ++created; }
  int Add(int by) { return value += by; }
  std::string Describe() const { return label + "=" + std::to_string(value); }
  // Overloads told apart by count and by Lua type.
  std::string Pick(int n) { return "int:" + std::to_string(n); }
  std::string Pick(std::string s) { return "string:" + s; }
  std::string Pick(int a, int b) { return "two:" + std::to_string(a + b); }
  void Fail() { throw std::runtime_error("counter refused"); }
  // The callback gets the old value and its result becomes the new one. If the callback throws,
  // the assignment does not happen and value stays as it was.
  int Apply(std::function<int(int)> fn) { return value = fn(value); }
  static int Sum(const std::vector<int>& xs) {
    int s = 0;
    for (int x : xs) s += x;
    return s;
  }
  // std::map iterates in key order, so the text does not depend on the order in which Lua walks
  // its table.
  static std::string Join(const std::map<std::string, std::string>& m) {
    std::string s;
    for (auto& [k, v] : m) s += k + "=" + v + ";";
    return s;
  }
};

// A component counts as an engine object, which Lua refers to without owning; hits lets the C++
// side confirm that a call reached this very instance.
class Probe : public engine::Component {
 public:
  int hits = 0;
  int Hit() { return ++hits; }
};

// Thrown by bound code: not a std::exception.
struct Oddity {};

struct Hidden {
  int Twice(int x) { return 2 * x; }
};

// The bound globals are not reset by the fixture. The first test raises g_level from 3 to 4, and a
// test that needs a certain value has to take that into account.
int g_level = 3;
Mode g_mode = Mode::Slow;

// The class registry is shared by the whole process while the fixture is built for each test, so
// the registration is done once and later calls return at once.
void RegisterOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  luabind::RegisterEngineTypes();
  // The casts pick one Pick overload each, since the name alone is ambiguous as a member pointer.
  // The lambdas throw an int and an Oddity, neither derived from std::exception, from a method, a
  // property getter and overloaded static functions. The property label has a getter but no
  // setter, which makes it read-only for scripts.
  luabind::ClassBuilder<Counter>("Test", "Counter")
      .Constructor<>()
      .Constructor<int>()
      .Method("Add", &Counter::Add)
      .Method("Describe", &Counter::Describe)
      .Method("Pick", static_cast<std::string (Counter::*)(int)>(&Counter::Pick))
      .Method("Pick", static_cast<std::string (Counter::*)(std::string)>(&Counter::Pick))
      .Method("Pick", static_cast<std::string (Counter::*)(int, int)>(&Counter::Pick))
      .Method("Fail", &Counter::Fail)
      .Method("Apply", &Counter::Apply)
      .Method("ThrowInt", [](Counter&) { throw 7; })
      .Property("odd", [](Counter&) -> int { throw Oddity{}; })
      .Static("Raise", [](int) -> int { throw Oddity{}; })
      .Static("Raise", [](std::string) -> int { throw Oddity{}; })

      .Field("value", &Counter::value)
      .Property("label", [](Counter& c) { return c.label; })
      .Static("Sum", &Counter::Sum)
      .Static("Join", &Counter::Join)
      .StaticField("level", &g_level)
      .Constant("LIMIT", 10);
  // The constants give scripts typed values, IntToEnum turns a number into one, and current reads
  // and writes g_mode through its pair of functions.
  luabind::ClassBuilder<Mode>("Test", "Mode")
      .Constant("Off", Mode::Off)
      .Constant("Slow", Mode::Slow)
      .Constant("Fast", Mode::Fast)
      .Static("IntToEnum", [](int v) { return static_cast<Mode>(v); })
      .StaticProperty("current", [] { return g_mode; }, [](Mode m) { g_mode = m; });
  luabind::ClassBuilder<Probe>("Test", "Probe").Base<engine::Component>().Method("Hit", &Probe::Hit);
  // Registered in full but marked hidden, so scripts reach it through Reflection and not as
  // Test.Hidden.
  luabind::ClassBuilder<Hidden>("Test", "Hidden").Hidden().Constructor<>().Method("Twice", &Hidden::Twice);
}

// Every test gets a new Lua state with the binding installed, so Lua globals do not carry over,
// whereas C++ statics do. Classes are registered before Install runs on the state. Scripts run
// under the chunk name test.lua, which the tests look for in error positions.
class BindingTest : public tarn_test::EngineTest {
 protected:
  BindingTest() {
    RegisterOnce();
    state = std::make_shared<luabind::LuaState>();
    L = state->L();
    luabind::Install(L);
  }
  void Run(const std::string& code) { state->DoString(code, "test.lua"); }
  std::string Error(const std::string& code) { return tarn_test::LuaErrorOf(*state, code); }
  std::string Global(const char* name) {
    lua_getglobal(L, name);
    // lua_tostring gives null for booleans, nil and objects, and they read as "(nil)" here;
    // scripts therefore wrap such results in tostring. The text is copied before the pop, after
    // which Lua may free it.
    std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(nil)";
    lua_pop(L, 1);
    return s;
  }
  std::shared_ptr<luabind::LuaState> state;
  lua_State* L;
};

TEST_F(BindingTest, StaticAndInstanceMethodsFieldsAndConstantsWork) {
  Run(R"(
    local c = Test.Counter.New(5)
    r1 = c:Add(2) .. ""
    c.value = c.value + 10
    r2 = c:Describe()
    r3 = Test.Counter.Sum({1, 2, 3, 4}) .. ""
    r4 = Test.Counter.Join({b = "2", a = "1"})
    Test.Counter.level = Test.Counter.level + 1
    r5 = Test.Counter.LIMIT .. ""
    r6 = Test.Counter.Add(c, 1) .. ""
  )");
  // The counter goes 5 + 2 = 7, then 17 through the field, and 18 through the last call, which
  // passes the object explicitly as the first argument of Test.Counter.Add.
  EXPECT_EQ(Global("r1"), "7");
  EXPECT_EQ(Global("r2"), "c=17");
  EXPECT_EQ(Global("r3"), "10");
  EXPECT_EQ(Global("r4"), "a=1;b=2;");
  EXPECT_EQ(g_level, 4);
  EXPECT_EQ(Global("r5"), "10");
  EXPECT_EQ(Global("r6"), "18");
}

TEST_F(BindingTest, OverloadsAreChosenByCountAndLuaType) {
  Run(R"(
    local c = Test.Counter.New()
    a, b, d = c:Pick(4), c:Pick("x"), c:Pick(1, 2)
  )");
  EXPECT_EQ(Global("a"), "int:4");
  EXPECT_EQ(Global("b"), "string:x");
  EXPECT_EQ(Global("d"), "two:3");
  // The message names the Lua type that was passed and lists the signatures of the overloads, so a
  // script author can see what would fit.
  std::string e = Error("Test.Counter.New():Pick(true)");
  EXPECT_NE(e.find("Test.Counter.Pick: no overload takes (boolean)"), std::string::npos) << e;
  EXPECT_NE(e.find("(integer) or (string) or (integer, integer)"), std::string::npos) << e;
}

TEST_F(BindingTest, MisuseRaisesLuaErrorsNamingClassMemberAndExpectationAndTheStateStaysUsable) {
  struct Case {
    const char* code;
    const char* expected;
  };
  // Each message starts with the class and the member. In New().Add(3) the dot passes 3 as self,
  // so the complaint is about the object and not about the argument. For a list the message also
  // gives the position of the bad element, here 2.
  const Case cases[] = {
      {"Test.Counter.New():Add('x')", "Test.Counter.Add: argument 1: expected number, got string"},
      {"Test.Counter.New():Add()", "Test.Counter.Add: expected 1 argument(s) (integer), got 0"},
      {"Test.Counter.New():Add(1, 2)", "Test.Counter.Add: expected 1 argument(s) (integer), got 2 (number, number)"},
      {"Test.Counter.New().Add(3)", "Test.Counter.Add: expected a Test.Counter object as self"},
      {"Test.Counter.New():Nope()", "Test.Counter has no member 'Nope'"},
      {"Test.Counter.Nope()", "Test.Counter has no static member 'Nope'"},
      {"Test.Counter.New().label = 'y'", "Test.Counter.label is not writable (property)"},
      {"Test.Counter.LIMIT = 3", "Test.Counter has no writable static member 'LIMIT'"},
      {"Test.Counter.Sum({1, 'x'})", "Test.Counter.Sum: argument 1, element 2: expected integer, got string"},
      {"Test.Counter.New():Fail()", "Test.Counter.Fail: counter refused"},
      // Whatever else is thrown stops at the boundary too, on every kind of entry.
      {"Test.Counter.New():ThrowInt()", "Test.Counter.ThrowInt: an exception of type int"},
      {"local x = Test.Counter.New().odd", "Test.Counter.odd: an exception of type (anonymous namespace)::Oddity"},
      {"Test.Counter.Raise(1)", "Test.Counter.Raise: an exception of type (anonymous namespace)::Oddity"},
  };
  for (const Case& c : cases) {
    std::string e = Error(c.code);
    EXPECT_NE(e.find(c.expected), std::string::npos) << c.code << " -> " << e;
    EXPECT_NE(e.find("test.lua:1:"), std::string::npos) << "position of the script: " << e;
  }
  // An error must not leave values behind on the Lua stack, or repeated failures would fill it.
  EXPECT_EQ(lua_gettop(L), 0);
  Run("ok = Test.Counter.New(1):Add(1) .. ''");
  EXPECT_EQ(Global("ok"), "2");
}

TEST_F(BindingTest, ALuaErrorUnwindingThroughACatchAllGoesOnAsThatError) {
  lua_pushcfunction(L, [](lua_State* L) -> int {
    // LuaJIT raises its errors by unwinding the C++ stack, so this catch-all also stops errors
    // that belong to Lua. ThrownObjectText must let such an error continue: if it returned a text
    // instead, the function would end with return 0 and lua_pcall would report success.
    try {
      luaL_error(L, "raised by Lua");
    } catch (...) {
      luabind::ThrownObjectText();
    }
    return 0;
  });
  ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(L, -1), "raised by Lua");
  lua_pop(L, 1);
}

TEST_F(BindingTest, EnumerationsConvertAndCompare) {
  // Two separately made values for the same enumerator must compare equal in Lua, so equality goes
  // by value and not by object identity.
  Run(R"(
    e1 = tostring(Test.Mode.IntToEnum(2) == Test.Mode.Fast)
    e2 = tostring(Test.Mode.IntToEnum(1) == Test.Mode.Fast)
    Test.Mode.current = Test.Mode.Fast
    e3 = tostring(getmetatable(Test.Mode.Off).__tostring == nil)
  )");
  EXPECT_EQ(Global("e1"), "true");
  EXPECT_EQ(Global("e2"), "false");
  EXPECT_EQ(g_mode, Mode::Fast);
  EXPECT_EQ(Global("e3"), "true");
  Run("Test.Mode.current = 0");  // a number is accepted for an enumeration
  EXPECT_EQ(g_mode, Mode::Off);
}

TEST_F(BindingTest, EngineObjectsAreWeakAndADestroyedOneIsReportedNotDereferenced) {
  auto* obj = engine::SceneObject::Create("holder");
  auto* probe = obj->AddComponent<Probe>();
  // The same pointer is pushed twice to check that both Lua values count as equal.
  luabind::Stack<Probe*>::Push(L, probe);
  lua_setglobal(L, "probe");
  luabind::Stack<Probe*>::Push(L, probe);
  lua_setglobal(L, "again");
  Run("h = probe:Hit() .. '' same = tostring(probe == again) owner = probe.sceneObject.name");
  EXPECT_EQ(probe->hits, 1);
  EXPECT_EQ(Global("h"), "1");
  EXPECT_EQ(Global("same"), "true");
  EXPECT_EQ(Global("owner"), "holder");

  engine::Destroy(obj);
  // The frame completes the destruction. From here on obj and probe must not be used in C++; the
  // Lua value can still be asked and reports the destroyed object by its class name.
  Frame();
  std::string e = Error("probe:Hit()");
  EXPECT_NE(e.find("the Test.Probe object was destroyed"), std::string::npos) << e;
  // Property reads go through the same check as method calls, and this one is a member inherited
  // from the base class.
  e = Error("local x = probe.enabled");
  EXPECT_NE(e.find("destroyed"), std::string::npos) << e;
  Run("text = tostring(probe)");
  EXPECT_NE(Global("text").find("destroyed Test.Probe"), std::string::npos);
}

TEST_F(BindingTest, ScriptsGetAComponentOfAnObjectByItsClassName) {
  auto* obj = engine::SceneObject::Create("unit");
  auto* probe = obj->AddComponent<Probe>();
  luabind::Stack<engine::SceneObject*>::Push(L, obj);
  lua_setglobal(L, "unit");
  // The lookup uses the registered name, not the C++ one. A component that is not there gives nil,
  // but a name that is not registered, or belongs to a class that is no component, is an error, so
  // a typing mistake does not look like a missing component.
  Run("p = unit:GetComponent('Test.Probe') hits = p:Hit() .. '' "
      "same = tostring(p == unit:GetComponent('Engine.Component')) "
      "none = tostring(Engine.SceneObject.Create('bare'):GetComponent('Test.Probe') == nil)");
  EXPECT_EQ(probe->hits, 1);
  EXPECT_EQ(Global("same"), "true") << "a base class finds the derived component";
  EXPECT_EQ(Global("none"), "true");
  EXPECT_NE(Error("unit:GetComponent('Test.Prob')").find("no class named 'Test.Prob'"), std::string::npos);
  EXPECT_NE(Error("unit:GetComponent('Test.Counter')").find("not a component class"), std::string::npos);
}

TEST_F(BindingTest, ValuesAreCopiedAndCompareByValue) {
  // After b.x = 5 the dot product is 1 * 5 + 2 * 2 + 3 * 3 = 18. Reading localPosition hands out a
  // copy, so the object's y stays 2 when p.y is set to 100.
  Run(R"(
    local a = Engine.Vector3.New(1, 2, 3)
    local b = Engine.Vector3.New(1, 2, 3)
    v1 = tostring(a == b)
    b.x = 5
    v2 = tostring(a == b)
    v3 = tostring(a) .. " " .. a:Dot(b)
    local o = Engine.SceneObject.Create("mover")
    o.localPosition = b
    local p = o.localPosition
    p.y = 100  -- a copy: the object keeps its own
    v4 = o.localPosition.y .. ""
  )");
  EXPECT_EQ(Global("v1"), "true");
  EXPECT_EQ(Global("v2"), "false");
  EXPECT_EQ(Global("v3"), "(1.00, 2.00, 3.00) 18");
  EXPECT_EQ(Global("v4"), "2");
}

TEST_F(BindingTest, LuaCallbacksRunProtectedAndTheirErrorsComeBackWithTraceback) {
  Run("c = Test.Counter.New(3) r = c:Apply(function(v) return v * 7 end) .. ''");
  EXPECT_EQ(Global("r"), "21");

  // A C++ caller of a Lua callback gets the LuaException with the script position.
  Run("function bad(v)\n  local t = nil\n  return t.field\nend");
  lua_getglobal(L, "bad");
  // The std::function keeps its own hold on the Lua function, so it can be called after the stack
  // slot is popped.
  auto fn = luabind::Stack<std::function<int(int)>>::Get(L, -1);
  lua_pop(L, 1);
  try {
    fn(1);
    // Reached only if the call returns without throwing.
    FAIL() << "no error";
  } catch (const luabind::LuaException& e) {
    EXPECT_NE(e.message().find("test.lua:3:"), std::string::npos) << e.message();
    EXPECT_NE(e.traceback().find("test.lua:3: in function"), std::string::npos) << e.traceback();
  }
  // The failed callback has to clean up its stack use even though it leaves by an exception.
  EXPECT_EQ(lua_gettop(L), 0);

  // The same error inside a bound call becomes a Lua error for the script.
  std::string e = Error("c:Apply(bad)");
  EXPECT_NE(e.find("Test.Counter.Apply: test.lua:3:"), std::string::npos) << e;
  state->Close();
  // After Close the callable still exists but has no state to run in; it must throw instead of
  // touching the closed one.
  EXPECT_THROW(fn(1), std::logic_error);
}

TEST_F(BindingTest, ReflectionFindsHiddenClassesAndCallsByName) {
  // GetMethod returns a plain function, so the object is passed as its first argument: 2 * 4 = 8.
  // An unknown type gives nil, whereas an unknown member, tried below, raises an error.
  Run(R"(
    t1 = tostring(Test.Hidden == nil)
    local T = Reflection.FindType("Test.Hidden")
    local h = Reflection.CreateInstance("Test.Hidden")
    t2 = Reflection.Call(h, "Twice", 21) .. ""
    t3 = Reflection.GetMethod(T, "Twice")(h, 4) .. ""
    t4 = tostring(Reflection.FindType("Test.Nothing"))
  )");
  EXPECT_EQ(Global("t1"), "true");
  EXPECT_EQ(Global("t2"), "42");
  EXPECT_EQ(Global("t3"), "8");
  EXPECT_EQ(Global("t4"), "nil");
  std::string e = Error("Reflection.Call(Reflection.CreateInstance('Test.Hidden'), 'Thrice', 1)");
  EXPECT_NE(e.find("Test.Hidden has no member 'Thrice'"), std::string::npos) << e;
}

TEST_F(BindingTest, SharedObjectsLiveWhileLuaHoldsThem) {
  int before = Counter::created;
  Run("local c = Test.Counter.New(1) kept = c");
  EXPECT_EQ(Counter::created, before + 1);
  lua_getglobal(L, "kept");
  // Taking the value as a shared_ptr makes C++ a co-owner of the object Lua created.
  auto held = luabind::Stack<std::shared_ptr<Counter>>::Get(L, -1);
  lua_pop(L, 1);
  // Clearing the global only makes the object collectable; the explicit collection makes Lua give
  // up its share now.
  Run("kept = nil collectgarbage()");
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->value, 1);  // still alive through the C++ reference
  // A count of 1 shows that Lua released its reference and that the binding keeps no further one.
  EXPECT_EQ(held.use_count(), 1);
}

TEST_F(BindingTest, TheReferenceListsMembersWithKindsAndArguments) {
  std::string doc = luabind::Registry::Global().Reference();
  EXPECT_NE(doc.find("## Test.Counter"), std::string::npos);
  // Each overload has its own row, here the one with two integers.
  EXPECT_NE(doc.find("| `Pick` | method | integer, integer | string |"), std::string::npos);
  EXPECT_NE(doc.find("| `level` | static property (read-write) | | integer |"), std::string::npos);
  // Hidden classes are left out of the reference text.
  EXPECT_EQ(doc.find("Test.Hidden"), std::string::npos);
}

}  // namespace
