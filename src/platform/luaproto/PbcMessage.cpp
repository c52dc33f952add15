#include "luaproto/PbcMessage.h"

#include <cstring>

#include "luaproto/PbcWire.h"

namespace luaproto::pbc {

namespace w = pbcwire;

namespace {

bool Unsigned(const Field& f) {
  return f.type == kUInt32 || f.type == kUInt64 || f.type == kFixed32 || f.type == kFixed64;
}

std::unique_ptr<RMessage> ParseAt(Env& env, const Message& type, const unsigned char* data, size_t size, int depth) {
  if (depth > kMaxDepth) return nullptr;
  auto msg = std::make_unique<RMessage>();
  msg->env = &env;
  msg->type = &type;
  w::Reader r(data, size);
  while (!r.done()) {
    uint32_t number = 0;
    int wire = 0;
    if (!r.tag(number, wire)) return nullptr;
    auto it = type.byNumber.find(number);
    if (it == type.byNumber.end()) {
      if (!r.skip(wire, number)) return nullptr;
      continue;
    }
    const Field& f = *it->second;
    std::vector<RValue>& list = msg->values[&f];
    if (wire == w::kLen && Packable(f)) {
      const unsigned char* d = nullptr;
      size_t n = 0;
      if (!r.bytes(d, n)) return nullptr;
      const unsigned char* end = d + n;
      while (d < end) {
        Scalar s;
        if (!ReadValue(f, d, end, s)) return nullptr;
        RValue& v = list.emplace_back();
        v.bits = s.bits;
        v.real = s.real;
      }
      continue;
    }
    if (wire != f.wireType()) return nullptr;
    if (!f.repeated()) list.clear();
    RValue& v = list.emplace_back();
    if (f.type == kMessage) {
      const unsigned char* d = nullptr;
      size_t n = 0;
      if (!r.bytes(d, n)) return nullptr;
      v.message = ParseAt(env, *f.message, d, n, depth + 1);
      if (!v.message) return nullptr;
      continue;
    }
    Scalar s;
    if (!ReadValue(f, r.p, r.end, s)) return nullptr;
    v.bits = s.bits;
    v.real = s.real;
    if (s.data) v.str.assign(reinterpret_cast<const char*>(s.data), s.size);
  }
  return msg;
}

void PutValue(std::string& out, const Field& f, uint64_t bits, double real) {
  switch (f.type) {
    case kDouble: {
      uint64_t b;
      std::memcpy(&b, &real, 8);
      w::PutFixed64(out, b);
      break;
    }
    case kFloat: {
      const float x = static_cast<float>(real);
      uint32_t b;
      std::memcpy(&b, &x, 4);
      w::PutFixed32(out, b);
      break;
    }
    case kFixed32: case kSFixed32: w::PutFixed32(out, static_cast<uint32_t>(bits)); break;
    case kFixed64: case kSFixed64: w::PutFixed64(out, bits); break;
    case kSInt32: w::PutVarint(out, w::ZigZag32(static_cast<int32_t>(bits))); break;
    case kSInt64: w::PutVarint(out, w::ZigZag64(static_cast<int64_t>(bits))); break;
    case kInt32: w::PutVarint(out, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(bits)))); break;
    case kUInt32: case kEnum: w::PutVarint(out, static_cast<uint32_t>(bits)); break;
    case kBool: w::PutVarint(out, bits != 0); break;
    default: w::PutVarint(out, bits); break;  // int64, uint64
  }
}

}  // namespace

bool Packable(const Field& f) {
  return f.repeated() && f.type != kString && f.type != kBytes && f.type != kMessage;
}

bool ReadValue(const Field& f, const unsigned char*& p, const unsigned char* end, Scalar& v) {
  w::Reader r(p, static_cast<size_t>(end - p));
  switch (f.wireType()) {
    case w::kVarint: {
      uint64_t x = 0;
      if (!r.varint(x)) return false;
      switch (f.type) {
        case kInt32: case kEnum: v.bits = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(x))); break;
        case kUInt32: v.bits = static_cast<uint32_t>(x); break;
        case kSInt32: v.bits = static_cast<uint64_t>(static_cast<int64_t>(w::UnZigZag32(static_cast<uint32_t>(x)))); break;
        case kSInt64: v.bits = static_cast<uint64_t>(w::UnZigZag64(x)); break;
        case kBool: v.bits = x != 0; break;
        default: v.bits = x; break;
      }
      break;
    }
    case w::kFixed32: {
      uint32_t x = 0;
      if (!r.fixed32(x)) return false;
      if (f.type == kFloat) {
        float fl;
        std::memcpy(&fl, &x, 4);
        v.real = fl;
        v.bits = static_cast<uint64_t>(static_cast<int64_t>(fl >= -9.2e18f && fl <= 9.2e18f ? fl : 0));
        p = r.p;
        return true;
      }
      v.bits = f.type == kSFixed32 ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(x))) : x;
      break;
    }
    case w::kFixed64: {
      uint64_t x = 0;
      if (!r.fixed64(x)) return false;
      if (f.type == kDouble) {
        std::memcpy(&v.real, &x, 8);
        v.bits = static_cast<uint64_t>(static_cast<int64_t>(v.real >= -9.2e18 && v.real <= 9.2e18 ? v.real : 0));
        p = r.p;
        return true;
      }
      v.bits = x;
      break;
    }
    default:
      if (!r.bytes(v.data, v.size)) return false;
      p = r.p;
      return true;
  }
  v.real = Unsigned(f) ? static_cast<double>(v.bits) : static_cast<double>(static_cast<int64_t>(v.bits));
  p = r.p;
  return true;
}

