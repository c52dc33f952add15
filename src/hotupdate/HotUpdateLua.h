// The hot update's Lua-visible classes, registered with the binding layer
// (the pattern is described in core/CoreLua.h).
#pragma once

namespace TarnCore {

// TarnCore.UrlManager, member for member in the order scripts are promised
// (the downloader and its workers are not visible to scripts). Registers the
// core first, for TarnCore.BaseManager. Main thread; later calls do nothing.
void RegisterHotUpdateLua();

}  // namespace TarnCore
