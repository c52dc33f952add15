// The zero-packing of sproto: 8-byte words, each as a bit mask of its
// non-zero bytes and those bytes, with runs of dense words copied whole.
#include <cstring>
#include <string>

#include "luaproto/SprotoCodec.h"

namespace luaproto::sproto {

// Packs a word as a mask byte and its non-zero bytes: 05 00 00 07 00 00 00 00 has bits 0 and 3 set
// and becomes 09 05 07. The last word is padded with zeros, so 10 bytes unpack to 16.
void Pack(const unsigned char* data, size_t size, std::string& out) {
  out.clear();
  const size_t words = (size + 7) / 8;
  auto word = [&](size_t i, unsigned char w[8]) {
    const size_t at = i * 8;
    const size_t n = size - at < 8 ? size - at : 8;
    std::memset(w, 0, 8);
    std::memcpy(w, data + at, n);
    int nonzero = 0;
    for (int b = 0; b < 8; ++b) nonzero += w[b] != 0;
    return nonzero;
  };
  unsigned char w[8];
  size_t i = 0;
  while (i < words) {
    const int nonzero = word(i, w);
    if (nonzero == 8) {
      // A run starts at a word without zeros and goes on while words have at least 6 non-zero
      // bytes, up to 256 words, since the count minus one must fit a byte. A full word always
      // takes this path, so an ordinary mask is never 0xff.
      size_t j = i + 1;
      unsigned char v[8];
      while (j < words && j - i < 256 && word(j, v) >= 6) ++j;
      out.push_back(static_cast<char>(0xff));
      out.push_back(static_cast<char>(j - i - 1));
      for (size_t k = i; k < j; ++k) {
        word(k, v);
        out.append(reinterpret_cast<const char*>(v), 8);
      }
      i = j;
      continue;
    }
    unsigned char tag = 0;
    const size_t at = out.size();
    out.push_back(0);
    for (int b = 0; b < 8; ++b)
      if (w[b]) {
        tag |= static_cast<unsigned char>(1u << b);
        out.push_back(static_cast<char>(w[b]));
      }
    out[at] = static_cast<char>(tag);
    ++i;
  }
}

bool Unpack(const unsigned char* data, size_t size, std::string& out) {
  out.clear();
  const unsigned char* p = data;
  const unsigned char* end = data + size;
  while (p < end) {
    const unsigned char tag = *p++;
    if (tag == 0xff) {
      if (p == end) return false;
      // The count byte holds words minus one, so 0 means 8 raw bytes and 255 means 2048.
      const size_t n = (static_cast<size_t>(*p++) + 1) * 8;
      if (static_cast<size_t>(end - p) < n) return false;
      out.append(reinterpret_cast<const char*>(p), n);
      p += n;
      continue;
    }
    char w[8];
    for (int b = 0; b < 8; ++b) {
      if (tag & (1u << b)) {
        if (p == end) return false;
        w[b] = static_cast<char>(*p++);
      } else {
        w[b] = 0;
      }
    }
    out.append(w, 8);
  }
  return true;
}

}  // namespace luaproto::sproto
