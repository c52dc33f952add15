// The one Lua-state fixture of the protocol modules' tests: a LuaJIT state
// with the host's native libraries opened as scripts get them, a prelude of
// Lua checks every chunk may use, bytes helpers, a temporary folder, the
// fixtures folder and commands (protoc, Python) run with their output.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "luabind/Libraries.h"
#include "luabind/LuaException.h"
#include "luabind/LuaState.h"

namespace luaproto_test {

inline std::filesystem::path FixtureDir() {
  return std::filesystem::path(TARN_SOURCE_DIR) / "tests" / "luaproto" / "fixtures";
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Runs a command line; its exit status (-1 when it did not exit) and what it
// printed (stdout and stderr).
inline int RunCommand(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A fresh folder of the test, removed with everything in it.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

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
// For pb's 64-bit values: eq(a, b) compares deeply reading "#" strings and
// large integral numbers as the same value (and NaN as NaN), check(cond, ...)
// raises with its words, raises(f, pattern) wants a Lua pattern in the error.
inline const char* kPrelude = R"lua(
function hex(s)
  return (s:gsub(".", function(c) return string.format("%02X ", c:byte()) end):gsub(" $", ""))
end
function unhex(h)
  return (h:gsub("%s", ""):gsub("..", function(x) return string.char(tonumber(x, 16)) end))
end
-- Deep equality; loose reads "#" strings and large integral numbers as the
-- same 64-bit value and NaN as equal to NaN.
local function norm(v)
  if type(v) == "number" and v == math.floor(v) and (v > 4294967295 or v < -2147483648) then
    return string.format("#%.0f", v)
  end
  return v
end
local function compare(a, b, path, loose)
  if loose then a, b = norm(a), norm(b) end
  if type(a) ~= type(b) then
    return false, path .. ": " .. type(a) .. " vs " .. type(b) .. " (" .. tostring(a) .. " vs " .. tostring(b) .. ")"
  end
  if type(a) ~= "table" then
    if a == b or (loose and a ~= a and b ~= b) then return true end
    return false, path .. ": " .. tostring(a) .. " vs " .. tostring(b)
  end
  for k, v in pairs(a) do
    local ok, why = compare(v, b[k], path .. "." .. tostring(k), loose)
    if not ok then return false, why end
  end
  for k in pairs(b) do
    if a[k] == nil then return false, path .. "." .. tostring(k) .. ": missing on the left" end
  end
  return true
end
function same(a, b, path)
  return compare(a, b, path or "value", false)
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
function check(cond, ...)
  if not cond then error(table.concat({...}, " "), 2) end
end
function eq(a, b, what)
  local ok, why = compare(a, b, "value", true)
  if not ok then error((what or "") .. " " .. why, 2) end
end
function raises(fn, pattern)
  local ok, err = pcall(fn)
  if ok then error("no error (expected " .. pattern .. ")", 2) end
  if not tostring(err):find(pattern) then error("error '" .. tostring(err) .. "' lacks '" .. pattern .. "'", 2) end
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

  // The error text of a chunk, "" when it ran: EXPECT_EQ(Error(...), "")
  // shows a failed check, and a chunk that must fail gives its message.
  std::string Error(const std::string& code) {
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
