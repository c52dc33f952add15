// The promised Lua-visible API, as data (see LuaApiTable.cpp).
#pragma once

#include <string>
#include <vector>

namespace TarnCore {

struct ExpectedLuaClass {
  std::string name;                  // "TarnCore.LuaManager"; global classes bare
  std::vector<std::string> members;  // in registration order
};

const std::vector<ExpectedLuaClass>& ExpectedLuaApi();

}  // namespace TarnCore
