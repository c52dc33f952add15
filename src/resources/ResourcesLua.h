// The Lua-visible classes of the resources subsystem, registered with the
// binding layer (the pattern is described in core/CoreLua.h).
#pragma once

namespace TarnCore {

// TarnCore.LanguageType, AppInfo and ResourceLoad, and the engine asset types
// ResourceLoad hands out (Engine.TextAsset, Material, AudioClip, Sprite).
// Registers the core's classes first. Main thread; later calls do nothing.
void RegisterResourcesLua();

}  // namespace TarnCore
