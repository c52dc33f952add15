// Bytes that do not compress: xorshift noise from a seed, the same for the
// same seed, so that a small patch or a small compressed size shows that a
// reference was used rather than that the data was easy.
#pragma once

#include <cstddef>
#include <string>

namespace tarn_test {

inline std::string NoiseBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

}  // namespace tarn_test