std::unique_ptr<RMessage> RMessage::Parse(Env& env, const Message& type, const unsigned char* data, size_t size) {
  return ParseAt(env, type, data, size, 0);
}

const RMessage& EmptyInstance(Env& env, const Message& type) {
  if (!type.empty) {
    type.empty = std::make_unique<RMessage>();
    type.empty->env = &env;
    type.empty->type = &type;
  }
  return *type.empty;
}

void AppendValue(std::string& out, const Field& f, uint64_t bits, double real, bool withKey) {
  if (withKey) w::PutTag(out, f.number, f.wireType());
  PutValue(out, f, bits, real);
}

void WMessage::writeInt(const Field& f, uint64_t bits) {
  if (f.type == kDouble || f.type == kFloat) {
    writeReal(f, Unsigned(f) ? static_cast<double>(bits) : static_cast<double>(static_cast<int64_t>(bits)));
    return;
  }
  if (f.type == kString || f.type == kBytes || f.type == kMessage) return;
  if (f.label == kOptional) {
    // Compared as the field stores them: a 32-bit field sees 32 bits.
    const bool narrow = f.type == kInt32 || f.type == kUInt32 || f.type == kSInt32 || f.type == kFixed32 ||
                        f.type == kSFixed32 || f.type == kEnum;
    const uint64_t mask = narrow ? 0xffffffffu : ~uint64_t{0};
    if (f.type == kBool ? (bits != 0) == (f.defaultBits != 0) : (bits & mask) == (f.defaultBits & mask)) return;
  }
  if (f.packed) {
    for (auto& [field, data] : packed)
      if (field == &f) return PutValue(data, f, bits, 0);
    packed.emplace_back(&f, std::string());
    PutValue(packed.back().second, f, bits, 0);
    return;
  }
  AppendValue(body, f, bits, 0, true);
}

void WMessage::writeReal(const Field& f, double x) {
  if (f.type != kDouble && f.type != kFloat) {
    if (x != x) x = 0;
    const double limit = 9223372036854775807.0;
    const int64_t v = x >= limit ? INT64_MAX : x <= -limit ? INT64_MIN : static_cast<int64_t>(x);
    writeInt(f, static_cast<uint64_t>(v));
    return;
  }
  if (f.label == kOptional && x == f.defaultReal) return;
  if (f.packed) {
    for (auto& [field, data] : packed)
      if (field == &f) return PutValue(data, f, 0, x);
    packed.emplace_back(&f, std::string());
    PutValue(packed.back().second, f, 0, x);
    return;
  }
  AppendValue(body, f, 0, x, true);
}

void WMessage::writeBytes(const Field& f, const char* s, size_t n) {
  if (f.label == kOptional && f.defaultString.size() == n && std::memcmp(f.defaultString.data(), s, n) == 0) return;
  w::PutTag(body, f.number, w::kLen);
  w::PutVarint(body, n);
  body.append(s, n);
}

WMessage* WMessage::addMessage(const Field& f) {
  auto sub = std::make_unique<WMessage>();
  sub->env = env;
  sub->type = f.message;
  WMessage* raw = sub.get();
  subs.emplace_back(&f, std::move(sub));
  return raw;
}

void WMessage::serialize(std::string& out) const {
  out += body;
  for (const auto& [f, data] : packed) {
    w::PutTag(out, f->number, w::kLen);
    w::PutVarint(out, data.size());
    out += data;
  }
  std::string sub;
  for (const auto& [f, m] : subs) {
    sub.clear();
    m->serialize(sub);
    w::PutTag(out, f->number, w::kLen);
    w::PutVarint(out, sub.size());
    out += sub;
  }
}

}  // namespace luaproto::pbc
