// The names the packer derives from a project file's path, in one place so
// that the checks, the planner and the framework defaults agree on them:
//
//   res/Heroes/Knight.tpl   asset path "heroes/knight.tpl" (its entry in the
//                           bundle), resource name "heroes/knight", resource
//                           key "assets/runresource/assetbundle/heroes/knight"
//   ui/Lobby/bg.png         package folder "Lobby"
#pragma once

#include <string>
#include <string_view>

namespace TarnRelease {

inline constexpr char kResourceKeyPrefix[] = "assets/runresource/assetbundle/";

std::string Lower(std::string_view text);
// The last segment's extension with its dot, in lower case; "" for none.
std::string ExtensionOf(std::string_view path);
// The path without the last segment's extension.
std::string WithoutExtension(std::string_view path);
// Of a path under res/.
std::string AssetPathOf(std::string_view path);
std::string ResourceNameOf(std::string_view path);
// Of a path under ui/.
std::string PackageFolderOf(std::string_view path);

}  // namespace TarnRelease
