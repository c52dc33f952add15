// NewProject: `tarn new DIR`, the smallest game project that packs and runs:
// a project file, "Lua/Main.lua" (which logs, loads a text resource and
// says when the launch is done) and that text resource.
#pragma once

#include <filesystem>
#include <string>

namespace TarnRelease {

// Writes the project into dir, which must be missing or empty; the game key
// is the folder's name made plain (letters, digits, "-" and "_"). Throws
// std::runtime_error saying why when it cannot.
void WriteNewProject(const std::filesystem::path& dir);

}  // namespace TarnRelease
