// Byte counts as a person reads them, in KB below a megabyte and MB (or GB)
// above, with one decimal place: "0.5 KB", "3.1 KB", "1.2 MB" (1024 bytes
// to a kilobyte).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tarn {

inline std::string ReadableSize(std::int64_t bytes) {
  char text[32];
  const double b = static_cast<double>(bytes);
  if (bytes < 1024 * 1024) std::snprintf(text, sizeof text, "%.1f KB", b / 1024.0);
  else if (bytes < 1024LL * 1024 * 1024) std::snprintf(text, sizeof text, "%.1f MB", b / (1024.0 * 1024.0));
  else std::snprintf(text, sizeof text, "%.1f GB", b / (1024.0 * 1024.0 * 1024.0));
  return text;
}

}  // namespace tarn
