// A Lua state with the host's native libraries open, the bytes helpers the
// tests of the protocol libraries share, and a deep comparison of tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "luabind/Libraries.h"
#include "luabind/LuaException.h"
#include "luabind/LuaState.h"

namespace luaproto_test {

inline std::string FromHex(const std::string& hex) {
  std::string out;
  int nibble = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<char>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

inline std::string ToHex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Lua helpers every chunk may use: hex(s) / unhex(h), same(a, b) (deep
// equality of plain values and tables), and expect_error(pattern, f, ...)
// which fails unless f raises an error containing pattern (plain text).
inline const char* kPrelude = R"lua(
function hex(s)
  return (s:gsub(".", function(c) return string.format("%02X ", c:byte()) end):gsub(" $", ""))
end
function unhex(h)
  return (h:gsub("%s", ""):gsub("..", function(x) return string.char(tonumber(x, 16)) end))
end
function same(a, b, path)
  path = path or "value"
  if type(a) ~= type(b) then return false, path .. ": " .. type(a) .. " vs " .. type(b) end
  if type(a) ~= "table" then
    if a == b then return true end
    return false, path .. ": " .. tostring(a) .. " vs " .. tostring(b)
  end
  for k, v in pairs(a) do
    local ok, why = same(v, b[k], path .. "." .. tostring(k))
    if not ok then return false, why end
  end
  for k in pairs(b) do
    if a[k] == nil then return false, path .. "." .. tostring(k) .. ": missing" end
  end
  return true
end
function assert_same(a, b, what)
  local ok, why = same(a, b)
  if not ok then error((what or "") .. " " .. why, 2) end
end
function assert_eq(a, b, what)
  if a ~= b then error(string.format("%s: %s ~= %s", what or "values", tostring(a), tostring(b)), 2) end
end
function expect_error(pattern, f, ...)
  local ok, err = pcall(f, ...)
  if ok then error("expected an error with '" .. pattern .. "'", 2) end
  if not tostring(err):find(pattern, 1, true) then
    error("error '" .. tostring(err) .. "' lacks '" .. pattern .. "'", 2)
  end
end
)lua";

class LuaFixture {
 public:
  LuaFixture() : state_(std::make_shared<luabind::LuaState>()) {
    luabind::OpenNativeLibraries(state_->L(), [this](const std::string& line) { missing_ += line + "\n"; });
    Run(kPrelude);
  }

  lua_State* L() const { return state_->L(); }
  const std::string& missing() const { return missing_; }

  // Runs a chunk; a Lua error fails the test with its message.
  void Run(const std::string& code) {
    try {
      state_->DoString(code, "test");
    } catch (const luabind::LuaException& e) {
      ADD_FAILURE() << e.what();
    }
  }

  // The error message of a chunk that must fail ("" when it did not).
  std::string Fails(const std::string& code) {
    try {
      state_->DoString(code, "test");
    } catch (const luabind::LuaException& e) {
      return e.message();
    }
    return "";
  }

  void SetString(const char* name, const std::string& bytes) {
    lua_pushlstring(L(), bytes.data(), bytes.size());
    lua_setglobal(L(), name);
  }

  std::string GetString(const char* name) {
    lua_getglobal(L(), name);
    size_t n = 0;
    const char* s = lua_tolstring(L(), -1, &n);
    std::string out = s ? std::string(s, n) : std::string();
    lua_pop(L(), 1);
    return out;
  }

 private:
  std::shared_ptr<luabind::LuaState> state_;
  std::string missing_;
};

}  // namespace luaproto_test
