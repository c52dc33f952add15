// What the tests of the protocol modules share: a LuaJIT state with the
// host's native libraries opened as scripts get them, chunks run with their
// error text returned, a temporary folder, and the descriptor set of the
// fixtures made by protoc at run time.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <lua.hpp>

#include "luabind/Libraries.h"

namespace pbtest {

inline std::string FixtureDir() { return std::string(TARN_SOURCE_DIR) + "/tests/luaproto/fixtures"; }

// Runs a command line; returns its exit status and stdout+stderr.
inline int Shell(const std::string& command, std::string& output) {
  output.clear();
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

// A Lua helper library every chunk sees: deep equality that reads "#"
// strings and large integral numbers as the same 64-bit value, and check()
// raising with both sides shown.
inline const char* kLuaHelpers = R"lua(
local function norm(v)
  if type(v) == "number" and v == math.floor(v) and (v > 4294967295 or v < -2147483648) then
    return string.format("#%.0f", v)
  end
  return v
end
function same(a, b, path)
  path = path or "value"
  a, b = norm(a), norm(b)
  if type(a) ~= type(b) then return false, path .. ": " .. type(a) .. " vs " .. type(b) .. " (" .. tostring(a) .. " vs " .. tostring(b) .. ")" end
  if type(a) ~= "table" then
    if a == b or (a ~= a and b ~= b) then return true end
    return false, path .. ": " .. tostring(a) .. " vs " .. tostring(b)
  end
  for k, v in pairs(a) do
    local ok, why = same(v, b[k], path .. "." .. tostring(k))
    if not ok then return false, why end
  end
  for k, v in pairs(b) do
    if a[k] == nil then return false, path .. "." .. tostring(k) .. ": missing on the left" end
  end
  return true
end
function check(cond, ...)
  if not cond then error(table.concat({...}, " "), 2) end
end
function eq(a, b, what)
  local ok, why = same(a, b)
  if not ok then error((what or "") .. " " .. why, 2) end
end
function raises(fn, pattern)
  local ok, err = pcall(fn)
  if ok then error("no error (expected " .. pattern .. ")", 2) end
  if not tostring(err):find(pattern) then error("error '" .. tostring(err) .. "' lacks '" .. pattern .. "'", 2) end
end
)lua";

class LuaFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    L_ = luaL_newstate();
    luaL_openlibs(L_);
    luabind::OpenNativeLibraries(L_, [this](const std::string& line) { log_.push_back(line); });
    ASSERT_EQ(Run(kLuaHelpers), "");
    std::string pattern = (std::filesystem::temp_directory_path() / "tarn-pb-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    SetGlobal("TMP", dir_);
    SetGlobal("FIXTURES", FixtureDir());
  }
  void TearDown() override {
    if (L_) lua_close(L_);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // Runs a chunk; "" when it ran, else the error text.
  std::string Run(const std::string& code) {
    if (luaL_loadbuffer(L_, code.data(), code.size(), "=test") || lua_pcall(L_, 0, 0, 0)) {
      std::string error = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "(error object)";
      lua_pop(L_, 1);
      return error;
    }
    return "";
  }

  void SetGlobal(const char* name, const std::string& value) {
    lua_pushlstring(L_, value.data(), value.size());
    lua_setglobal(L_, name);
  }
  std::string GlobalString(const char* name) {
    lua_getglobal(L_, name);
    size_t n = 0;
    const char* s = lua_tolstring(L_, -1, &n);
    std::string out = s ? std::string(s, n) : std::string();
    lua_pop(L_, 1);
    return out;
  }

  // protoc's descriptor set of the fixtures (imports included), loaded into
  // pb; its path is the global SET.
  void LoadFixtures() {
    std::string out;
    const std::string set = dir_ + "/set.pb";
    int rc = Shell("protoc --include_imports --descriptor_set_out=" + set + " -I " + FixtureDir() +
                       " pb_all.proto pb_legacy.proto",
                   out);
    ASSERT_EQ(rc, 0) << out;
    SetGlobal("SET", set);
    ASSERT_EQ(Run("pb = require 'pb'\n"
                  "local data = assert(require('pb.io').read(SET))\n"
                  "local ok, n = pb.load(data)\n"
                  "check(ok and n == #data, 'load', tostring(ok), n, #data)\n"),
              "");
  }

  lua_State* L_ = nullptr;
  std::string dir_;
  std::vector<std::string> log_;
};

}  // namespace pbtest
