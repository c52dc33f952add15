// Safe relative names. A backslash is refused rather than read as a
// separator: on the phone it is an ordinary character, on a Windows machine
// serving the release it is a separator, and the two would disagree about
// where the file is.
#include "release/SafeName.h"

namespace TarnRelease {

std::optional<std::string> UnsafeNameReason(std::string_view name) {
  if (name.empty()) return "is empty";
  if (name.front() == '/') return "is an absolute path";
  for (unsigned char c : name) {
    if (c == '\\') return "has a backslash";
    if (c < 0x20 || c == 0x7f) return "has a control character";
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view segment = name.substr(start, end - start);
    if (segment.empty()) return "has an empty segment";
    if (segment == "." || segment == "..") return "has a \"" + std::string(segment) + "\" segment";
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace TarnRelease
