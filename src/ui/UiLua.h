// The UI layer's Lua-visible classes: TarnCore.ExUIPackage, member for member
// in the order the scripts are promised.
#pragma once

namespace TarnCore {

// Describes the classes with the binding layer; call once, before the Lua
// state installs the API.
void RegisterUiLua();

}  // namespace TarnCore
