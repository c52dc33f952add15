// Reading a Range header: the syntax first (any fault: the header is
// ignored), then the ranges against the file.
#include "release/ByteRanges.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace TarnRelease {

namespace {

std::string Trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") + 1 - b);
}

// Digits only, at most 18 of them (so the value fits); nothing for "".
std::optional<std::int64_t> Number(const std::string& s) {
  if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoll(s);
}

struct Asked {
  std::optional<std::int64_t> first, last;  // "-n": no first, last = n
};

}  // namespace

RangeAnswer ReadRangeHeader(const std::string& header, std::int64_t size) {
  RangeAnswer whole;
  const std::string value = Trim(header);
  if (value.size() < 6) return whole;
  std::string unit = value.substr(0, 6);
  for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (unit != "bytes=") return whole;  // no header, or a unit not known here
  std::vector<Asked> asked;
  std::size_t start = 6;
  for (;;) {
    const std::size_t comma = value.find(',', start);
    const std::string part = Trim(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    // Empty elements of a list are allowed ("bytes=0-1, ,4-5").
    if (!part.empty()) {
      const std::size_t dash = part.find('-');
      if (dash == std::string::npos || part.find('-', dash + 1) != std::string::npos) return whole;
      const std::string a = part.substr(0, dash), b = part.substr(dash + 1);
      Asked one;
      if (!a.empty() && !(one.first = Number(a))) return whole;
      if (!b.empty() && !(one.last = Number(b))) return whole;
      if (!one.first && !one.last) return whole;
      asked.push_back(one);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (asked.empty()) return whole;

  RangeAnswer answer;
  answer.kind = RangeAnswer::Partial;
  for (const Asked& s : asked) {
    ByteRange r;
    if (!s.first) {  // the last n bytes
      if (*s.last == 0 || size == 0) continue;
      r = {std::max<std::int64_t>(0, size - *s.last), size - 1};
    } else {
      if (s.last && *s.last < *s.first) return RangeAnswer{RangeAnswer::Unsatisfiable, {}};
      if (*s.first >= size) continue;
      r = {*s.first, s.last ? std::min(*s.last, size - 1) : size - 1};
    }
    answer.ranges.push_back(r);
  }
  if (answer.ranges.empty()) return RangeAnswer{RangeAnswer::Unsatisfiable, {}};
  std::sort(answer.ranges.begin(), answer.ranges.end(),
            [](const ByteRange& x, const ByteRange& y) { return x.first < y.first; });
  std::vector<ByteRange> merged;
  for (const ByteRange& r : answer.ranges) {
    if (!merged.empty() && r.first <= merged.back().last + 1) merged.back().last = std::max(merged.back().last, r.last);
    else merged.push_back(r);
  }
  if (merged.size() > kMaxRanges) return whole;
  answer.ranges = std::move(merged);
  return answer;
}

}  // namespace TarnRelease
