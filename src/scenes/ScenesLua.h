// The scenes layer's Lua-visible classes, registered with the binding layer
// (the pattern is described in core/CoreLua.h): TarnCore.LevelManager,
// TarnCore.RecycleManager, TarnCore.DelayedDestroy and
// TarnCore.SceneObjectUtil, member for member in the order the scripts are
// promised. The two managers are reached through InstanceManager.Level and
// InstanceManager.Recycle (registered by the launcher).
#pragma once

namespace TarnCore {

// Registers the core's classes first (the manager base, the engine's scene
// objects and components). Main thread; later calls do nothing.
void RegisterScenesLua();

}  // namespace TarnCore
