#include "luaproto/PbcEnv.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "luaproto/PbcMessage.h"
#include "luaproto/PbcWire.h"

namespace luaproto::pbc {

using pbcwire::Reader;

Message::Message() = default;
Message::~Message() = default;

int Field::code() const {
  int c = 0;
  switch (type) {
    case kInt32: case kSInt32: c = 1; break;
    case kDouble: case kFloat: c = 2; break;
    case kBool: c = 3; break;
    case kEnum: c = 4; break;
    case kString: c = 5; break;
    case kMessage: c = 6; break;
    case kFixed64: case kSFixed64: c = 7; break;
    case kFixed32: case kSFixed32: c = 8; break;
    case kBytes: c = 9; break;
    case kInt64: case kSInt64: c = 10; break;
    case kUInt32: case kUInt64: c = 11; break;
    default: return 0;
  }
  return repeated() ? c + 128 : c;
}

int Field::wireType() const {
  switch (type) {
    case kDouble: case kFixed64: case kSFixed64: return pbcwire::kFixed64;
    case kFloat: case kFixed32: case kSFixed32: return pbcwire::kFixed32;
    case kString: case kBytes: case kMessage: return pbcwire::kLen;
    default: return pbcwire::kVarint;
  }
}

namespace {

// The parts of a descriptor set this library uses, as read.
struct RawField {
  std::string name, extendee, typeName, defaultValue;
  bool hasDefault = false, packed = false;
  uint32_t number = 0;
  int label = kOptional, type = 0;
};
struct RawEnum {
  std::string name;
  std::vector<std::pair<std::string, int32_t>> values;
};
struct RawMessage {
  std::string name;
  std::vector<RawField> fields, extensions;
  std::vector<RawMessage> nested;
  std::vector<RawEnum> enums;
};
struct RawFile {
  std::string name, package;
  std::vector<std::string> deps;
  std::vector<RawMessage> messages;
  std::vector<RawEnum> enums;
  std::vector<RawField> extensions;
};

bool String(Reader& r, std::string& out) {
  const unsigned char* d = nullptr;
  size_t n = 0;
  if (!r.bytes(d, n)) return false;
  out.assign(reinterpret_cast<const char*>(d), n);
  return true;
}

// Walks the fields of one message, handing each to on(number, wire, r); the
// callback reads the value or returns false to have it skipped.
template <class On>
bool Walk(const unsigned char* data, size_t size, On on) {
  Reader r(data, size);
  while (!r.done()) {
    uint32_t number = 0;
    int wire = 0;
    if (!r.tag(number, wire)) return false;
    int handled = on(number, wire, r);  // 1 read, 0 skip, -1 bad
    if (handled < 0) return false;
    if (handled == 0 && !r.skip(wire, number)) return false;
  }
  return true;
}

template <class Fn>
int Sub(Reader& r, int wire, Fn fn) {
  if (wire != pbcwire::kLen) return -1;
  const unsigned char* d = nullptr;
  size_t n = 0;
  if (!r.bytes(d, n)) return -1;
  return fn(d, n) ? 1 : -1;
}

int Varint(Reader& r, int wire, uint64_t& v) {
  if (wire != pbcwire::kVarint) return -1;
  return r.varint(v) ? 1 : -1;
}

int Str(Reader& r, int wire, std::string& s) {
  if (wire != pbcwire::kLen) return -1;
  return String(r, s) ? 1 : -1;
}

bool ReadField(const unsigned char* d, size_t n, RawField& f) {
  return Walk(d, n, [&](uint32_t num, int wire, Reader& r) -> int {
    uint64_t v = 0;
    int got = 0;
    switch (num) {
      case 1: return Str(r, wire, f.name);
      case 2: return Str(r, wire, f.extendee);
      case 3: got = Varint(r, wire, v); f.number = static_cast<uint32_t>(v); return got;
      case 4: got = Varint(r, wire, v); f.label = static_cast<int>(v); return got;
      case 5: got = Varint(r, wire, v); f.type = static_cast<int>(v); return got;
      case 6: return Str(r, wire, f.typeName);
      case 7: f.hasDefault = true; return Str(r, wire, f.defaultValue);
      case 8:
        return Sub(r, wire, [&](const unsigned char* od, size_t on) {
          return Walk(od, on, [&](uint32_t onum, int owire, Reader& orr) -> int {
            if (onum != 2) return 0;
            uint64_t pv = 0;
            const int g = Varint(orr, owire, pv);
            f.packed = pv != 0;
            return g;
          });
        });
      default: return 0;
    }
  });
}

bool ReadEnum(const unsigned char* d, size_t n, RawEnum& e) {
  return Walk(d, n, [&](uint32_t num, int wire, Reader& r) -> int {
    if (num == 1) return Str(r, wire, e.name);
    if (num != 2) return 0;
    return Sub(r, wire, [&](const unsigned char* vd, size_t vn) {
      std::string name;
      int64_t number = 0;
      bool ok = Walk(vd, vn, [&](uint32_t vnum, int vwire, Reader& vr) -> int {
        if (vnum == 1) return Str(vr, vwire, name);
        if (vnum != 2) return 0;
        uint64_t v = 0;
        const int g = Varint(vr, vwire, v);
        number = static_cast<int64_t>(v);
        return g;
      });
      e.values.emplace_back(name, static_cast<int32_t>(number));
      return ok && !name.empty();
    });
  });
}

bool ReadMessage(const unsigned char* d, size_t n, RawMessage& m, int depth) {
  if (depth > 100) return false;
  return Walk(d, n, [&](uint32_t num, int wire, Reader& r) -> int {
    switch (num) {
      case 1: return Str(r, wire, m.name);
      case 2: case 6: {
        auto& list = num == 2 ? m.fields : m.extensions;
        return Sub(r, wire, [&](const unsigned char* fd, size_t fn) {
          list.emplace_back();
          return ReadField(fd, fn, list.back());
        });
      }
      case 3:
        return Sub(r, wire, [&](const unsigned char* nd, size_t nn) {
          m.nested.emplace_back();
          return ReadMessage(nd, nn, m.nested.back(), depth + 1);
        });
      case 4:
        return Sub(r, wire, [&](const unsigned char* ed, size_t en) {
          m.enums.emplace_back();
          return ReadEnum(ed, en, m.enums.back());
        });
      default: return 0;
    }
  });
}

bool ReadFile(const unsigned char* d, size_t n, RawFile& f) {
  return Walk(d, n, [&](uint32_t num, int wire, Reader& r) -> int {
    switch (num) {
      case 1: return Str(r, wire, f.name);
      case 2: return Str(r, wire, f.package);
      case 3: f.deps.emplace_back(); return Str(r, wire, f.deps.back());
      case 4:
        return Sub(r, wire, [&](const unsigned char* md, size_t mn) {
          f.messages.emplace_back();
          return ReadMessage(md, mn, f.messages.back(), 0);
        });
      case 5:
        return Sub(r, wire, [&](const unsigned char* ed, size_t en) {
          f.enums.emplace_back();
          return ReadEnum(ed, en, f.enums.back());
        });
      case 7:
        return Sub(r, wire, [&](const unsigned char* fd, size_t fn) {
          f.extensions.emplace_back();
          return ReadField(fd, fn, f.extensions.back());
        });
      default: return 0;
    }
  });
}

std::string Join(const std::string& scope, const std::string& name) { return scope.empty() ? name : scope + "." + name; }

// Bytes defaults are written C-escaped in descriptors.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    const char c = s[++i];
    if (c >= '0' && c <= '7') {
      int v = 0, k = 0;
      while (k < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7') v = v * 8 + (s[i++] - '0'), ++k;
      --i;
      out.push_back(static_cast<char>(v));
    } else if (c == 'n') out.push_back('\n');
    else if (c == 'r') out.push_back('\r');
    else if (c == 't') out.push_back('\t');
    else out.push_back(c);
  }
  return out;
}

// Registers one file into env; on failure env is as before.
class FileRegistrar {
 public:
  FileRegistrar(Env& env, const RawFile& file) : env_(env), file_(file) {}

