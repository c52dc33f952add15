// What went wrong with one file of a pack: the file (relative to the project,
// or the output path) and the problem, printed as "file: problem", or as
// "file:line: problem" ("file:line:column: problem") when the problem names
// where in the file it is ("line 3: ...", "is not valid JSON: line 1, column
// 10: ..."), the form editors and terminals jump to.
#pragma once

#include <string>

namespace TarnRelease {

struct PackError {
  std::string file;
  std::string problem;
  std::string Text() const;
};

}  // namespace TarnRelease
