// The Lua-visible classes of the core, registered with the binding layer.
//
// Every framework folder has one such function, Register<Folder>Lua, in
// <Folder>Lua.h: it registers its own classes, and first the folders below
// it that its classes name, so that member signatures in the reference name
// their types and a base class exists before its derived ones. Each is
// idempotent; launcher/LuaApi.h calls all of them in layer order.
#pragma once

namespace TarnCore {

// The engine types (luabind/EngineTypes.h), TarnCore.BaseManager,
// TarnCore.LogUtil, Error, and TarnCore.Event, which scripts reach only
// through reflection. Main thread; later calls do nothing.
void RegisterCoreLua();

}  // namespace TarnCore
