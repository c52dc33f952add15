// The UI layer's Lua-visible classes, registered with the binding layer (the
// pattern is described in core/CoreLua.h): TarnCore.ExUIPackage, member for
// member in the order the scripts are promised, and the UI toolkit's
// objects, components, windows and package items under the module "UI".
#pragma once

namespace TarnCore {

// Registers the core's classes first. Main thread; later calls do nothing.
void RegisterUiLua();

}  // namespace TarnCore
