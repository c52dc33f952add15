// ProjectBounds: what a pack may take from the disk, and where it may write.
// A link in the project is followed only to a file inside the project (a
// link out of it would ship whatever it names, a system file or another
// game's key, to every player), and the output folder may not lie inside
// a content folder (its outputs would be packed as content, or hide the
// folder they lie in).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "release/PackError.h"

namespace TarnRelease {

// The project folder as it really is (links resolved), for the checks below.
std::filesystem::path RealProjectFolder(const std::filesystem::path& project);

// The error for an output folder inside a content folder of the project.
std::optional<PackError> OutputFolderProblem(const std::filesystem::path& realProject, const std::filesystem::path& out);

// The error for a link (rel in the project, disk its path) whose target
// lies outside the project, or is missing.
std::optional<PackError> LinkProblem(const std::filesystem::path& realProject, const std::string& rel,
                                     const std::string& disk);

}  // namespace TarnRelease
