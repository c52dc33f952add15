// Path patterns of a game project file: which files get which resource level,
// go into which bundle, or into the expansion file. Patterns match a file's
// path relative to the project, "/" separated, case-sensitive:
//
//   *     any characters within one segment      res/*.png
//   ?     one character within one segment       Lua/Level?.lua
//   **    a whole segment: zero or more segments res/HD/**   **/*.wav
//
// A pattern with no wildcard matches that one path.
#pragma once

#include <string_view>

namespace TarnRelease {

bool PathMatches(std::string_view pattern, std::string_view path);

}  // namespace TarnRelease
