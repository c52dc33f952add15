// The fixture of the "pb" tests: the Lua state of LuaFixture.h with the
// globals TMP (a folder of the test) and FIXTURES, and the descriptor set of
// the fixtures made by protoc at run time.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "LuaFixture.h"

namespace luaproto_test {

class PbFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    lua.SetString("TMP", dir_);
    lua.SetString("FIXTURES", FixtureDir().string());
  }

  // protoc's descriptor set of the fixtures (imports included), loaded into
  // pb; its path is the global SET.
  void LoadFixtures() {
    std::string out;
    const std::string set = dir_ + "/set.pb";
    int rc = RunCommand("protoc --include_imports --descriptor_set_out=" + set + " -I " + FixtureDir().string() +
                            " pb_all.proto pb_legacy.proto",
                        out);
    ASSERT_EQ(rc, 0) << out;
    lua.SetString("SET", set);
    ASSERT_EQ(lua.Error("pb = require 'pb'\n"
                        "local data = assert(require('pb.io').read(SET))\n"
                        "local ok, n = pb.load(data)\n"
                        "check(ok and n == #data, 'load', tostring(ok), n, #data)\n"),
              "");
  }

  TempDir temp{"tarn-pb"};
  const std::string dir_ = temp.path().string();
  LuaFixture lua;
};

// The same with the fixtures' descriptor set loaded before each test.
class PbLoadedFixture : public PbFixture {
 protected:
  void SetUp() override {
    PbFixture::SetUp();
    LoadFixtures();
  }
};

}  // namespace luaproto_test
