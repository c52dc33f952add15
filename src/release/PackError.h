// What went wrong with one file of a pack: the file (relative to the project,
// or the output path) and the problem, printed as "file: problem".
#pragma once

#include <string>

namespace TarnRelease {

struct PackError {
  std::string file;
  std::string problem;
  std::string Text() const { return file.empty() ? problem : file + ": " + problem; }
};

}  // namespace TarnRelease
