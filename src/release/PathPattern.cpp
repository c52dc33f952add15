// Pattern matching segment by segment. "**" backtracks over whole segments
// and "*" over characters of one; project paths are a few segments deep, so
// the plain recursive search costs nothing worth a compiled form.
#include "release/PathPattern.h"

#include <vector>

namespace TarnRelease {

namespace {

std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) {
      out.push_back(path.substr(start));
      return out;
    }
    out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
}

bool SegmentMatches(std::string_view p, std::string_view s) {
  if (p.empty()) return s.empty();
  if (p.front() == '*') {
    for (std::size_t skip = 0; skip <= s.size(); ++skip)
      if (SegmentMatches(p.substr(1), s.substr(skip))) return true;
    return false;
  }
  if (s.empty()) return false;
  if (p.front() != '?' && p.front() != s.front()) return false;
  return SegmentMatches(p.substr(1), s.substr(1));
}

bool Match(const std::vector<std::string_view>& p, std::size_t i, const std::vector<std::string_view>& s,
           std::size_t j) {
  if (i == p.size()) return j == s.size();
  if (p[i] == "**") {
    for (std::size_t k = j; k <= s.size(); ++k)
      if (Match(p, i + 1, s, k)) return true;
    return false;
  }
  return j < s.size() && SegmentMatches(p[i], s[j]) && Match(p, i + 1, s, j + 1);
}

}  // namespace

bool PathMatches(std::string_view pattern, std::string_view path) {
  return Match(Segments(pattern), 0, Segments(path), 0);
}

}  // namespace TarnRelease
