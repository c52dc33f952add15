// Reading binary FileDescriptorSets into a PbState, and the type lookups.
// The set is itself protobuf: it is read with the same bounded reader as
// any message, and a set that fails anywhere registers nothing.
#include <algorithm>

#include "luaproto/PbState.h"
#include "luaproto/Wire.h"

namespace luaproto {

namespace {

// Indexed by the descriptor's type number. The null entries at 0, 10, 11 and 14 are no type,
// group, message and enum, which have no scalar name.
const char* const kScalarNames[] = {nullptr,   "double",  "float",   "int64",    "uint64", "int32",   "fixed64",
                                    "fixed32", "bool",    "string",  nullptr,    nullptr,  "bytes",   "uint32",
                                    nullptr,   "sfixed32", "sfixed64", "sint32", "sint64"};

constexpr int kMaxNesting = 100;

// One field of a descriptor message as read off the wire.
struct RawField {
  uint32_t number = 0;
  uint32_t wt = 0;
  uint64_t value = 0;
  // Points into the caller's bytes and is valid only as long as they are; text() makes a copy.
  const uint8_t* data = nullptr;
  size_t size = 0;
  std::string text() const { return std::string(reinterpret_cast<const char*>(data), size); }
};

// Sets the number and wire type, but only the value member that fits that wire type; the others
// keep what an earlier field left in a reused RawField. Callers must therefore test wt before they
// use value, data or size.
bool NextField(WireReader& r, RawField& f) {
  uint64_t tag;
  if (!r.varint(tag) || tag > 0xffffffffu || (tag >> 3) == 0) return false;
  f.number = static_cast<uint32_t>(tag >> 3);
  f.wt = static_cast<uint32_t>(tag & 7);
  uint32_t u32;
  switch (f.wt) {
    case kWireVarint: return r.varint(f.value);
    case kWireFixed64: return r.fixed64(f.value);
    case kWireFixed32:
      if (!r.fixed32(u32)) return false;
      f.value = u32;
      return true;
    case kWireBytes: return r.bytes(f.data, f.size);
    default: return SkipWireValue(r, f.wt, f.number, kMaxNesting);
  }
}

// Collects a whole set away from the state. ReadFile calls ReadMessage, ReadEnum and
// ReadExtension, and ReadMessage calls itself for nested types. Any failure stores its text in
// error and returns false up the chain; PbState::Load touches the state only after the last file
// has been read.
struct Loader {
  std::vector<std::unique_ptr<PbType>> types;
  // Extensions wait until every type of the set is known.
  struct Extension {
    std::string extendee;
    PbField field;
  };
  std::vector<Extension> extensions;
  std::string error;

  bool Fail(const char* what) {
    error = what;
    return false;
  }

  bool ReadField(const uint8_t* data, size_t size, bool proto3, PbField& out, std::string& extendee) {
    WireReader r(data, size);
    RawField f;
    // A field without a label counts as optional; below, 2 means required and 3 repeated.
    int label = 1;
    bool proto3_optional = false;
    // -1 means the option was not given, which must stay distinct from an explicit false.
    int packed_option = -1;
    while (!r.done()) {
      if (!NextField(r, f)) return Fail("bad field descriptor");
      switch (f.number) {
        case 1: if (f.wt == kWireBytes) out.name = f.text(); break;
        case 2: if (f.wt == kWireBytes) extendee = f.text(); break;
        case 3: if (f.wt == kWireVarint) out.number = static_cast<int32_t>(f.value); break;
        case 4: if (f.wt == kWireVarint) label = static_cast<int>(f.value); break;
        case 5: if (f.wt == kWireVarint) out.type = static_cast<int>(f.value); break;
        case 6: if (f.wt == kWireBytes) out.type_name = f.text(); break;
        case 7:
          if (f.wt == kWireBytes) {
            out.has_default = true;
            out.default_value = f.text();
          }
          break;
        case 8:
          if (f.wt == kWireBytes) {
            WireReader o(f.data, f.size);
            RawField of;
            while (!o.done()) {
              if (!NextField(o, of)) return Fail("bad field options");
              if (of.number == 2 && of.wt == kWireVarint) packed_option = of.value != 0;
            }
          }
          break;
        case 9: if (f.wt == kWireVarint) out.oneof = static_cast<int>(f.value); break;
        case 17: if (f.wt == kWireVarint) proto3_optional = f.value != 0; break;
        default: break;
      }
    }
    if (out.name.empty() || out.number <= 0) return Fail("field without name or number");
    // Type 0 is let through: a descriptor may give only a type name, and Resolve sets enum or
    // message once the named type is found.
    if (out.type < 0 || out.type > kSint64) return Fail("unknown field type");
    // Registered names start with a dot, so "pkg.Item" becomes ".pkg.Item" and matches them.
    if (!out.type_name.empty() && out.type_name[0] != '.') out.type_name = "." + out.type_name;
    out.repeated = label == 3;
    out.required = label == 2;
    // An explicit option decides; without one, packable repeated fields are packed in proto3 and
    // not in proto2.
    if (out.repeated && PbIsPackable(out.type)) out.packed = packed_option == -1 ? proto3 : packed_option == 1;
    // A proto3 optional sits in a synthetic oneof of its own; it is plain
    // presence, not a oneof scripts should see.
    if (proto3_optional) out.oneof = -2;
    // This must follow the oneof change above: a proto3 optional now has -2, differs from -1 and
    // so gets presence. A plain proto3 scalar does not, so its zero and its absence look the same.
    out.presence = !out.repeated && (!proto3 || out.oneof != -1 || out.type == kMessage || out.type == kGroup);
    return true;
  }

