// ByteRanges: the Range header of a file request, read as the HTTP standard
// asks of a server (RFC 9110, 14.2): a header that is not a valid "bytes="
// set, or names another unit, is ignored and the whole file is sent; valid
// ranges are cut to the file, those that start past its end dropped, and
// overlapping or touching ones merged, so a request of thousands of copies
// of one range costs one range. More than kMaxRanges left after merging is
// answered with the whole file: a client that wants that many pieces does
// better with one answer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace TarnRelease {

struct ByteRange {
  std::int64_t first = 0, last = 0;  // both included
  bool operator==(const ByteRange&) const = default;
};

struct RangeAnswer {
  enum Kind { Whole, Partial, Unsatisfiable } kind = Whole;
  std::vector<ByteRange> ranges;  // Partial: sorted, disjoint, not touching
};

inline constexpr std::size_t kMaxRanges = 16;

// header: the Range header's value ("" when there is none); size: the file's.
RangeAnswer ReadRangeHeader(const std::string& header, std::int64_t size);

}  // namespace TarnRelease
