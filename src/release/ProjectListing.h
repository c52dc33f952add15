// ProjectListing: the content files of a project folder, as a pack takes
// them. Depth first, each folder's entries in name order, so every machine
// lists them (and reports them) in one order. Hidden entries are skipped;
// at the top only the content folders (Lua/, Config/, Release/, res/, ui/)
// are entered, and the project file is left to its own reader. A link is
// followed only to a file inside the project (release/ProjectBounds.h),
// never to a folder; the output folder is skipped wherever it lies.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "release/PackError.h"

namespace TarnRelease {

inline constexpr char kProjectFileName[] = "tarn.json";

struct ListedFile {
  std::string rel;   // its name in the project, with '/'
  std::string disk;  // its path on the disk
};

// The files of project to pack; what cannot be packed is added to errors
// (the pack stops) or to warnings (the file is left out). Nothing is
// listed when the output folder lies inside a content folder.
std::vector<ListedFile> ListProject(const std::filesystem::path& project, const std::filesystem::path& out,
                                    std::vector<PackError>& errors, std::vector<std::string>& warnings);

}  // namespace TarnRelease
