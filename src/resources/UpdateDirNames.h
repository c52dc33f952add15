// The names a server's manifest may give a file, and the names it may not:
// the update directory holds the release's files beside the client's own
// records, so an entry named after one of those would be stored over it
// (a downloaded "appinfo.json" carries the server's total hash, and the
// client would then believe an unfinished update complete).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace TarnCore::UpdateDirNames {

// The files and folders, relative to the update directory, that the client
// keeps there itself. A release file may be none of them nor lie below one.
std::span<const std::string_view> OwnNames();

// Whether name is one of OwnNames() or lies below one of them.
bool IsOwnName(std::string_view name);

// Nothing when a server's manifest entry named name, listed in the list
// whose names begin with listPrefix ("res/", "Lua/", "Config/",
// "Release/"), may be fetched and stored; otherwise why not, as a text
// that follows the name ("is the client's own assetinfo.json", ...).
std::optional<std::string> WhyNotReleaseFile(std::string_view name, std::string_view listPrefix);

}  // namespace TarnCore::UpdateDirNames
