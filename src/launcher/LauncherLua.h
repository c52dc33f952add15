// The Lua-visible classes of the launcher layer, registered with the binding
// layer (the pattern is described in core/CoreLua.h).
#pragma once

namespace TarnCore {

// InstanceManager: the registry is core's, but its Lua face hands out the
// managers of every layer by their own class, so it is registered here, at
// the top, where all of them are known. Registers the layers below first.
// Main thread; later calls do nothing.
void RegisterLauncherLua();

}  // namespace TarnCore
