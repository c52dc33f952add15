// Chunks load as source text only: LuaJIT does not verify bytecode, so a
// precompiled chunk, valid or mutated, is refused by the host's loaders and
// by the scripts' load, loadstring, loadfile and dofile, with a Lua error
// naming the chunk, and the process goes on.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <lua.hpp>

#include "luabind/LuaException.h"
#include "luabind/LuaState.h"
#include "luabind/TextChunks.h"
#include "LuaBytecode.h"

namespace {

namespace fs = std::filesystem;

// Every test gets its own Lua state and a scratch folder, with the process id in its name to keep
// parallel runs apart; the destructor deletes the folder. Bytes reach the scripts either through
// SetGlobal as a string or through Write as a file.
class TextChunksTest : public ::testing::Test {
 protected:
  TextChunksTest() : state(std::make_shared<luabind::LuaState>()), L(state->L()) {
    dir = fs::temp_directory_path() / ("tarn-chunks-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  ~TextChunksTest() override { fs::remove_all(dir); }
  std::string Global(const char* name) {
    lua_getglobal(L, name);
    std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(nil)";
    lua_pop(L, 1);
    return s;
  }
  // The length is passed explicitly because bytecode can contain zero bytes, at which
  // lua_pushstring would cut it off.
  void SetGlobal(const char* name, const std::string& bytes) {
    lua_pushlstring(L, bytes.data(), bytes.size());
    lua_setglobal(L, name);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  // Members are initialised in declaration order, and L is read from state, so state has to stay
  // first.
  std::shared_ptr<luabind::LuaState> state;
  lua_State* L;
  fs::path dir;
};

TEST_F(TextChunksTest, SourceTextLoadsEveryWay) {
  const std::string file = Write("ok.lua", "return 40 + 2");
  SetGlobal("path", file);
  // For c, the reader hands over one piece per call until table.remove returns nil, which ends the
  // chunk "return 3". For f, the fourth argument becomes the chunk's environment, so x is 6 there
  // without being a global.
  state->DoString(R"(
    a = loadstring("return 1")()
    b = load("return 2")()
    local parts = {"return ", "3"}
    c = load(function() return table.remove(parts, 1) end)()
    d = loadfile(path)()
    e = dofile(path)
    f = load("return x", "env", "t", {x = 6})()
  )",
                  "test.lua");
  EXPECT_EQ(Global("a"), "1");
  EXPECT_EQ(Global("b"), "2");
  EXPECT_EQ(Global("c"), "3");
  EXPECT_EQ(Global("d"), "42");
  EXPECT_EQ(Global("e"), "42");
  EXPECT_EQ(Global("f"), "6");
}

TEST_F(TextChunksTest, BinaryChunksAreRefusedByEveryLoaderNamingTheChunk) {
  const std::string valid = tarn_test::LuaBytecode("return 7");
  ASSERT_GT(valid.size(), 4u);
  // Makes sure the helper really produced bytecode, which starts with the escape byte; with source
  // text the refusals below would test nothing.
  ASSERT_EQ(valid[0], '\x1b');
  // The third entry is there because Lua's file loading skips a first line starting with #, so
  // looking at the first byte alone would miss the bytecode behind it.
  const struct {
    const char* what;
    std::string bytes;
  } chunks[] = {{"valid bytecode", valid}, {"mutated bytecode", tarn_test::LuaBytecode("return 7", true)}, {"bytecode after a # line", "#!x\n" + valid}};
  const std::string refused = luabind::kBinaryChunkRefused;
  for (const auto& c : chunks) {
    SCOPED_TRACE(c.what);
    // The host's own loader, as for the game's Lua/Main.lua.
    try {
      state->LoadChunk(c.bytes, "Lua/Main.lua");
      ADD_FAILURE() << "loaded";
    } catch (const luabind::LuaException& e) {
      EXPECT_EQ(std::string(e.what()), "Lua/Main.lua: " + refused);
    }
    // The scripts' loaders: nil and the message, or the error for dofile.
    SetGlobal("bytes", c.bytes);
    SetGlobal("path", Write("chunk.luac", c.bytes));
    // Mode "b" explicitly asks for a binary chunk and must be refused all the same. The reader
    // returns all bytes once and then nil. dofile raises its error instead of returning it, hence
    // the pcall.
    state->DoString(R"(
      local f
      f, m1 = loadstring(bytes, "=fromserver")
      f1 = tostring(f)
      f, m2 = load(bytes, "@named.lua", "b")
      f2 = tostring(f)
      local once = bytes
      f, m3 = load(function() local s = once; once = nil; return s end, "=reader")
      f3 = tostring(f)
      f, m4 = loadfile(path)
      f4 = tostring(f)
      local ok, m = pcall(dofile, path)
      ok5, m5 = tostring(ok), m
    )",
                    "test.lua");
    EXPECT_EQ(Global("f1"), "nil");
    // The leading = or @ of a chunk name is a Lua marker and not part of the name shown, while
    // loadfile and dofile name the chunk by its path.
    EXPECT_EQ(Global("m1"), "fromserver: " + refused);
    EXPECT_EQ(Global("f2"), "nil");
    EXPECT_EQ(Global("m2"), "named.lua: " + refused);
    EXPECT_EQ(Global("f3"), "nil");
    EXPECT_EQ(Global("m3"), "reader: " + refused);
    EXPECT_EQ(Global("f4"), "nil");
    EXPECT_EQ(Global("m4"), (dir / "chunk.luac").string() + ": " + refused);
    EXPECT_EQ(Global("ok5"), "false");
    EXPECT_EQ(Global("m5"), (dir / "chunk.luac").string() + ": " + refused);
  }
}

TEST_F(TextChunksTest, ModulesFoundByTheLoaderLoadAsTextOnly) {
  const std::string valid = tarn_test::LuaBytecode("return {n = 1}");
  // Returning nullopt means there is no such module. The lambda holds valid by reference, so it
  // may only be called while this test body runs.
  state->SetLoader([&](const std::string& name) -> std::optional<std::string> {
    if (name == "Text") return std::string("return {n = 2}");
    if (name == "Binary") return valid;
    return std::nullopt;
  });
  state->DoString("t = require('Text').n; ok, m = pcall(require, 'Binary'); ok = tostring(ok)", "test.lua");
  EXPECT_EQ(Global("t"), "2");
  EXPECT_EQ(Global("ok"), "false");
  // The refusal is searched for inside the message, so any wording that require adds around it
  // does not matter.
  EXPECT_NE(Global("m").find(std::string("Binary: ") + luabind::kBinaryChunkRefused), std::string::npos) << Global("m");
}

}  // namespace
