// The types of one "protobuf.c" environment: messages, fields and enums
// registered from binary descriptor sets, by full name without a leading
// dot ("pkg.Outer.Inner").
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace luaproto::pbc {

// Field types as descriptors number them.
enum FieldType : int {
  kDouble = 1, kFloat = 2, kInt64 = 3, kUInt64 = 4, kInt32 = 5, kFixed64 = 6, kFixed32 = 7, kBool = 8,
  kString = 9, kGroup = 10, kMessage = 11, kBytes = 12, kUInt32 = 13, kEnum = 14, kSFixed32 = 15,
  kSFixed64 = 16, kSInt32 = 17, kSInt64 = 18,
};
enum Label : int { kOptional = 1, kRequired = 2, kRepeated = 3 };

struct Enum {
  std::string name;
  std::vector<std::pair<std::string, int32_t>> values;  // declared order
  std::unordered_map<std::string, int32_t> byName;
  std::unordered_map<int32_t, std::string> byNumber;  // the first name of a value
};

struct Message;
struct RMessage;

struct Field {
  std::string name;
  uint32_t number = 0;
  int label = kOptional;
  int type = kInt32;
  bool packed = false;
  const Message* message = nullptr;
  const Enum* enumType = nullptr;
  // The default: bits of an integer (also enum value, bool), a real, or a
  // string (also the enum value's name).
  uint64_t defaultBits = 0;
  double defaultReal = 0;
  std::string defaultString;

  bool repeated() const { return label == kRepeated; }
  // The code the wrapper dispatches on: 1..11, +128 when repeated.
  int code() const;
  // The wire type a single value of this field is written with.
  int wireType() const;
};

struct Message {
  std::string name;
  std::vector<std::unique_ptr<Field>> fields;
  std::unordered_map<std::string, const Field*> byName;
  std::unordered_map<uint32_t, const Field*> byNumber;
  // The shared instance with every field absent, made on first use.
  mutable std::unique_ptr<RMessage> empty;
  Message();
  ~Message();
  const Field* field(const std::string& key) const {
    auto it = byName.find(key);
    return it == byName.end() ? nullptr : it->second;
  }
};

struct Env {
  std::unordered_map<std::string, std::unique_ptr<Message>> messages;
  std::unordered_map<std::string, std::unique_ptr<Enum>> enums;
  std::set<std::string> files;
  std::string lastError;

  const Message* message(const std::string& name) const {
    auto it = messages.find(name);
    return it == messages.end() ? nullptr : it->second.get();
  }
  const Enum* enumType(const std::string& name) const {
    auto it = enums.find(name);
    return it == enums.end() ? nullptr : it->second.get();
  }
  // Registers the files of a binary FileDescriptorSet; false with
  // lastError set when it cannot (nothing of a failed file stays).
  bool Register(const void* data, size_t size);
};

}  // namespace luaproto::pbc
