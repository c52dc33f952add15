// The protobuf wire primitives of luaproto/Wire.h under the names
// "protobuf.c" uses: a reader that also reads field keys (field number 0 is
// never valid) and skips unknown values no deeper than 100 groups, so a
// hostile input cannot recurse without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "luaproto/Wire.h"

namespace luaproto::pbcwire {

enum WireType : int { kVarint = 0, kFixed64 = 1, kLen = 2, kStartGroup = 3, kEndGroup = 4, kFixed32 = 5 };

inline void PutVarint(std::string& out, uint64_t v) { AppendVarint(out, v); }
inline void PutFixed32(std::string& out, uint32_t v) { AppendFixed32(out, v); }
inline void PutFixed64(std::string& out, uint64_t v) { AppendFixed64(out, v); }
inline void PutTag(std::string& out, uint32_t number, int wire) {
  AppendVarint(out, (static_cast<uint64_t>(number) << 3) | static_cast<uint64_t>(wire));
}

using luaproto::UnZigZag32;
using luaproto::UnZigZag64;
using luaproto::ZigZag32;
using luaproto::ZigZag64;

constexpr int kMaxGroupDepth = 100;

struct Reader : WireReader {
  using WireReader::WireReader;

  bool tag(uint32_t& number, int& wire) {
    uint64_t key = 0;
    if (!varint(key) || key > 0xffffffffu) return false;
    number = static_cast<uint32_t>(key >> 3);
    wire = static_cast<int>(key & 7);
    return number != 0;
  }
  // Skips the value of an unknown field, depth groups in already.
  bool skip(int wire, uint32_t number, int depth = 0) {
    if (wire < 0) return false;
    return SkipWireValue(*this, static_cast<uint32_t>(wire), number, kMaxGroupDepth - depth);
  }
};

}  // namespace luaproto::pbcwire
