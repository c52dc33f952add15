/*
 * Loads a schema from its binary form and reads the struct encoding that this form shares with
 * ordinary messages. LoadSchema first parses the bytes into Raw structs, which record what was
 * present, then builds and checks the types, and only then links them to each other and to the
 * protocols. That order lets a field refer to a type listed later. StructReader does the walking
 * underneath and takes its bytes by reference, so they must outlive it. Any violation makes
 * LoadSchema return null, and no partial schema escapes.
 */
#include "luaproto/SprotoSchema.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace luaproto::sproto {

namespace {

uint32_t U16(const unsigned char* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
uint32_t U32(const unsigned char* p) { return U16(p) | U16(p + 2) << 16; }

// An integer of the meta-schema: inline, or a 4- or 8-byte chunk.
std::optional<int64_t> Integer(const WireField& f) {
  // Inline values cannot be negative; a negative number comes as a chunk and is sign-extended
  // below.
  if (f.inlined) return static_cast<int64_t>(f.value);
  if (f.size == 4) return static_cast<int64_t>(static_cast<int32_t>(U32(f.data)));
  if (f.size == 8) return static_cast<int64_t>(static_cast<uint64_t>(U32(f.data)) | static_cast<uint64_t>(U32(f.data + 4)) << 32);
  return std::nullopt;
}

std::optional<std::string> Text(const WireField& f) {
  if (f.inlined) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(f.data), f.size);
}

std::optional<bool> Boolean(const WireField& f) {
  if (!f.inlined) return std::nullopt;
  return f.value != 0;
}

// Calls each(data, size) for every element of an array of structs.
template <class Each>
bool StructArray(const WireField& f, Each each) {
  return !f.inlined && ForEachSized(f.data, f.size, each);
}

// Calls each(field) for every field of the struct in data; false when the
// struct is malformed or each fails.
template <class Each>
bool ReadStruct(const unsigned char* data, size_t size, Each each) {
  StructReader r;
  if (!r.open(data, size)) return false;
  WireField f;
  while (r.next(f))
    if (!each(f)) return false;
  return !r.failed();
}

// Reads an array of structs into out, each element by read(data, size, element).
template <class Raw, class Read>
bool ReadArray(const WireField& f, std::vector<Raw>& out, Read read) {
  return StructArray(f, [&](const unsigned char* d, size_t n) {
    Raw raw;
    if (!read(d, n, raw)) return false;
    out.push_back(std::move(raw));
    return true;
  });
}

// One field of the meta-schema into its slot; false when it has the wrong kind.
bool Take(const WireField& f, std::optional<std::string>& out) {
  out = Text(f);
  return out.has_value();
}
bool Take(const WireField& f, std::optional<int64_t>& out) {
  out = Integer(f);
  return out.has_value();
}
bool Take(const WireField& f, bool& out) {
  std::optional<bool> b = Boolean(f);
  if (b) out = *b;
  return b.has_value();
}

// The optionals tell an absent entry from a zero one. The meaning of type depends on buildin:
// without it, type is an index into the schema's types; with it, type gives an integer's decimals
// or marks a string as binary.
struct RawField {
  std::optional<std::string> name;
  std::optional<int64_t> buildin, type, tag, key;
  bool array = false, map = false;
};

// Name and tag are required. An unknown tag fails the whole schema, whereas the message decoder
// skips fields it does not know.
bool ReadField(const unsigned char* data, size_t size, RawField& out) {
  return ReadStruct(data, size,
                    [&](const WireField& f) {
                      switch (f.tag) {
                        case 0: return Take(f, out.name);
                        case 1: return Take(f, out.buildin);
                        case 2: return Take(f, out.type);
                        case 3: return Take(f, out.tag);
                        case 4: return Take(f, out.array);
                        case 5: return Take(f, out.key);
                        case 6: return Take(f, out.map);
                        default: return false;
                      }
                    }) &&
         out.name && out.tag;
}

struct RawType {
  std::optional<std::string> name;
  std::vector<RawField> fields;
};

// A type needs a name but may have no fields at all.
bool ReadType(const unsigned char* data, size_t size, RawType& out) {
  int present = 0;
  return ReadStruct(data, size,
                    [&](const WireField& f) {
                      ++present;
                      if (f.tag == 0) return Take(f, out.name);
                      if (f.tag == 1) return ReadArray(f, out.fields, ReadField);
                      return false;
                    }) &&
         present > 0 && out.name;
}

struct RawProtocol {
  std::optional<std::string> name;
  std::optional<int64_t> tag, request, response;
  bool confirm = false;
};

bool ReadProtocol(const unsigned char* data, size_t size, RawProtocol& out) {
  return ReadStruct(data, size,
                    [&](const WireField& f) {
                      switch (f.tag) {
                        case 0: return Take(f, out.name);
                        case 1: return Take(f, out.tag);
                        case 2: return Take(f, out.request);
                        case 3: return Take(f, out.response);
                        case 4: return Take(f, out.confirm);
                        default: return false;
                      }
                    }) &&
         out.name && out.tag;
}

}  // namespace

