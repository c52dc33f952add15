// The framework's default content: the files under content/ at the top of
// the repository (the update screens' UI package "GameUpdate" in
// content/ui/GameUpdate/, the tip texts in content/res/Json/TipsConfig.json),
// compiled into the launcher. The packing tool puts the same files into
// every package that does not bring its own; the client falls back to them
// when an installed package has neither, so an update never fails for want
// of its screens or their words.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "release/Packer.h"

namespace TarnCore {

// Every default file, named like a project file ("ui/GameUpdate/package.json").
const std::vector<TarnRelease::EmbeddedFile>& DefaultContentFiles();

// A default file by its name relative to content/; nothing when there is
// none. The bytes live as long as the program.
std::optional<std::string_view> DefaultContentFile(std::string_view name);

// Gives ExUIPackage every default UI package (content/ui/<Package>/) as a
// built-in package, added from these files when its bundle is missing.
void RegisterDefaultUiPackages();

}  // namespace TarnCore