  bool ReadEnum(const uint8_t* data, size_t size, const std::string& scope) {
    auto type = std::make_unique<PbType>();
    type->is_enum = true;
    WireReader r(data, size);
    RawField f;
    while (!r.done()) {
      if (!NextField(r, f)) return Fail("bad enum descriptor");
      if (f.number == 1 && f.wt == kWireBytes) type->basename = f.text();
      if (f.number == 2 && f.wt == kWireBytes) {
        PbEnumValue value{"", 0};
        WireReader v(f.data, f.size);
        RawField vf;
        while (!v.done()) {
          if (!NextField(v, vf)) return Fail("bad enum value descriptor");
          if (vf.number == 1 && vf.wt == kWireBytes) value.name = vf.text();
          if (vf.number == 2 && vf.wt == kWireVarint) value.number = static_cast<int32_t>(vf.value);
        }
        if (value.name.empty()) return Fail("enum value without name");
        // Values keep the order of the declaration, on which the choice between aliases in Index
        // depends.
        type->values.push_back(std::move(value));
      }
    }
    if (type->basename.empty()) return Fail("enum without name");
    // Built after the loop because the name may come after the values. Scope ".pkg" and name
    // "Color" give ".pkg.Color"; an empty scope gives ".Color".
    type->name = scope + "." + type->basename;
    types.push_back(std::move(type));
    return true;
  }

  bool ReadMessage(const uint8_t* data, size_t size, const std::string& scope, bool proto3, int depth) {
    // Bounds the recursion through nested declarations, which input could otherwise drive until
    // the C++ stack ran out.
    if (depth > kMaxNesting) return Fail("types nested too deep");
    auto type = std::make_unique<PbType>();
    type->proto3 = proto3;
    // Nested declarations need the name, which may come after them.
    std::vector<std::pair<const uint8_t*, size_t>> nested, enums, fields, exts;
    WireReader r(data, size);
    RawField f;
    while (!r.done()) {
      if (!NextField(r, f)) return Fail("bad message descriptor");
      // The members read here are all length-delimited, so other wire types are passed over.
      if (f.wt != kWireBytes) continue;
      switch (f.number) {
        case 1: type->basename = f.text(); break;
        case 2: fields.emplace_back(f.data, f.size); break;
        case 3: nested.emplace_back(f.data, f.size); break;
        case 4: enums.emplace_back(f.data, f.size); break;
        case 6: exts.emplace_back(f.data, f.size); break;
        case 7: {
          WireReader o(f.data, f.size);
          RawField of;
          while (!o.done()) {
            if (!NextField(o, of)) return Fail("bad message options");
            if (of.number == 7 && of.wt == kWireVarint) type->is_map = of.value != 0;
          }
          break;
        }
        case 8: {
          WireReader o(f.data, f.size);
          RawField of;
          std::string name;
          while (!o.done()) {
            if (!NextField(o, of)) return Fail("bad oneof descriptor");
            if (of.number == 1 && of.wt == kWireBytes) name = of.text();
          }
          // One entry per oneof, in order and even if unnamed, since fields refer to them by
          // position.
          type->oneofs.push_back(name);
          break;
        }
        default: break;
      }
    }
    if (type->basename.empty()) return Fail("message without name");
    type->name = scope + "." + type->basename;
    for (auto [p, n] : fields) {
      PbField field;
      std::string extendee;
      if (!ReadField(p, n, proto3, field, extendee)) return false;
      // Fields are read after the loop, so the oneof list is complete here. With two oneofs, index
      // 2 is refused; the negative markers for no oneof pass.
      if (field.oneof >= static_cast<int>(type->oneofs.size())) return Fail("oneof index out of range");
      type->fields.push_back(std::move(field));
    }
    for (auto [p, n] : exts)
      if (!ReadExtension(p, n, proto3)) return false;
    // The name is copied because type is empty after the move in the next line.
    const std::string inner = type->name;
    types.push_back(std::move(type));
    for (auto [p, n] : enums)
      if (!ReadEnum(p, n, inner)) return false;
    for (auto [p, n] : nested)
      if (!ReadMessage(p, n, inner, proto3, depth + 1)) return false;
    return true;
  }