// Checks that all counted slots fit before any is read. The tag starts at -1, so a first slot
// holding a value belongs to tag 0.
bool StructReader::open(const unsigned char* data, size_t size) {
  begin_ = data;
  end_ = data + size;
  failed_ = false;
  if (size < 2) return false;
  count_ = static_cast<int>(U16(data));
  if (static_cast<size_t>(count_) * 2 > size - 2) return false;
  slots_ = data + 2;
  data_ = slots_ + 2 * count_;
  index_ = 0;
  tag_ = -1;
  return true;
}

// Odd slots only move the tag forward; even ones yield a field. After tag 0, a slot of 7 adds 4,
// and the next value slot adds one more and lands on tag 5. Slot 2 is the inline value 0, while
// slot 0 takes the next chunk, so chunks are consumed strictly in slot order. Tags therefore
// always ascend.
bool StructReader::next(WireField& field) {
  while (index_ < count_) {
    const uint32_t v = U16(slots_ + 2 * index_++);
    if (v & 1) {
      tag_ += (v + 1) / 2;
      continue;
    }
    ++tag_;
    field.tag = tag_;
    if (v != 0) {
      field.inlined = true;
      field.value = v / 2 - 1;
      field.data = nullptr;
      field.size = 0;
      return true;
    }
    if (end_ - data_ < 4) {
      failed_ = true;
      return false;
    }
    const uint32_t n = U32(data_);
    // Compares with the bytes left instead of advancing the pointer first, so a huge length cannot
    // move it past the end.
    if (n > static_cast<size_t>(end_ - data_ - 4)) {
      failed_ = true;
      return false;
    }
    field.inlined = false;
    field.value = 0;
    field.data = data_ + 4;
    field.size = n;
    data_ += 4 + static_cast<size_t>(n);
    return true;
  }
  return false;
}

// The binary search relies on the ascending tags that LoadSchema enforces.
const Field* Type::byTag(int64_t tag) const {
  auto it = std::lower_bound(fields.begin(), fields.end(), tag, [](const Field& f, int64_t t) { return f.tag < t; });
  return it != fields.end() && it->tag == tag ? &*it : nullptr;
}

const Type* Schema::find(std::string_view name) const {
  auto it = byName.find(std::string(name));
  return it == byName.end() ? nullptr : it->second;
}

// A linear search that gives the first match in schema order, or null.
const Protocol* Schema::protocolByName(std::string_view name) const {
  for (const Protocol& p : protocols)
    if (p.name == name) return &p;
  return nullptr;
}

const Protocol* Schema::protocolByTag(int64_t tag) const {
  for (const Protocol& p : protocols)
    if (p.tag == tag) return &p;
  return nullptr;
}