  bool run() {
    for (const RawEnum& e : file_.enums) addEnum(file_.package, e);
    for (const RawMessage& m : file_.messages) declare(file_.package, m);
    if (!ok_) return rollback();
    for (const RawMessage& m : file_.messages) define(file_.package, m);
    for (const RawField& f : file_.extensions) extend(file_.package, f);
    if (!ok_) return rollback();
    for (auto& [message, field] : extensions_) {
      auto* m = const_cast<Message*>(message);
      m->byName[field->name] = field.get();
      m->byNumber[field->number] = field.get();
      m->fields.push_back(std::move(field));
    }
    env_.files.insert(file_.name);
    return true;
  }

 private:
  bool rollback() {
    for (const std::string& n : messages_) env_.messages.erase(n);
    for (const std::string& n : enums_) env_.enums.erase(n);
    return false;
  }

  void addEnum(const std::string& scope, const RawEnum& raw) {
    const std::string name = Join(scope, raw.name);
    if (raw.values.empty() || env_.enums.count(name)) {
      ok_ = false;
      return;
    }
    auto e = std::make_unique<Enum>();
    e->name = name;
    e->values = raw.values;
    for (const auto& [n, v] : raw.values) {
      e->byName.emplace(n, v);
      e->byNumber.emplace(v, n);
    }
    env_.enums.emplace(name, std::move(e));
    enums_.push_back(name);
  }

