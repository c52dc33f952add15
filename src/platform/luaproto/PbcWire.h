// Protobuf wire primitives for "protobuf.c": varints, zigzag, fixed-width
// little-endian values and a bounded reader over bytes that may come from a
// server. The reader never reads past its end: every read reports failure
// instead, and a varint longer than ten bytes is a failure, not a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace luaproto::pbcwire {

enum WireType : int { kVarint = 0, kFixed64 = 1, kLen = 2, kStartGroup = 3, kEndGroup = 4, kFixed32 = 5 };

inline void PutVarint(std::string& out, uint64_t v) {
  char buf[10];
  int n = 0;
  while (v >= 0x80) {
    buf[n++] = static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  buf[n++] = static_cast<char>(v);
  out.append(buf, static_cast<size_t>(n));
}

inline void PutFixed32(std::string& out, uint32_t v) {
  char buf[4];
  for (int i = 0; i < 4; ++i) buf[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  out.append(buf, 4);
}

inline void PutFixed64(std::string& out, uint64_t v) {
  char buf[8];
  for (int i = 0; i < 8; ++i) buf[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  out.append(buf, 8);
}

inline void PutTag(std::string& out, uint32_t number, int wire) {
  PutVarint(out, (static_cast<uint64_t>(number) << 3) | static_cast<uint64_t>(wire));
}

inline uint64_t ZigZag64(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
inline uint32_t ZigZag32(int32_t v) { return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31); }
inline int64_t UnZigZag64(uint64_t v) { return static_cast<int64_t>((v >> 1) ^ (~(v & 1) + 1)); }
inline int32_t UnZigZag32(uint32_t v) { return static_cast<int32_t>((v >> 1) ^ (~(v & 1) + 1)); }

inline uint32_t LoadLE32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t LoadLE64(const unsigned char* p) {
  return static_cast<uint64_t>(LoadLE32(p)) | static_cast<uint64_t>(LoadLE32(p + 4)) << 32;
}

// A cursor over [p, end).
struct Reader {
  const unsigned char* p;
  const unsigned char* end;

  Reader(const void* data, size_t size)
      : p(static_cast<const unsigned char*>(data)), end(static_cast<const unsigned char*>(data) + size) {}

  bool done() const { return p >= end; }
  size_t left() const { return static_cast<size_t>(end - p); }

  bool varint(uint64_t& v) {
    v = 0;
    for (int i = 0; i < 10; ++i) {
      if (p >= end) return false;
      const unsigned char b = *p++;
      v |= static_cast<uint64_t>(b & 0x7f) << (7 * i);
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  bool fixed32(uint32_t& v) {
    if (left() < 4) return false;
    v = LoadLE32(p);
    p += 4;
    return true;
  }
  bool fixed64(uint64_t& v) {
    if (left() < 8) return false;
    v = LoadLE64(p);
    p += 8;
    return true;
  }
  // A length-delimited value: its bytes stay in the input.
  bool bytes(const unsigned char*& data, size_t& size) {
    uint64_t n = 0;
    if (!varint(n) || n > left()) return false;
    data = p;
    size = static_cast<size_t>(n);
    p += n;
    return true;
  }
  // A field key; field number 0 is never valid.
  bool tag(uint32_t& number, int& wire) {
    uint64_t key = 0;
    if (!varint(key) || key > 0xffffffffu) return false;
    number = static_cast<uint32_t>(key >> 3);
    wire = static_cast<int>(key & 7);
    return number != 0;
  }
  // Skips the value of an unknown field. Groups nest only as deep as
  // depth allows, so a hostile input cannot recurse without bound.
  bool skip(int wire, uint32_t number, int depth = 0) {
    uint64_t v = 0;
    switch (wire) {
      case kVarint: return varint(v);
      case kFixed64:
        if (left() < 8) return false;
        p += 8;
        return true;
      case kFixed32:
        if (left() < 4) return false;
        p += 4;
        return true;
      case kLen: {
        const unsigned char* d = nullptr;
        size_t n = 0;
        return bytes(d, n);
      }
      case kStartGroup: {
        if (depth >= 100) return false;
        while (true) {
          uint32_t n = 0;
          int w = 0;
          if (!tag(n, w)) return false;
          if (w == kEndGroup) return n == number;
          if (!skip(w, n, depth + 1)) return false;
        }
      }
      default: return false;
    }
  }
};

}  // namespace luaproto::pbcwire
