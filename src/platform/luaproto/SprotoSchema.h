// A sproto schema in memory, loaded from its binary form (itself a sproto
// message of the fixed meta-schema), and the reader of one encoded struct
// that both the loader and the decoder walk. Everything read here may come
// from the network: every length is checked against the bytes there are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace luaproto::sproto {

enum class Kind { Integer = 0, Boolean = 1, String = 2, Double = 3, Struct = 4 };

struct Type;

struct Field {
  std::string name;
  int tag = 0;
  Kind kind = Kind::Integer;
  bool array = false;
  bool binary = false;      // a string field of raw bytes
  int decimal = 0;          // integer(n): the value is scaled by 10^n
  double scale = 1;         // 10^decimal
  int typeId = -1;          // struct fields
  const Type* type = nullptr;
  int key = -1;             // main index tag of *T(key)
  bool map = false;         // *T()
  const Field* keyField = nullptr;    // *T(key) and *T(): the element's key
  const Field* valueField = nullptr;  // *T(): the element's value
};

struct Type {
  std::string name;
  std::vector<Field> fields;  // ascending tags
  int maxSlots = 0;           // the most header slots an encoding can need
  const Field* byTag(int64_t tag) const;
};

struct Protocol {
  std::string name;
  int tag = 0;
  const Type* request = nullptr;
  const Type* response = nullptr;
  bool confirm = false;
};

struct Schema {
  std::vector<std::unique_ptr<Type>> types;
  std::vector<Protocol> protocols;
  std::unordered_map<std::string, const Type*> byName;

  const Type* find(std::string_view name) const;
  const Protocol* protocolByName(std::string_view name) const;
  const Protocol* protocolByTag(int64_t tag) const;
};

// The loaded schema, or null when the binary is not a valid schema.
std::unique_ptr<Schema> LoadSchema(const void* data, size_t size);

// One field of an encoded struct as the wire has it: an inline value, or a
// chunk of the data part.
struct WireField {
  int64_t tag = 0;
  bool inlined = false;
  uint32_t value = 0;
  const unsigned char* data = nullptr;
  uint32_t size = 0;
};

// Calls each(element, n) for every element of an array chunk of
// length-prefixed elements (structs, strings); false when a length runs past
// the chunk or each fails.
template <class Each>
bool ForEachSized(const unsigned char* data, size_t size, Each each) {
  const unsigned char* p = data;
  const unsigned char* end = data + size;
  while (p < end) {
    if (end - p < 4) return false;
    const uint32_t n = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                       static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    p += 4;
    if (n > static_cast<size_t>(end - p)) return false;
    if (!each(p, n)) return false;
    p += n;
  }
  return true;
}

// Walks the fields of one encoded struct.
class StructReader {
 public:
  // False when the header does not fit the bytes.
  bool open(const unsigned char* data, size_t size);
  // The next field; false at the end or on a bad chunk (then failed()).
  bool next(WireField& field);
  bool failed() const { return failed_; }
  // Bytes of the struct read so far (header and the chunks consumed).
  size_t consumed() const { return static_cast<size_t>(data_ - begin_); }

 private:
  const unsigned char* begin_ = nullptr;
  const unsigned char* slots_ = nullptr;
  const unsigned char* data_ = nullptr;
  const unsigned char* end_ = nullptr;
  int count_ = 0;
  int index_ = 0;
  int64_t tag_ = -1;
  bool failed_ = false;
};

}  // namespace luaproto::sproto