  void declare(const std::string& scope, const RawMessage& raw) {
    const std::string name = Join(scope, raw.name);
    if (env_.messages.count(name)) {
      ok_ = false;
      return;
    }
    auto m = std::make_unique<Message>();
    m->name = name;
    env_.messages.emplace(name, std::move(m));
    messages_.push_back(name);
    for (const RawEnum& e : raw.enums) addEnum(name, e);
    for (const RawMessage& n : raw.nested) declare(name, n);
  }

  // A type name of a descriptor: fully qualified with a leading dot, or
  // relative to the scope it appears in.
  template <class Find>
  auto resolve(const std::string& scope, const std::string& ref, Find find) -> decltype(find(ref)) {
    if (!ref.empty() && ref[0] == '.') return find(ref.substr(1));
    std::string s = scope;
    while (true) {
      if (auto found = find(Join(s, ref))) return found;
      if (s.empty()) return nullptr;
      const size_t dot = s.rfind('.');
      s = dot == std::string::npos ? std::string() : s.substr(0, dot);
    }
  }

  std::unique_ptr<Field> makeField(const std::string& scope, const RawField& raw, const std::string& name) {
    auto f = std::make_unique<Field>();
    f->name = name;
    f->number = raw.number;
    f->label = raw.label;
    f->type = raw.type;
    f->packed = raw.packed && raw.label == kRepeated;
    if (raw.number == 0 || raw.number > 0x1fffffff || f->type < kDouble || f->type > kSInt64) {
      ok_ = false;
      return nullptr;
    }
    if (f->type == kMessage || f->type == kEnum || (f->type == 0 && !raw.typeName.empty())) {
      const Message* m = resolve(scope, raw.typeName, [&](const std::string& n) { return env_.message(n); });
      const Enum* e = m ? nullptr : resolve(scope, raw.typeName, [&](const std::string& n) { return env_.enumType(n); });
      if (m) f->type = kMessage, f->message = m;
      else if (e) f->type = kEnum, f->enumType = e;
      else {
        ok_ = false;
        return nullptr;
      }
    }
    setDefault(*f, raw);
    return f;
  }

