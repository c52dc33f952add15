// The Lua host on a device: scripts found by the file locator in the update
// directory and the package (a real zip), the native libraries, InitStart,
// the per-frame events and routines, and errors coming back from Lua.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <lua.hpp>
#include <rapidjson/document.h>

#include "EngineTest.h"
#include "TestArchives.h"
#include "core/Event.h"
#include "core/InstanceManager.h"
#include "core/Json.h"
#include "engine/Application.h"
#include "lua/LuaManager.h"
#include "luabind/Frame.h"
#include "luabind/LuaState.h"
#include "resources/FileUtils.h"

using namespace TarnCore;
namespace fs = std::filesystem;

namespace {

// Test scripts leave their results in Lua globals, which Global reads back as text. Package and
// Update supply the two places scripts come from: the zip package and loose files in the update
// directory. Host makes both known to FileUtils before it hands out the manager, so a test that
// loads modules goes through Host rather than straight to InstanceManager.
class LuaHostTest : public tarn_test::EngineTest {
 protected:
  // files: (name relative to the package's pkg folder, content).
  void Package(const tarn_test::ZipEntries& files) { tarn_test::WritePackage(engine_->deviceDir().string(), files); }
  // The parent folders are made first because ofstream does not create them. The stream is a
  // temporary, so the file is flushed and closed by the time this returns and a script can load it
  // at once.
  void Update(const std::string& name, const std::string& content) {
    fs::path p = UpdateDir() / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  fs::path UpdateDir() const { return engine_->deviceDir() / "files" / "QZ" / "update"; }
  // The roots as the resource start-up installs them: update directory, then the package.
  LuaManager* Host() {
    // The order of the two calls is the search priority: a file present in both roots must come
    // from the update directory.
    auto& files = FileUtils::Instance();
    files.AddSearchPath(UpdateDir().string(), false);
    files.AddSearchPath(engine::Application::StreamingAssetsPath() + "/pkg", false);
    return InstanceManager::Lua();
  }
  // The text is copied before lua_pop, because Lua only guarantees the pointer while the value is
  // on the stack. lua_tostring converts strings and numbers alone, so a boolean would read as
  // "(nil)"; that is why the scripts wrap booleans in tostring.
  std::string Global(LuaManager* lua, const char* name) {
    lua_State* L = lua->lua()->L();
    lua_getglobal(L, name);
    std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(nil)";
    lua_pop(L, 1);
    return s;
  }
};

TEST_F(LuaHostTest, InitStartRunsMainOnceWithModulesFromTheLocatorUpdateDirectoryFirst) {
  // The update directory gets its own ui/login below, so picked shows which copy won. x.lua.lua is
  // a decoy: require('x.lua') must open Lua/x.lua, and adding the extension a second time would
  // give "doubled" instead of "x".
  Package({{"Lua/Main.lua",
            "local login = require('ui/login')\n"
            "local x = require('x.lua')\n"
            "picked = login.where .. '+' .. x.name\n"
            "function Main() mains = (mains or 0) + 1 end\n"},
           {"Lua/ui/login.lua", "return { where = 'package' }"},
           {"Lua/x.lua", "return { name = 'x' }"},
           {"Lua/x.lua.lua", "return { name = 'doubled' }"}});
  Update("Lua/ui/login.lua", "return { where = 'update' }");
  auto* lua = Host();
  EXPECT_EQ(lua->GetLuaFunction("Main"), nullptr);  // no script before InitStart
  lua->InitStart();
  EXPECT_EQ(Global(lua, "picked"), "update+x");
  EXPECT_EQ(Global(lua, "mains"), "1");
  // Main counts its own runs in mains, so the value staying at 1 shows that a second InitStart
  // does not call it again.
  lua->InitStart();
  EXPECT_EQ(Global(lua, "mains"), "1");
  EXPECT_NE(lua->loop(), nullptr);
}

TEST_F(LuaHostTest, ADottedModuleIsFoundInItsFolderAndNothingIsReadFromTheHostsFolders) {
  // Player exists in the package only as a file in the folder Game, Flat only as a file with the
  // dot in its name, so the two requires need both ways of turning a module name into a path.
  Package({{"Lua/Game/Player.lua", "return { name = 'player' }"}, {"Lua/Game.Flat.lua", "return { name = 'flat' }"}});
  // Modules of the same names where the standard searchers would look.
  const fs::path host = fs::temp_directory_path() / ("tarn-host-cwd-" + std::to_string(::getpid()));
  fs::create_directories(host / "Game");
  std::ofstream(host / "Outside.lua") << "return 'read from the host'";
  std::ofstream(host / "Game" / "Player.lua") << "return { name = 'host' }";
  const fs::path before = fs::current_path();
  // The standard Lua search path includes ./?.lua, so making this folder the working directory
  // puts the decoys exactly where an unreplaced searcher would pick them up.
  fs::current_path(host);
  auto* lua = Host();
  lua->lua()->DoString("a = require('Game.Player').name; b = require('Game.Flat').name", "t.lua");
  EXPECT_EQ(Global(lua, "a"), "player");
  EXPECT_EQ(Global(lua, "b"), "flat");  // the name as given comes first
  std::string error;
  // The error is caught and kept as text so that the clean-up below runs before the checks on it.
  try {
    lua->lua()->DoString("require('Outside')", "t.lua");
  } catch (const LuaException& e) {
    error = e.message();
  }
  // The working directory belongs to the whole process. It is put back before remove_all deletes
  // the folder, since later tests would otherwise run in a directory that no longer exists.
  fs::current_path(before);
  fs::remove_all(host);
  EXPECT_NE(error.find("module 'Outside' not found"), std::string::npos) << error;
  // The message must list each root with the path that was tried, update directory and package
  // alike.
  for (const std::string& place : {UpdateDir().string() + "/Lua/Outside.lua",
                                   engine::Application::StreamingAssetsPath() + "/pkg/Lua/Outside.lua"})
    EXPECT_NE(error.find("no file '" + place + "'"), std::string::npos) << error;
  // No entry from the standard search path may appear, neither relative to the working directory
  // nor under the system folders.
  EXPECT_EQ(error.find("./Outside.lua"), std::string::npos) << error;
  EXPECT_EQ(error.find("/usr/"), std::string::npos) << error;
}

TEST_F(LuaHostTest, MissingMainFileOrFunctionIsAnErrorOfInitStart) {
  Package({{"Lua/Other.lua", "x = 1"}});
  auto* lua = Host();
  EXPECT_THROW(lua->InitStart(), LuaException);
  lua->Close();

  // Now the file is found and runs, but it defines no global Main, which is the second way to
  // fail. The roots were added to the FileUtils instance, not to the manager, so Host is not
  // called again.
  Update("Lua/Main.lua", "notMain = true");
  // A fresh manager: a started (or failed) one is never restarted.
  auto* second = InstanceManager::HostObject()->AddComponent<LuaManager>();
  try {
    second->InitStart();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Main"), std::string::npos);
  }
}

TEST_F(LuaHostTest, NativeLibrariesOpenInOrderAndCjsonNeedsNoFile) {
  // Main.lua is the only script in the package, so every require in it has to be met by a library
  // built into the host. cjson.safe returns nil for the broken text "{" where plain cjson would
  // raise an error. bit.band(12, 10) is 1100 and 1010 in binary, which leaves 1000, or 8.
  Package({{"Lua/Main.lua",
            "local cj = require('cjson')\n"
            "local safe = require('cjson.safe')\n"
            "encoded = cj.encode({ 1, 2 })\n"
            "safeBad = tostring(safe.decode('{') == nil)\n"
            "same = tostring(require('cjson') == cj)\n"
            "libs = type(lpeg.match) .. ',' .. bit.band(12, 10) .. ',' .. type(require('socket.core').gettime)\n"
            "debugFlag = tostring(TarnCore.LuaManager.isDebugLua)\n"
            "protos = type(require('sproto.core').newproto) .. ',' .. type(require('protobuf.c')._env_new) .. ','"
            " .. tostring(protobuf.c == require('protobuf.c'))\n"
            "pbModules = type(require('pb').encode) .. ',' .. type(require('pb.slice').new)\n"
            "function Main() end\n"}});
  auto* lua = Host();
  // These checks come before InitStart: the libraries are opened while the manager is being set
  // up, and that must leave nothing on the Lua stack.
  for (const char* name : {"pb", "sproto.core", "protobuf.c"})
    EXPECT_EQ(log_.Count(std::string("Lua library ") + name + " is not in this build"), 0u) << name;
  EXPECT_EQ(lua_gettop(lua->lua()->L()), 0);
  lua->InitStart();
  EXPECT_EQ(Global(lua, "encoded"), "[1,2]");
  EXPECT_EQ(Global(lua, "safeBad"), "true");
  EXPECT_EQ(Global(lua, "same"), "true");
  EXPECT_EQ(Global(lua, "libs"), "function,8,function");
  EXPECT_EQ(Global(lua, "debugFlag"), "false");
  EXPECT_EQ(Global(lua, "protos"), "function,function,true");
  EXPECT_EQ(Global(lua, "pbModules"), "function,function");
}

TEST_F(LuaHostTest, CallingAnAbsentFunctionGivesNothingAndLogsTheMiss) {
  auto* lua = Host();
  EXPECT_FALSE(lua->CallFunction("NoSuchFunction"));
  // Here even the table Also is absent, so the lookup has to stop at the first nil instead of
  // indexing it.
  EXPECT_EQ(lua->GetLuaFunction("Also.Missing"), nullptr);
  EXPECT_TRUE(log_.Contains("Lua function NoSuchFunction not exists"));
  lua->lua()->DoString("Handler = { Done = function(a) return a * 2 end }", "t");
  // A dotted name is followed through tables, Handler and then Done. The result is tested before
  // it is dereferenced, because an absent function yields an empty one.
  auto r = lua->CallFunction("Handler.Done", {Variant(4)});
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[0], Variant(8.0));
}

TEST_F(LuaHostTest, FrameEventsAndRoutinesFollowTheEngineFrame) {
  // The object passed as second argument to AddUpdate arrives as the handler's first parameter;
  // AddLateUpdate is given none, so its handler receives only dt. h is declared on its own line so
  // that the closure captures the local, and the handler removes itself during its second call.
  Package({{"Lua/Main.lua", R"(
    trace = {}
    local function note(s) trace[#trace + 1] = s end
    function Main()
      local n = 0
      local h
      h = FrameEvents.AddUpdate(function(self, dt)
        n = n + 1
        note("u" .. n)
        if n == 2 then FrameEvents.Remove(h) end
      end, {})
      FrameEvents.AddLateUpdate(function(dt) if #trace < 12 then note("l") end end)
      StartRoutine(function(tag)
        note(tag)
        WaitForSeconds(0.03)
        note("after")
        WaitForEndOfFrame()
        note("end")
      end, "r0")
    end
  )"}});
  auto* lua = Host();
  lua->InitStart();
  // With steps of 0.02 s the 0.03 s wait is still open after frame one (0.02) and over in frame
  // two (0.04). Frame one adds "u1 l", frame two "u2 after l end", and frames three and four only
  // "l", as the update handler is gone by then.
  Frames(4, 0.02f);
  lua_State* L = lua->lua()->L();
  lua->lua()->DoString("joined = table.concat(trace, ' ')", "t");
  lua_getglobal(L, "joined");
  std::string trace = lua_tostring(L, -1);
  lua_pop(L, 1);
  // r0 runs inside StartRoutine; the wait ends on the frame where 0.03 s have
  // passed, resuming after the per-frame events and before the late ones.
  EXPECT_EQ(trace, "r0 u1 l u2 after l end l l") << trace;
}

TEST_F(LuaHostTest, StoppedRoutinesNeverResumeAndWaitsOutsideARoutineAreErrors) {
  auto* lua = Host();
  // The first routine runs up to its wait and is stopped from outside, so "b" must not appear. The
  // second is resumed on a later frame and stops itself, and StopRoutine must not return to it, so
  // "never" must not appear either. The main chunk is not a routine, which makes the last wait an
  // error for pcall to catch.
  lua->lua()->DoString(R"(
    steps = ""
    local r = StartRoutine(function() steps = steps .. "a" WaitForNextFrame() steps = steps .. "b" end)
    StopRoutine(r)
    StartRoutine(function()
      steps = steps .. "c"
      WaitForNextFrame()
      StopRoutine(coroutine.running())
      steps = steps .. "never"
    end)
    ok, err = pcall(WaitForSeconds, 1)
    err = tostring(err)
  )", "t");
  Frames(3);
  lua->lua()->DoString("result = steps .. ' ' .. err", "t");
  EXPECT_EQ(Global(lua, "result"), "ac WaitForSeconds must be called inside a routine (see StartRoutine)");
}

TEST_F(LuaHostTest, ALuaErrorInAPerFrameHandlerReachesTheFrameLoopWithItsPosition) {
  // The error call sits on the third line of this script, which is the line number expected in the
  // log.
  Package({{"Lua/Main.lua",
            "function Main()\n"
            "  FrameEvents.AddUpdate(function()\n"
            "    error('handler broke')\n"
            "  end)\n"
            "end\n"}});
  auto* lua = Host();
  lua->InitStart();
  Frame();
  EXPECT_TRUE(log_.Contains("Lua/Main.lua:3: handler broke")) << "the script position is reported";
  Frame();  // the state stays usable; the handler fails again, nothing crashes
  // One entry for each frame: a handler that fails stays registered and is called again on the
  // next frame.
  EXPECT_EQ(log_.Count("handler broke"), 2u);
}



}  // namespace

namespace {

TEST_F(LuaHostTest, ScriptsReachHiddenClassesByNameAndListenOnTheEventBusWithTables) {
  auto* lua = Host();
  // A C++ listener of what the scripts send: their tables arrive as snapshots.
  struct Sink : Reflected<Sink> {
    VariantList seen;
    void Take(Variant code, Variant payload) { seen = {code, payload}; }
    // registerIn is given a method name, not a function pointer, so Take has to be listed in the
    // method table to be found.
    static void RegisterMethods(MethodTable<Sink>& t) { t.Add("Take", &Sink::Take); }
  };
  auto sink = std::make_shared<Sink>();
  Event::registerIn("toServer", sink, "Take");
  // The elements of the table given to fireIn become the listener's arguments: 7 is the code and
  // the inner table the payload. Firing only queues the event, so the sink sees nothing until
  // processInEvents runs.
  lua->lua()->DoString(R"(
    local Event = Reflection.FindType("TarnCore.Event")
    listener = { got = "" }
    function listener:OnMsg(code, payload)
      self.got = self.got .. code .. ":" .. payload.name .. ":" .. payload.list[2] .. " "
    end
    registered = tostring(Event.registerOut("evt", listener, "OnMsg"))
    Event.fireIn("toServer", { 7, { name = "n", list = { 1, 2 } } })
    local client = Reflection.CreateInstance("TarnCore.MinaClient")
    connecting = tostring(client:IsConnecting())
    kind = tostring(client)
    local Random = Reflection.FindType("TarnCore.RandomUtil")
    Random.SetStartSeed(5, 13, 29, 137)
    draws = Random.GetRandom(100) .. "," .. Random.GetRandom(100) .. "," .. Random.GetRandom(100)
    byName = tostring(TarnCore.RandomUtil)
  )", "t");
  // The reference numbers of the generator from its initial state.
  EXPECT_EQ(Global(lua, "draws"), "80,48,20");
  // RandomUtil was found through Reflection.FindType above, yet it is not exposed as a field of
  // the TarnCore table.
  EXPECT_EQ(Global(lua, "byName"), "nil");
  EXPECT_EQ(Global(lua, "registered"), "true");
  EXPECT_EQ(Global(lua, "connecting"), "false");
  // Only the start of the text is compared, so tostring may append more after the class name.
  EXPECT_EQ(Global(lua, "kind").rfind("TarnCore.MinaClient", 0), 0u) << Global(lua, "kind");

  Event::processInEvents();
  ASSERT_EQ(sink->seen.size(), 2u);
  EXPECT_EQ(sink->seen[0], Variant(7));
  ASSERT_EQ(sink->seen[1].kind(), Variant::Kind::Table);
  const VariantTable& sent = sink->seen[1].AsTable();
  ASSERT_EQ(sent.hash.size(), 2u);
  // Lua does not define the order in which hash entries are visited, so they are matched by key
  // and not by position.
  for (auto& [k, v] : sent.hash) {
    if (k == Variant("name")) EXPECT_EQ(v, Variant("n"));
    else EXPECT_EQ(v.AsTable().array, (VariantList{Variant(1), Variant(2)}));
  }

  // Out-events reach the Lua table's function with the table as self.
  auto payload = std::make_shared<VariantTable>();
  payload->hash.emplace_back(Variant("name"), Variant("srv"));
  auto list = std::make_shared<VariantTable>();
  list->array = {Variant(1), Variant(9)};
  payload->hash.emplace_back(Variant("list"), Variant(std::shared_ptr<const VariantTable>(list)));
  // The second array element, 9, is index 1 in C++ and list[2] in the script, which gives "3:srv:9
  // " once processOutEvents has delivered the queued event.
  Event::fireOut("evt", {Variant(3), Variant(std::shared_ptr<const VariantTable>(payload))});
  Event::processOutEvents();
  lua->lua()->DoString("got = listener.got", "t");
  EXPECT_EQ(Global(lua, "got"), "3:srv:9 ");

  lua->lua()->DoString("removed = tostring(Reflection.FindType('TarnCore.Event').deregisterOut('evt', listener, 'OnMsg'))",
                       "t");
  EXPECT_EQ(Global(lua, "removed"), "true");
  // The event bus is reached through static functions and the sink is still registered, so it is
  // emptied here to keep this test out of the next ones.
  Event::clear();
}

// What the game server sends arrives as a parsed JSON document; a script's
// listener reads it as tables. A document nested past the limit is an error
// of that delivery (logged by the event bus), not a crash, and the Lua stack
// is left as it was.
TEST_F(LuaHostTest, AJsonPayloadReachesALuaListenerAsTables) {
  auto* lua = Host();
  // got is rewritten on every delivery, so an unchanged value later on proves that the listener
  // did not run.
  lua->lua()->DoString(R"(
    listener = {}
    function listener:OnBack(e, r, p)
      local parts = { e, r, type(p) }
      if type(p) == "table" then
        parts[#parts + 1] = p.name .. "/" .. p.hero.level .. "/" .. #p.rolls .. ":" .. p.rolls[3]
        parts[#parts + 1] = tostring(p.ok) .. "/" .. tostring(p.gone) .. "/" .. p.ratio
      end
      got = table.concat(parts, " ")
    end
    Reflection.FindType("TarnCore.Event").registerOut("back", listener, "OnBack")
  )", "t");
  // The shared pointer in the Variant keeps the document alive while the event waits in the queue.
  // EXPECT is used because ASSERT returns without a value, which a lambda returning a Variant
  // cannot do.
  auto json = [](const std::string& text) {
    auto doc = std::make_shared<rapidjson::Document>();
    doc->Parse(text.c_str());
    EXPECT_FALSE(doc->HasParseError()) << text.substr(0, 40);
    return Variant(std::shared_ptr<const rapidjson::Document>(doc));
  };
  // rolls has three elements and its third is 6, hence "3:6"; the JSON null of gone reads as nil.
  Event::fireOut("back", {Variant(2), Variant(0),
                          json(R"({"name":"knight","hero":{"level":7},"rolls":[4,1,6],"ok":true,"gone":null,"ratio":0.5})")});
  Event::processOutEvents();
  EXPECT_EQ(Global(lua, "got"), "2 0 table knight/7/3:6 true/nil/0.5");

  // An empty Variant arrives as nil, so the listener skips the table branch and joins only three
  // parts.
  Event::fireOut("back", {Variant(3), Variant(1), Variant()});
  Event::processOutEvents();
  EXPECT_EQ(Global(lua, "got"), "3 1 nil");

  lua_State* L = lua->lua()->L();
  const int top = lua_gettop(L);
  // One level more than allowed, written as that many opening brackets followed by as many closing
  // ones.
  const std::size_t tooDeep = kMaxJsonDepth + 1;
  Event::fireOut("back", {Variant(4), Variant(0), json(std::string(tooDeep, '[') + std::string(tooDeep, ']'))});
  Event::processOutEvents();
  EXPECT_TRUE(log_.Contains("nests deeper than " + std::to_string(kMaxJsonDepth) + " levels"));
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_EQ(Global(lua, "got"), "3 1 nil") << "the listener was not called with a cut-off value";
  Event::clear();
}

}  // namespace

namespace {

TEST_F(LuaHostTest, ScriptsUseTheRegisteredFrameworkClasses) {
  auto* lua = Host();
  struct Case {
    const char* expression;
    const char* expected;
  };
  // Each entry is the right-hand side of an assignment, so cases that need statements are wrapped
  // in a function called on the spot. The second shows values changing on the way: 'post' reads
  // back as POST, and the added pair comes out as a JSON body.
  const Case cases[] = {
      {"(function() local e = Error.New() e.Code = 5 e.Description = 'bad' return e.Code .. e.Description end)()",
       "5bad"},
      {"(function() local d = TarnCore.HttpData.New('http://a') d.method = 'post' d:AddPostData('k', 'v')"
       " return d.method .. tostring(d.IsPost) .. d.body end)()",
       "POSTtrue{\"k\":\"v\"}"},
      {"tostring(TarnCore.LanguageType.IntToEnum(2) == TarnCore.LanguageType.En)", "true"},
      {"(function() local a, b = TarnCore.AppInfo.New(), TarnCore.AppInfo.New() b.appVersion = '2.0'"
       " a:CopyFrom(b) return a.appVersion end)()",
       "2.0"},
      {"TarnCore.HTTPResponse.New():GetResponseText() .. '|' .. tostring(TarnCore.HTTPRequest.ERR_EXCEPTION)", "|-1"},
  };
  for (const Case& c : cases) {
    lua->lua()->DoString(std::string("value = ") + c.expression, "t");
    EXPECT_EQ(Global(lua, "value"), c.expected) << c.expression;
  }
}

}  // namespace
