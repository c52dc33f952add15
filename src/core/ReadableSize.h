// Byte counts as a person reads them, in KB below a megabyte and MB (or GB)
// above, with one decimal place: "0.5 KB", "3.1 KB", "1.2 MB" (1024 bytes
// to a kilobyte). The download bar and the tarn program's summaries share
// them, so a size reads the same on the screen and in the terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace TarnCore {

namespace readable_size_detail {
struct Unit {
  double divisor;
  const char* name;
};
inline Unit UnitOf(std::int64_t bytes) {
  if (bytes < 1024 * 1024) return {1024.0, "KB"};
  if (bytes < 1024LL * 1024 * 1024) return {1024.0 * 1024.0, "MB"};
  return {1024.0 * 1024.0 * 1024.0, "GB"};
}
}  // namespace readable_size_detail

inline std::string ReadableSize(std::int64_t bytes) {
  const auto unit = readable_size_detail::UnitOf(bytes);
  char text[48];
  std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(bytes) / unit.divisor, unit.name);
  return text;
}

// "1.2 / 3.4 MB": what arrived of a total, both in the total's unit.
inline std::string ReadableProgress(std::int64_t done, std::int64_t total) {
  const auto unit = readable_size_detail::UnitOf(total);
  char text[80];
  std::snprintf(text, sizeof text, "%.1f / %.1f %s", static_cast<double>(done) / unit.divisor,
                static_cast<double>(total) / unit.divisor, unit.name);
  return text;
}

}  // namespace TarnCore
