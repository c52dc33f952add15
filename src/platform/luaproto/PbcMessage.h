// Messages of "protobuf.c": a reader parsed eagerly from wire bytes (a copy:
// nothing points into the caller's string), and a writer that keeps fields
// in the order they are written and serialises on demand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "luaproto/PbcEnv.h"

namespace luaproto::pbc {

// The deepest nesting of messages a reader accepts.
constexpr int kMaxDepth = 100;

// One decoded value: integer bits (sign-extended for signed types, zigzag
// undone), a real, bytes, or a sub-message.
struct RValue {
  uint64_t bits = 0;
  double real = 0;
  std::string str;
  std::unique_ptr<RMessage> message;
};

struct RMessage {
  Env* env = nullptr;
  const Message* type = nullptr;
  std::unordered_map<const Field*, std::vector<RValue>> values;

  // Parses data as a message of type; null when it is malformed.
  static std::unique_ptr<RMessage> Parse(Env& env, const Message& type, const unsigned char* data, size_t size);
  const std::vector<RValue>* find(const Field* f) const {
    auto it = values.find(f);
    return it == values.end() || it->second.empty() ? nullptr : &it->second;
  }
};

// The shared reader with no field present, for absent sub-messages.
const RMessage& EmptyInstance(Env& env, const Message& type);

// Reads one non-message value of field f (wire type already checked) into
// bits/real; strings as a view into the input.
struct Scalar {
  uint64_t bits = 0;
  double real = 0;
  const unsigned char* data = nullptr;
  size_t size = 0;
};
bool ReadValue(const Field& f, const unsigned char*& p, const unsigned char* end, Scalar& v);
// Whether field f may arrive as a packed record.
bool Packable(const Field& f);

struct WMessage {
  Env* env = nullptr;
  const Message* type = nullptr;
  std::string body;  // fields written so far, in call order
  std::vector<std::pair<const Field*, std::string>> packed;
  std::vector<std::pair<const Field*, std::unique_ptr<WMessage>>> subs;
  std::string result;

  // Writes integer bits to f (encoded per its type); optional fields equal
  // to their default are left out.
  void writeInt(const Field& f, uint64_t bits);
  void writeReal(const Field& f, double x);
  void writeBytes(const Field& f, const char* s, size_t n);
  WMessage* addMessage(const Field& f);
  // The whole message: body, packed records, then sub-messages.
  void serialize(std::string& out) const;
};

// Appends one value of a non-message field: the key unless packed, then
// the encoding of bits/real per the field's type.
void AppendValue(std::string& out, const Field& f, uint64_t bits, double real, bool withKey);

}  // namespace luaproto::pbc
