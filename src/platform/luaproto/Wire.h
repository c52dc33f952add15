// Protobuf wire primitives: base-128 varints, zigzag, little-endian fixed
// values, over a bounded byte range. Every read checks the bytes it needs
// against the end first: the input may be anything a peer sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace luaproto {

enum WireType : uint32_t { kWireVarint = 0, kWireFixed64 = 1, kWireBytes = 2, kWireGroupStart = 3, kWireGroupEnd = 4, kWireFixed32 = 5 };

// A read cursor; a failed read leaves the cursor where it was.
struct WireReader {
  const uint8_t* p;
  const uint8_t* end;

  WireReader(const void* data, size_t size) : p(static_cast<const uint8_t*>(data)), end(p + size) {}
  size_t left() const { return static_cast<size_t>(end - p); }
  bool done() const { return p >= end; }

  // At most ten bytes; a tenth byte with its continuation bit set is refused.
  bool varint(uint64_t& out) {
    uint64_t v = 0;
    const uint8_t* q = p;
    for (int shift = 0; shift < 70; shift += 7) {
      if (q >= end) return false;
      uint8_t b = *q++;
      v |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) {
        out = v;
        p = q;
        return true;
      }
    }
    return false;
  }
  bool fixed32(uint32_t& out) {
    if (left() < 4) return false;
    out = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
          static_cast<uint32_t>(p[3]) << 24;
    p += 4;
    return true;
  }
  bool fixed64(uint64_t& out) {
    uint32_t lo, hi;
    const uint8_t* q = p;
    if (!fixed32(lo) || !fixed32(hi)) {
      p = q;
      return false;
    }
    out = static_cast<uint64_t>(hi) << 32 | lo;
    return true;
  }
  // A length-prefixed range; the length is checked against what is left
  // before anything is taken.
  bool bytes(const uint8_t*& data, size_t& size) {
    const uint8_t* q = p;
    uint64_t n;
    if (!varint(n)) return false;
    if (n > left()) {
      p = q;
      return false;
    }
    data = p;
    size = static_cast<size_t>(n);
    p += size;
    return true;
  }
  bool skip(size_t n) {
    if (n > left()) return false;
    p += n;
    return true;
  }
};

// Skips one value of wire type wt (the tag already read). A group is skipped
// to its matching end, at most depth groups deep.
inline bool SkipWireValue(WireReader& r, uint32_t wt, uint32_t number, int depth) {
  uint64_t v;
  uint32_t u32;
  const uint8_t* data;
  size_t size;
  switch (wt) {
    case kWireVarint: return r.varint(v);
    case kWireFixed64: return r.fixed64(v);
    case kWireFixed32: return r.fixed32(u32);
    case kWireBytes: return r.bytes(data, size);
    case kWireGroupStart:
      if (depth <= 0) return false;
      for (;;) {
        uint64_t tag;
        if (!r.varint(tag) || tag > 0xffffffffu) return false;
        uint32_t inner_wt = static_cast<uint32_t>(tag & 7), inner_number = static_cast<uint32_t>(tag >> 3);
        if (inner_wt == kWireGroupEnd) return inner_number == number;
        if (inner_number == 0 || !SkipWireValue(r, inner_wt, inner_number, depth - 1)) return false;
      }
    default: return false;
  }
}

// Skips the body of a group whose start tag was just read, and gives where
// its end tag begins (the body is [start, body_end)).
inline bool SkipGroup(WireReader& r, uint32_t number, int depth, const uint8_t*& body_end) {
  if (depth <= 0) return false;
  for (;;) {
    const uint8_t* at = r.p;
    uint64_t tag;
    if (!r.varint(tag) || tag > 0xffffffffu) return false;
    uint32_t wt = static_cast<uint32_t>(tag & 7), inner = static_cast<uint32_t>(tag >> 3);
    if (wt == kWireGroupEnd) {
      body_end = at;
      return inner == number;
    }
    if (inner == 0 || !SkipWireValue(r, wt, inner, depth - 1)) return false;
  }
}

inline uint64_t ZigZag64(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
inline int64_t UnZigZag64(uint64_t v) { return static_cast<int64_t>((v >> 1) ^ (~(v & 1) + 1)); }
inline uint32_t ZigZag32(int32_t v) { return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31); }
inline int32_t UnZigZag32(uint32_t v) { return static_cast<int32_t>((v >> 1) ^ (~(v & 1) + 1)); }

inline size_t VarintSize(uint64_t v) {
  size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

// Writes a varint into out (at least ten bytes); returns the bytes written.
inline size_t PutVarint(uint8_t* out, uint64_t v) {
  size_t n = 0;
  while (v >= 0x80) {
    out[n++] = static_cast<uint8_t>(v | 0x80);
    v >>= 7;
  }
  out[n++] = static_cast<uint8_t>(v);
  return n;
}

inline void AppendVarint(std::string& out, uint64_t v) {
  uint8_t tmp[10];
  out.append(reinterpret_cast<const char*>(tmp), PutVarint(tmp, v));
}
inline void AppendFixed32(std::string& out, uint32_t v) {
  char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
  out.append(b, 4);
}
inline void AppendFixed64(std::string& out, uint64_t v) {
  AppendFixed32(out, static_cast<uint32_t>(v));
  AppendFixed32(out, static_cast<uint32_t>(v >> 32));
}

// Inserts the varint length of out[from..] at from: the prefix of a
// length-delimited value whose body was written first.
inline void InsertLength(std::string& out, size_t from) {
  uint8_t tmp[10];
  size_t n = PutVarint(tmp, out.size() - from);
  out.insert(from, reinterpret_cast<const char*>(tmp), n);
}

}  // namespace luaproto
