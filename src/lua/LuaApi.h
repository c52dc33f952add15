// Registration of the framework's Lua-visible API with the binding layer.
// Each subsystem's classes are described here, member for member, in the
// order scripts are promised them (LuaApiTable.cpp); the binding layer
// installs them into every Lua state the manager creates.
#pragma once

#include <string>

namespace TarnCore {

// Describes every Lua-visible class of this build (and the engine types);
// later calls do nothing.
void RegisterLuaApi();

// The Markdown reference of that API (docs/lua-api.md is this text):
// every class scripts can reach, its members in registration order, their
// kinds, arguments and results.
std::string LuaApiReference();

}  // namespace TarnCore
