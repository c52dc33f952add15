// Bytes that do not compress (xorshift noise from a seed, four bytes a
// step, fast enough for hundreds of MB), so that whatever a patch or a
// compressor saves comes from a reference and not from easy data.
#pragma once

#include <cstddef>
#include <string>

namespace tarn_bench {

inline std::string Noise(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes.replace(i, 4, reinterpret_cast<const char*>(&x), 4);
  }
  return bytes;
}

}  // namespace tarn_bench