std::unique_ptr<Schema> LoadSchema(const void* data, size_t size) {
  std::vector<RawType> rawTypes;
  std::vector<RawProtocol> rawProtocols;
  int present = 0;
  if (!ReadStruct(static_cast<const unsigned char*>(data), size, [&](const WireField& f) {
        // The schema has two possible parts, types at tag 0 and protocols at tag 1; either may be
        // absent.
        if (++present > 2) return false;
        if (f.tag == 0) return ReadArray(f, rawTypes, ReadType);
        if (f.tag == 1) return ReadArray(f, rawProtocols, ReadProtocol);
        return false;
      }))
    return nullptr;

  auto schema = std::make_unique<Schema>();
  const int64_t typeCount = static_cast<int64_t>(rawTypes.size());
  for (RawType& raw : rawTypes) {
    auto type = std::make_unique<Type>();
    type->name = *raw.name;
    int64_t last = -1;
    for (RawField& rf : raw.fields) {
      Field field;
      field.name = *rf.name;
      // Tags must rise strictly, which also rules out duplicates. byTag, the gap count in the
      // encoder and the decoder's parallel walk all depend on this order.
      if (*rf.tag <= last || *rf.tag > 0x7fffffff) return nullptr;
      last = *rf.tag;
      field.tag = static_cast<int>(*rf.tag);
      field.array = rf.array;
      if (rf.buildin) {
        if (*rf.buildin < 0 || *rf.buildin > 3) return nullptr;
        field.kind = static_cast<Kind>(*rf.buildin);
        if (field.kind == Kind::Integer && rf.type) {
          // The upper bound keeps 10^n finite as a double, whose largest value is about 1.8 *
          // 10^308.
          if (*rf.type < 0 || *rf.type > 300) return nullptr;
          field.decimal = static_cast<int>(*rf.type);
          field.scale = std::pow(10.0, field.decimal);
        }
        if (field.kind == Kind::String && rf.type) field.binary = *rf.type == 1;
      } else {
        // Only the range is checked here, against the count of all raw types, because the target
        // may not be built yet.
        if (!rf.type || *rf.type < 0 || *rf.type >= typeCount) return nullptr;
        field.kind = Kind::Struct;
        field.typeId = static_cast<int>(*rf.type);
      }
      if (rf.key) {
        if (!field.array || field.kind != Kind::Struct || *rf.key < 0) return nullptr;
        field.key = static_cast<int>(*rf.key);
      }
      if (rf.map) {
        if (!field.array || field.kind != Kind::Struct) return nullptr;
        field.map = true;
      }
      type->fields.push_back(std::move(field));
    }
    // Each field can need a value slot and one skip before it, and the middle term covers the
    // extra skips of very long gaps. Two fields with tags 0 and 5 give 2 * 2 + 0 + 1 = 5. The
    // encoder reserves this many, so a smaller number would let slots run into the data.
    type->maxSlots = 2 * static_cast<int>(type->fields.size()) + static_cast<int>((last + 1) / 32767) + 1;
    // Refuses a second type of the same name. The stored pointer stays valid because moving the
    // unique_ptr does not move the Type.
    if (!schema->byName.emplace(type->name, type.get()).second) return nullptr;
    schema->types.push_back(std::move(type));
  }
  // Struct references, main indexes and maps, once every type exists.
  for (auto& type : schema->types) {
    for (Field& field : type->fields) {
      if (field.kind != Kind::Struct) continue;
      field.type = schema->types[static_cast<size_t>(field.typeId)].get();
      if (field.key >= 0) {
        // The main index becomes a Lua table key when decoding, so it must exist in the element
        // type and be a single, non-struct value.
        const Field* key = field.type->byTag(field.key);
        if (!key || key->kind == Kind::Struct || key->array) return nullptr;
        field.keyField = key;
      }
      if (field.map) {
        if (field.type->fields.size() != 2) return nullptr;
        // A map's element has exactly two fields, the lower tag being the key and the other the
        // value; this replaces a keyField set from key above. The pointers go into the element
        // type's vector, so its fields must not be added or removed afterwards.
        field.keyField = &field.type->fields[0];
        field.valueField = &field.type->fields[1];
        if (field.keyField->kind == Kind::Struct || field.keyField->array) return nullptr;
      }
    }
  }
  for (RawProtocol& raw : rawProtocols) {
    Protocol p;
    p.name = *raw.name;
    if (*raw.tag < 0 || *raw.tag > 0x7fffffff) return nullptr;
    p.tag = static_cast<int>(*raw.tag);
    // A protocol without a request or response type keeps a null pointer there.
    if (raw.request) {
      if (*raw.request < 0 || *raw.request >= typeCount) return nullptr;
      p.request = schema->types[static_cast<size_t>(*raw.request)].get();
    }
    if (raw.response) {
      if (*raw.response < 0 || *raw.response >= typeCount) return nullptr;
      p.response = schema->types[static_cast<size_t>(*raw.response)].get();
    }
    p.confirm = raw.confirm;
    schema->protocols.push_back(std::move(p));
  }
  return schema;
}

}  // namespace luaproto::sproto