  bool ReadExtension(const uint8_t* data, size_t size, bool proto3) {
    Extension ext;
    if (!ReadField(data, size, proto3, ext.field, ext.extendee)) return false;
    if (ext.extendee.empty()) return Fail("extension without extendee");
    if (ext.extendee[0] != '.') ext.extendee = "." + ext.extendee;
    // Replaces what ReadField worked out: a single extension has presence even when it is a proto3
    // scalar.
    ext.field.presence = !ext.field.repeated;
    ext.field.oneof = -1;  // an extension belongs to no oneof of the type it extends
    extensions.push_back(std::move(ext));
    return true;
  }

  bool ReadFile(const uint8_t* data, size_t size) {
    std::string package;
    bool proto3 = false;
    std::vector<std::pair<const uint8_t*, size_t>> messages, enums, exts;
    WireReader r(data, size);
    RawField f;
    while (!r.done()) {
      if (!NextField(r, f)) return Fail("bad file descriptor");
      if (f.wt != kWireBytes) continue;
      switch (f.number) {
        case 2: package = f.text(); break;
        case 4: messages.emplace_back(f.data, f.size); break;
        case 5: enums.emplace_back(f.data, f.size); break;
        case 7: exts.emplace_back(f.data, f.size); break;
        // A file that names no syntax stays proto2.
        case 12: proto3 = f.text() == "proto3"; break;
        default: break;
      }
    }
    // The package and syntax may come after the declarations, so those were only noted in the loop
    // and are read from here on. Package "a.b" gives scope ".a.b", no package an empty one.
    const std::string scope = package.empty() ? "" : "." + package;
    for (auto [p, n] : enums)
      if (!ReadEnum(p, n, scope)) return false;
    for (auto [p, n] : messages)
      if (!ReadMessage(p, n, scope, proto3, 1)) return false;
    for (auto [p, n] : exts)
      if (!ReadExtension(p, n, proto3)) return false;
    return true;
  }
};

}  // namespace

const char* PbScalarName(int type) {
  return type > 0 && type <= kSint64 ? kScalarNames[type] : nullptr;
}

int PbScalarType(const std::string& name) {
  // Returns 0 for an unknown name, which cannot be mistaken for a type as they start at 1. The
  // null entries must be skipped before the comparison.
  for (int t = 1; t <= kSint64; ++t)
    if (kScalarNames[t] && name == kScalarNames[t]) return t;
  return 0;
}

// The default covers the other integer types, bool and enum, and also a type that is still 0.
uint32_t PbWireTypeOf(int type) {
  switch (type) {
    case kDouble: case kFixed64: case kSfixed64: return kWireFixed64;
    case kFloat: case kFixed32: case kSfixed32: return kWireFixed32;
    case kString: case kBytes: case kMessage: return kWireBytes;
    case kGroup: return kWireGroupStart;
    default: return kWireVarint;
  }
}

bool PbIsPackable(int type) {
  // A type of 0, not yet resolved, is not packable.
  return type != kString && type != kBytes && type != kMessage && type != kGroup && type > 0;
}

std::string PbFullName(const std::string& name) {
  return !name.empty() && name[0] == '.' ? name : "." + name;
}

// The maps hold positions in the vectors, so this must run again after any change to fields or
// values. Sorting comes first because it moves the fields. For two fields with one number or name
// the later entry wins, whereas for enum values emplace keeps the first.
void PbType::Index() {
  std::stable_sort(fields.begin(), fields.end(),
                   [](const PbField& a, const PbField& b) { return a.number < b.number; });
  by_number_.clear();
  by_name_.clear();
  value_by_name_.clear();
  value_by_number_.clear();
  for (size_t i = 0; i < fields.size(); ++i) {
    by_number_[fields[i].number] = i;
    by_name_[fields[i].name] = i;
  }
  for (size_t i = 0; i < values.size(); ++i) {
    value_by_name_.emplace(values[i].name, i);
    value_by_number_.emplace(values[i].number, i);  // the first of aliases names a number
  }
}

const PbField* PbType::FieldByNumber(int32_t number) const {
  auto it = by_number_.find(number);
  // The pointer leads into the fields vector, so it must not be kept across a reload, a new
  // extension or another Index.
  return it == by_number_.end() ? nullptr : &fields[it->second];
}
const PbField* PbType::FieldByName(const std::string& name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : &fields[it->second];
}
const PbEnumValue* PbType::ValueByName(const std::string& name) const {
  auto it = value_by_name_.find(name);
  return it == value_by_name_.end() ? nullptr : &values[it->second];
}
const PbEnumValue* PbType::ValueByNumber(int32_t number) const {
  auto it = value_by_number_.find(number);
  return it == value_by_number_.end() ? nullptr : &values[it->second];
}

PbType* PbState::Find(const std::string& name) const {
  auto it = types.find(PbFullName(name));
  return it == types.end() ? nullptr : it->second.get();
}

void PbState::Remove(const std::string& name) {
  auto it = types.find(PbFullName(name));
  if (it == types.end()) return;
  // order holds plain pointers to objects that types owns, so the entry has to leave order before
  // the erase below destroys the object.
  order.erase(std::remove(order.begin(), order.end(), it->second.get()), order.end());
  types.erase(it);
  // Fields elsewhere may still point at the destroyed type; resolving again sets their sub to
  // null.
  Resolve();
}

void PbState::Clear() {
  types.clear();
  order.clear();
}

void PbState::Resolve() {
  for (PbType* type : order)
    for (PbField& field : type->fields) {
      // Cleared first, so a field whose type is no longer registered ends with null and not a
      // stale pointer. Unknown names are no error here; the decoder reports them when such a field
      // arrives.
      field.sub = nullptr;
      if (field.type_name.empty()) continue;
      field.sub = Find(field.type_name);
      // Fills in a type the descriptor left open, and does not alter one that was declared.
      if (field.type == 0 && field.sub) field.type = field.sub->is_enum ? kEnum : kMessage;
    }
}

bool PbState::Load(const uint8_t* data, size_t size, size_t& offset, std::string& error) {
  Loader loader;
  WireReader r(data, size);
  offset = 0;
  RawField f;
  while (!r.done()) {
    if (!NextField(r, f)) {
      error = "bad descriptor set";
      return false;
    }
    if (f.number == 1 && f.wt == kWireBytes && !loader.ReadFile(f.data, f.size)) {
      error = loader.error;
      return false;
    }
    // Moves on only after an entry was read in full, so after a failure offset is where the bad
    // entry begins. On success it ends as the full size.
    offset = static_cast<size_t>(r.p - data);
  }
  // A type loaded again keeps its object, so fields of other types that
  // point at it stay valid; its contents are the new declaration's.
  for (auto& type : loader.types) {
    auto it = types.find(type->name);
    // order needs no change here, since the object keeps its address. A type declared twice within
    // one set takes this path too, and the later declaration wins.
    if (it != types.end()) {
      *it->second = std::move(*type);
    } else {
      // The pointer is taken before the move into types, after which the loader's entry is null.
      order.push_back(type.get());
      types.emplace(type->name, std::move(type));
    }
  }
  for (auto& ext : loader.extensions) {
    // Looked up after the types were merged, so an extension can reach a type from this set or an
    // earlier one. If the type is unknown or an enum, the extension is dropped and the load still
    // succeeds.
    PbType* target = Find(ext.extendee);
    if (!target || target->is_enum) continue;
    auto same = std::find_if(target->fields.begin(), target->fields.end(),
                             [&](const PbField& f) { return f.number == ext.field.number; });
    // An extension with a number already in use replaces that field, so loading the same set twice
    // adds no duplicates.
    if (same != target->fields.end()) *same = ext.field;
    else target->fields.push_back(ext.field);
  }
  // An extension may have been added to a type from an earlier load, so the whole list is indexed
  // again and not just the new types.
  for (PbType* type : order) type->Index();
  // Comes last, when the new types and extensions are in place, so references between files work
  // in either order.
  Resolve();
  offset = size;
  return true;
}

}  // namespace luaproto
