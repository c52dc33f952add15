// Schema binaries for the sproto tests, written by a small encoder of the
// meta-schema here (not by the library under test), so that a fault of the
// library's own encoder cannot hide in its schemas.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace luaproto_test {

// One field of an encoded struct: an integer, a boolean or a data chunk.
struct Item {
  int tag;
  enum { Int, Bool, Chunk } kind;
  int64_t value = 0;
  std::string chunk;
};

inline Item Int(int tag, int64_t v) { return {tag, Item::Int, v, {}}; }
inline Item Bool(int tag, bool v) { return {tag, Item::Bool, v ? 1 : 0, {}}; }
inline Item Chunk(int tag, std::string bytes) { return {tag, Item::Chunk, 0, std::move(bytes)}; }

inline void PutLE(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// items in ascending tag order.
inline std::string EncodeStruct(const std::vector<Item>& items) {
  std::vector<uint16_t> slots;
  std::string data;
  int last = -1;
  for (const Item& it : items) {
    if (it.tag - last - 1 > 0) slots.push_back(static_cast<uint16_t>((it.tag - last - 2) * 2 + 1));
    last = it.tag;
    if (it.kind == Item::Bool) {
      slots.push_back(it.value ? 4 : 2);
    } else if (it.kind == Item::Int && it.value >= 0 && it.value < 0x7fff) {
      slots.push_back(static_cast<uint16_t>((it.value + 1) * 2));
    } else if (it.kind == Item::Int) {
      slots.push_back(0);
      PutLE(data, 4, 4);
      PutLE(data, static_cast<uint64_t>(it.value), 4);
    } else {
      slots.push_back(0);
      PutLE(data, it.chunk.size(), 4);
      data += it.chunk;
    }
  }
  std::string out;
  PutLE(out, slots.size(), 2);
  for (uint16_t s : slots) PutLE(out, s, 2);
  return out + data;
}

inline std::string StructArray(const std::vector<std::string>& elements) {
  std::string out;
  for (const std::string& e : elements) {
    PutLE(out, e.size(), 4);
    out += e;
  }
  return out;
}

enum Builtin { kInteger = 0, kBoolean = 1, kString = 2, kDouble = 3, kStruct = -1 };

struct FieldSpec {
  std::string name;
  int tag;
  int builtin;       // Builtin, or kStruct
  int type = -1;     // struct: type id; integer: decimal places; string: 1 = binary
  bool array = false;
  int key = -1;
  bool map = false;
};

inline std::string FieldBinary(const FieldSpec& f) {
  std::vector<Item> items{Chunk(0, f.name)};
  if (f.builtin != kStruct) items.push_back(Int(1, f.builtin));
  if (f.type >= 0) items.push_back(Int(2, f.type));
  items.push_back(Int(3, f.tag));
  if (f.array) items.push_back(Bool(4, true));
  if (f.key >= 0) items.push_back(Int(5, f.key));
  if (f.map) items.push_back(Bool(6, true));
  return EncodeStruct(items);
}

struct TypeSpec {
  std::string name;
  std::vector<FieldSpec> fields;
};

struct ProtocolSpec {
  std::string name;
  int tag;
  int request = -1, response = -1;
  bool confirm = false;
};

// Types must be given sorted by name: their index is their id.
inline std::string SchemaBinary(const std::vector<TypeSpec>& types, const std::vector<ProtocolSpec>& protocols = {}) {
  std::vector<std::string> typeBins;
  for (const TypeSpec& t : types) {
    std::vector<std::string> fields;
    for (const FieldSpec& f : t.fields) fields.push_back(FieldBinary(f));
    std::vector<Item> items{Chunk(0, t.name)};
    if (!fields.empty()) items.push_back(Chunk(1, StructArray(fields)));
    typeBins.push_back(EncodeStruct(items));
  }
  std::vector<std::string> protoBins;
  for (const ProtocolSpec& p : protocols) {
    std::vector<Item> items{Chunk(0, p.name), Int(1, p.tag)};
    if (p.request >= 0) items.push_back(Int(2, p.request));
    if (p.response >= 0) items.push_back(Int(3, p.response));
    if (p.confirm) items.push_back(Bool(4, true));
    protoBins.push_back(EncodeStruct(items));
  }
  std::vector<Item> group;
  if (!typeBins.empty()) group.push_back(Chunk(0, StructArray(typeBins)));
  if (!protoBins.empty()) group.push_back(Chunk(1, StructArray(protoBins)));
  return EncodeStruct(group);
}

// The schema of the published examples: Data (id 0) and Person (id 1).
inline std::string ExampleSchema() {
  return SchemaBinary({
      {"Data",
       {{"numbers", 0, kInteger, -1, true},
        {"bools", 1, kBoolean, -1, true},
        {"number", 2, kInteger},
        {"bignumber", 3, kInteger},
        {"double", 4, kDouble},
        {"doubles", 5, kDouble, -1, true},
        {"fpn", 6, kInteger, 2}}},
      {"Person",
       {{"name", 0, kString}, {"age", 1, kInteger}, {"marital", 2, kBoolean}, {"children", 3, kStruct, 1, true}}},
  });
}

}  // namespace luaproto_test
