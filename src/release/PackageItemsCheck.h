// PackageItemsCheck: the items of a UI package description and every child
// below them, checked as the toolkit will build them, so that a child it
// would skip at run time ("child of unknown type") fails the pack instead,
// named by where it sits: items[1] "LobbyWindow" > children[0] "icon".
//
//   an item     an object with a "name"; "type" "component" (the default),
//               "button", "progress" or "image"
//   a child     an object; either "src", naming a component item of this
//               package ("Button", "ui://Lobby/Button") or of a package it
//               depends on ("ui://Common/Button"), or a "type": "component"
//               (the default), "button", "progress", "text", "richtext",
//               "graph" or "loader". An image is not a child: a "loader"
//               child shows it, its "url" naming the image item
//   a loader    its "url", when it is a "ui://" address, names an item of
//               this package or of one it depends on
//   children    the same, at any depth
//
// Items of another package are not seen here: naming one needs only the
// dependency, which the packer checks is in the project.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <rapidjson/document.h>

namespace TarnRelease {

std::optional<std::string> CheckPackageItems(const rapidjson::Value& items, const std::string& package,
                                             const std::vector<std::string>& dependencies);

}  // namespace TarnRelease