  void setDefault(Field& f, const RawField& raw) {
    const std::string& v = raw.defaultValue;
    switch (f.type) {
      case kEnum:
        f.defaultString = f.enumType->values.front().first;
        f.defaultBits = static_cast<uint64_t>(static_cast<int64_t>(f.enumType->values.front().second));
        if (raw.hasDefault) {
          auto it = f.enumType->byName.find(v);
          if (it != f.enumType->byName.end()) {
            f.defaultString = v;
            f.defaultBits = static_cast<uint64_t>(static_cast<int64_t>(it->second));
          }
        }
        break;
      case kString: f.defaultString = v; break;
      case kBytes: f.defaultString = Unescape(v); break;
      case kDouble: case kFloat:
        if (!raw.hasDefault) break;
        if (v == "inf") f.defaultReal = HUGE_VAL;
        else if (v == "-inf") f.defaultReal = -HUGE_VAL;
        else if (v == "nan") f.defaultReal = NAN;
        else f.defaultReal = std::strtod(v.c_str(), nullptr);
        break;
      case kBool: f.defaultBits = v == "true" ? 1 : 0; break;
      case kUInt32: case kUInt64: case kFixed32: case kFixed64:
        if (raw.hasDefault) f.defaultBits = std::strtoull(v.c_str(), nullptr, 10);
        break;
      case kMessage: break;
      default:
        if (raw.hasDefault) f.defaultBits = static_cast<uint64_t>(std::strtoll(v.c_str(), nullptr, 10));
        break;
    }
    if (f.type != kDouble && f.type != kFloat) f.defaultReal = static_cast<double>(static_cast<int64_t>(f.defaultBits));
  }

  void define(const std::string& scope, const RawMessage& raw) {
    const std::string name = Join(scope, raw.name);
    Message* m = env_.messages.at(name).get();
    for (const RawField& rf : raw.fields) {
      if (rf.type == kGroup) continue;  // groups are not supported: read as unknown fields
      auto f = makeField(name, rf, rf.name);
      if (!f) return;
      m->byName[f->name] = f.get();
      m->byNumber[f->number] = f.get();
      m->fields.push_back(std::move(f));
    }
    for (const RawField& rf : raw.extensions) extend(name, rf);
    for (const RawMessage& n : raw.nested) define(name, n);
  }

  void extend(const std::string& scope, const RawField& raw) {
    if (raw.type == kGroup) return;
    const Message* target = resolve(scope, raw.extendee, [&](const std::string& n) { return env_.message(n); });
    if (!target) {
      ok_ = false;
      return;
    }
    auto f = makeField(scope, raw, Join(scope, raw.name));
    if (f) extensions_.emplace_back(target, std::move(f));
  }

  Env& env_;
  const RawFile& file_;
  bool ok_ = true;
  std::vector<std::string> messages_, enums_;
  std::vector<std::pair<const Message*, std::unique_ptr<Field>>> extensions_;
};

}  // namespace

bool Env::Register(const void* data, size_t size) {
  std::vector<RawFile> files;
  const bool read = Walk(static_cast<const unsigned char*>(data), size, [&](uint32_t num, int wire, Reader& r) -> int {
    if (num != 1) return 0;
    return Sub(r, wire, [&](const unsigned char* d, size_t n) {
      files.emplace_back();
      return ReadFile(d, n, files.back());
    });
  });
  if (!read) {
    lastError = "register open google.protobuf.FileDescriptorSet fail";
    return false;
  }
  if (files.empty()) {
    lastError = "register empty";
    return false;
  }
  std::vector<const RawFile*> pending;
  for (const RawFile& f : files)
    if (!this->files.count(f.name)) pending.push_back(&f);
  while (!pending.empty()) {
    bool progress = false;
    for (auto it = pending.begin(); it != pending.end();) {
      bool ready = true;
      for (const std::string& dep : (*it)->deps)
        if (!this->files.count(dep)) ready = false;
      if (!ready) {
        ++it;
        continue;
      }
      if (!this->files.count((*it)->name) && !FileRegistrar(*this, **it).run()) {
        lastError = "register open fail";
        return false;
      }
      it = pending.erase(it);
      progress = true;
    }
    if (!progress) {
      lastError = "register dependency error";
      return false;
    }
  }
  return true;
}

}  // namespace luaproto::pbc
