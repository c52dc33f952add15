// The Lua-visible classes of the networking subsystem, registered with the
// binding layer (the pattern is described in core/CoreLua.h).
#pragma once

namespace TarnCore {

// TarnCore.HTTPResponse, HttpData, HTTPRequest and ParseUtil by name;
// TarnCore.MinaClient hidden (reached through reflection). Registers the
// core's classes first. Main thread; later calls do nothing.
void RegisterNetLua();

}  // namespace TarnCore
