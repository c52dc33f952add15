// The native Lua libraries the host links into the state, opened in a fixed
// order. Libraries this build does not have are reported, one line each,
// and skipped.
#pragma once

#include <functional>
#include <string>

struct lua_State;

namespace luabind {

// Opens "pb" (then its "pb.slice", "pb.buffer", "pb.conv", "pb.io"), "sproto.core", "protobuf.c", "lpeg", "bit", "socket.core" in
// that order (each as it registers itself; what it leaves on the stack is
// dropped, and a library that registered nothing under its name in
// package.loaded gets its returned table stored there), then "cjson" and "cjson.safe", whose module tables are stored in
// package.loaded under those names so that require finds them without a file.
// log receives one line per library that is not in this build.
void OpenNativeLibraries(lua_State* L, const std::function<void(const std::string&)>& log);

// Whether this build links the named library.
bool HasNativeLibrary(const std::string& name);

}  // namespace luabind
