// The Lua-visible classes of the Lua host, registered with the binding layer
// (the pattern is described in core/CoreLua.h).
#pragma once

namespace TarnCore {

// TarnCore.LuaManager and TarnCore.SQLiteStaticReader. The host serves the
// layers it sits on, so this registers theirs first, in layer order (core,
// net, sdk, resources): every Lua state the manager makes has them. Main
// thread; later calls do nothing.
void RegisterLuaHostLua();

}  // namespace TarnCore
