// The registered types of one "pb" state (messages, enums, map entries, read
// from binary descriptor sets) and the options that shape encode and decode.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace luaproto {

// Field types, numbered as descriptors number them.
enum PbFieldType : int {
  kDouble = 1, kFloat = 2, kInt64 = 3, kUint64 = 4, kInt32 = 5, kFixed64 = 6, kFixed32 = 7, kBool = 8,
  kString = 9, kGroup = 10, kMessage = 11, kBytes = 12, kUint32 = 13, kEnum = 14, kSfixed32 = 15,
  kSfixed64 = 16, kSint32 = 17, kSint64 = 18,
};

const char* PbScalarName(int type);     // "int32", ...; null for message/enum/group
int PbScalarType(const std::string& name);  // inverse; 0 if none
uint32_t PbWireTypeOf(int type);
bool PbIsPackable(int type);

struct PbType;

struct PbField {
  std::string name;
  int32_t number = 0;
  int type = 0;
  std::string type_name;  // ".pkg.T" for message and enum fields
  PbType* sub = nullptr;  // resolved type_name, null while unknown
  bool repeated = false;
  bool packed = false;
  bool required = false;
  bool has_default = false;
  std::string default_value;  // the descriptor's text form
  int oneof = -1;             // index into the type's oneofs
  bool presence = false;      // written even when equal to its zero value
};

struct PbEnumValue {
  std::string name;
  int32_t number;
};

struct PbType {
  std::string name;      // ".pkg.Outer.Inner"
  std::string basename;  // "Inner"
  bool is_enum = false;
  bool is_map = false;
  bool proto3 = false;
  std::vector<PbField> fields;  // in field-number order
  std::vector<std::string> oneofs;
  std::vector<PbEnumValue> values;  // declaration order

  const PbField* FieldByNumber(int32_t number) const;
  const PbField* FieldByName(const std::string& name) const;
  const PbEnumValue* ValueByName(const std::string& name) const;
  const PbEnumValue* ValueByNumber(int32_t number) const;
  void Index();  // sorts fields and builds the lookups below

 private:
  std::unordered_map<int32_t, size_t> by_number_;
  std::unordered_map<std::string, size_t> by_name_;
  std::unordered_map<std::string, size_t> value_by_name_;
  std::unordered_map<int32_t, size_t> value_by_number_;
};

enum class PbInt64Mode { kNumber, kString, kHexString };
enum class PbDefaultMode { kAuto, kNone, kValues, kMetatable };

struct PbOptions {
  bool enum_as_value = false;
  PbInt64Mode int64 = PbInt64Mode::kNumber;
  PbDefaultMode defaults = PbDefaultMode::kAuto;
  bool hooks = false;
  bool enchooks = false;
  bool encode_defaults = false;
  bool decode_default_array = false;
  bool encode_order = false;
  bool decode_default_message = false;
};

struct PbState {
  std::unordered_map<std::string, std::unique_ptr<PbType>> types;
  std::vector<PbType*> order;  // registration order, for pb.types()
  PbOptions options;
  // Lua registry references of this state's tables (name -> value): decode
  // hooks, encode hooks, default tables and their metatables.
  int hooks_ref = -2;
  int enchooks_ref = -2;
  int defaults_ref = -2;
  int busy = 0;  // encodes and decodes running (hooks may re-enter)

  // ".a.B" for "a.B" or ".a.B"; null when unknown.
  PbType* Find(const std::string& name) const;
  void Remove(const std::string& name);
  void Clear();
  void Resolve();  // re-points every field at its current type

  // Parses a binary FileDescriptorSet and registers its types. On failure
  // returns false with what was consumed in offset and leaves the types
  // registered before the failing file.
  bool Load(const uint8_t* data, size_t size, size_t& offset, std::string& error);
};

std::string PbFullName(const std::string& name);

}  // namespace luaproto
