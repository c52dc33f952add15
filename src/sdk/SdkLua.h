// The Lua-visible classes of the SDK bridge, registered with the binding
// layer (the pattern is described in core/CoreLua.h).
#pragma once

namespace TarnCore {

// TarnCore.Device, GameAnalysis, Account, GameAd and SDKCenter by name; Push,
// Share, GameVoice and BugReport hidden (reached through the registry and
// reflection). Registers the core's classes first. Main thread; later calls
// do nothing.
void RegisterSdkLua();

}  // namespace TarnCore
