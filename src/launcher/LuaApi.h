// The framework's Lua-visible API as a whole. Each folder registers its own
// classes with the binding layer (Register<Folder>Lua in <Folder>Lua.h);
// this, in the top layer, calls every one of them in layer order, and the
// reference (docs/lua-api.md, `tarn lua-api`) is read from what they
// registered. Start-up calls RegisterLuaApi before the Lua host exists, so
// every Lua state has the whole API.
#pragma once

#include <string>

namespace TarnCore {

// Registers every Lua-visible class of this build (and the engine types);
// later calls do nothing. Main thread.
void RegisterLuaApi();

// The Markdown reference of that API (docs/lua-api.md is this text):
// every class scripts can reach, its members in registration order, their
// kinds, arguments and results.
std::string LuaApiReference();

}  // namespace TarnCore
