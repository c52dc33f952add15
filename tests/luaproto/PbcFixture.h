// The protobuf.c tests' fixture: the descriptor set and Python module of
// fixtures/pbc_game.proto compiled by protoc into a folder of the test's
// own, a Lua state with our wrapper loaded as the global "protobuf" and the
// set registered, and Python's protobuf (Debian's interpreter) to check
// bytes against.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "LuaFixture.h"

namespace luaproto_test {

inline std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

class PbcFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string out;
    ASSERT_EQ(RunCommand(std::string(TARN_PROTOC) + " --include_imports -o " + Quote(dir / "set.pb") + " --python_out=" +
                             Quote(dir) + " -I " + Quote(fixtures) + " pbc_game.proto pbc_dep.proto pbc_v3.proto",
                         out),
              0)
        << out;
    lua.SetString("wrapper_src", ReadFile(fixtures / "pbc_wrapper.lua"));
    lua.SetString("set_path", (dir / "set.pb").string());
    lua.SetString("tmp", dir.string());
    lua.Run(R"lua(
      protobuf = assert(loadstring(wrapper_src, "pbc_wrapper"))()
      protobuf.register_file(set_path)
      c = protobuf.c
    )lua");
  }

  // Runs fixtures/pbc_check.py; what it printed, and the test fails on a
  // non-zero exit.
  std::string Python(const std::string& mode, const std::filesystem::path& file) {
    std::string out;
    const int status = RunCommand("/usr/bin/python3 " + Quote(fixtures / "pbc_check.py") + " " + mode + " " +
                                      Quote(dir) + " " + Quote(file),
                                  out);
    EXPECT_EQ(status, 0) << out;
    return out;
  }

  void SetLightUserdata(const char* name, uintptr_t value) {
    lua_pushlightuserdata(lua.L(), reinterpret_cast<void*>(value));
    lua_setglobal(lua.L(), name);
  }

  TempDir temp{"tarn-pbc"};
  const std::filesystem::path dir = temp.path(), fixtures = FixtureDir();
  LuaFixture lua;
};

}  // namespace luaproto_test
