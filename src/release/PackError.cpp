#include "release/PackError.h"

#include <cctype>

namespace TarnRelease {

namespace {

// Reads the digits at text[at...]; the number, or -1 when there are none.
long Number(const std::string& text, std::size_t& at) {
  const std::size_t begin = at;
  long n = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && at - begin < 9)
    n = n * 10 + (text[at++] - '0');
  return at > begin ? n : -1;
}

}  // namespace

std::string PackError::Text() const {
  if (file.empty()) return problem;
  // "<what>: line N[, column M]: <rest>" or "line N[, column M]: <rest>"
  for (std::size_t from = 0;;) {
    const std::size_t found = problem.find("line ", from);
    if (found == std::string::npos) break;
    from = found + 1;
    if (found != 0 && problem.compare(found - 2, 2, ": ") != 0) continue;
    std::size_t at = found + 5;
    const long line = Number(problem, at);
    if (line < 0) continue;
    long column = -1;
    if (problem.compare(at, 9, ", column ") == 0) {
      at += 9;
      column = Number(problem, at);
      if (column < 0) continue;
    }
    if (problem.compare(at, 2, ": ") != 0) continue;
    std::string position = file + ":" + std::to_string(line) + (column >= 0 ? ":" + std::to_string(column) : "");
    std::string what = found == 0 ? "" : problem.substr(0, found - 2) + ": ";
    return position + ": " + what + problem.substr(at + 2);
  }
  return file + ": " + problem;
}

}  // namespace TarnRelease
