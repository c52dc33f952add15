// Positional patterns and the one-pass decode of "protobuf.c". Both walk
// the wire bytes directly; neither raises on malformed data (patterns give
// nothing, the decode gives false).
#include <cstdint>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include <lua.hpp>

#include "luaproto/PbcEnv.h"
#include "luaproto/PbcLua.h"
#include "luaproto/PbcMessage.h"
#include "luaproto/PbcWire.h"

namespace luaproto::pbc {

namespace w = pbcwire;

// Converts between Lua argument lists and protobuf wire bytes by position, and decodes a whole
// message into a Lua table through a callback. BuildPattern resolves field names once into an
// ordered list; PatternPack and PatternUnpack then pair entry i of it with letter i of a format
// string, lower case for one value and upper case for an array table. PackValue and PushValue hold
// the per-letter conversions. DecodeInto uses no pattern: it looks fields up by number in the
// message type and hands sub-message bytes to the Lua function.
struct Pattern {
  Env* env = nullptr;
  const Message* type = nullptr;
  std::vector<const Field*> fields;  // in argument order
};

// Frees the field list but neither env nor type: the pattern holds bare pointers to both, so they
// have to outlive it.
void DeletePattern(Pattern* pattern) { delete pattern; }

namespace {

// Checks the spelling only; the type is not kept in the pattern, since the letters that drive
// conversion come with each pack or unpack call.
bool KnownCType(const std::string& c) { return c == "%d" || c == "%F" || c == "%D" || c == "%s" || c == "%a"; }

// Doubles as the validity check for format letters: PatternPack and PatternUnpack call it and drop
// the size, because an unknown letter raises here.
int LetterSize(lua_State* L, char c) {
  switch (c) {
    case 'b': case 'i': case 'p': return 4;
    case 'r': case 'x': case 'u': case 'd': return 8;
    case 's': case 'm': return 2 * static_cast<int>(sizeof(void*));
    case 'B': case 'I': case 'P': case 'R': case 'X': case 'U': case 'D': case 'S': case 'M': return 64;
    default: return luaL_error(L, "unknown format %c", c);
  }
}

Pattern* CheckPattern(lua_State* L, int index, const char* nullMessage) {
  void* p = lua_touserdata(L, index);
  if (!p) luaL_error(L, "%s", nullMessage);
  return static_cast<Pattern*>(p);
}

// Writes the Lua value at index as one value of f, per the letter (lower case).
void PackValue(lua_State* L, std::string& out, std::string* packed, const Field& f, char letter, int index) {
  uint64_t bits = 0;
  double real = 0;
  switch (letter) {
    case 'i': bits = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(luaL_optinteger(L, index, 0)))); break;
    case 'u': {
      const double x = luaL_optnumber(L, index, 0);
      // Converting an out-of-range double to an integer is undefined, so the limits are tested
      // first: -3 and NaN give 0, and 1e20 gives UINT64_MAX.
      bits = x <= 0 || x != x ? 0 : x >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(x);
      break;
    }
    case 'd': {
      const double x = luaL_optnumber(L, index, 0);
      // The literal 9223372036854775807.0 rounds to 2^63 as a double, one past INT64_MAX, so the
      // test has to catch equality too; 1e19 is clamped to INT64_MAX.
      bits = x != x ? 0 : x >= 9223372036854775807.0 ? static_cast<uint64_t>(INT64_MAX)
                 : x <= -9223372036854775808.0 ? static_cast<uint64_t>(INT64_MIN)
                 : static_cast<uint64_t>(static_cast<int64_t>(x));
      break;
    }
    case 'b': bits = lua_toboolean(L, index) ? 1 : 0; break;
    case 'r': real = luaL_optnumber(L, index, 0); break;
    case 'p':
      if (!lua_isnoneornil(L, index)) {
        luaL_checktype(L, index, LUA_TLIGHTUSERDATA);
        bits = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lua_touserdata(L, index)));
      }
      break;
    case 'x':
      if (!lua_isnoneornil(L, index)) {
        size_t n = 0;
        const char* s = luaL_checklstring(L, index, &n);
        if (n != 8) luaL_error(L, "Need an 8 length string for int64");
        // Little-endian whatever the host: starting at s[7] leaves s[0] in the lowest byte, so the
        // bytes 1, 2 and six zeros give 0x0201, which is 513.
        for (int i = 7; i >= 0; --i) bits = bits << 8 | static_cast<unsigned char>(s[i]);
      }
      break;
    case 's': case 'm': {
      // A nil string or message writes nothing, while the numeric letters turn nil into 0 or false
      // and go on to AppendValue.
      if (lua_isnoneornil(L, index)) return;
      const char* s = nullptr;
      size_t n = 0;
      if (letter == 'm' && lua_istable(L, index)) {
        lua_rawgeti(L, index, 1);
        lua_rawgeti(L, index, 2);
        // The table is {pointer, length}, the shape PushValue builds for 'm', so a sub-message can
        // be passed on without becoming a Lua string.
        s = static_cast<const char*>(lua_touserdata(L, -2));
        const lua_Integer len = luaL_checkinteger(L, -1);
        if ((!s && len != 0) || len < 0) luaL_error(L, "need a message buffer");
        n = static_cast<size_t>(len);
        lua_pop(L, 2);
      } else {
        s = luaL_checklstring(L, index, &n);
      }
      if (f.enumType) luaL_error(L, "unknown format %c", letter);
      w::PutTag(out, f.number, w::kLen);
      w::PutVarint(out, n);
      if (n) out.append(s, n);
      return;
    }
    default: luaL_error(L, "unknown format %c", letter);
  }
  // The letter has filled either bits or real, but the field's type decides which one is encoded.
  // 'i' with -2 on a double field leaves the 64-bit pattern of -2 in bits, and the signed cast
  // recovers -2.0.
  if (f.type == kDouble || f.type == kFloat) {
    if (letter != 'r') real = letter == 'u' ? static_cast<double>(bits) : static_cast<double>(static_cast<int64_t>(bits));
  } else if (letter == 'r') {
    bits = static_cast<uint64_t>(static_cast<int64_t>(real != real ? 0 : real));
  }
  if (f.type == kString || f.type == kBytes || f.type == kMessage) luaL_error(L, "unknown format %c", letter);
  if (packed) AppendValue(*packed, f, bits, real, false);
  else AppendValue(out, f, bits, real, true);
}

// Pushes value v of field f as the letter gives it (lower case).
void PushValue(lua_State* L, const Field& f, char letter, const Scalar& v) {
  switch (letter) {
    case 'i': lua_pushinteger(L, static_cast<int32_t>(static_cast<uint32_t>(v.bits))); break;
    case 'u': lua_pushnumber(L, static_cast<lua_Number>(v.bits)); break;
    case 'd': lua_pushnumber(L, static_cast<lua_Number>(static_cast<int64_t>(v.bits))); break;
    case 'b': lua_pushboolean(L, v.bits != 0); break;
    case 'r': lua_pushnumber(L, v.real); break;
    case 'p': lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(v.bits)))); break;
    case 'x': {
      char b[8];
      for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((v.bits >> (8 * i)) & 0xff);
      lua_pushlstring(L, b, 8);
      break;
    }
    case 's':
      if (v.data || v.size) lua_pushlstring(L, reinterpret_cast<const char*>(v.data), v.size);
      else if (f.enumType) lua_pushstring(L, f.defaultString.c_str());
      else lua_pushlstring(L, f.defaultString.data(), f.defaultString.size());
      break;
    case 'm':
      lua_createtable(L, 2, 0);
      // A pointer into the input, not a copy, so the table is usable only while the caller's
      // buffer stays alive.
      lua_pushlightuserdata(L, const_cast<unsigned char*>(v.data));
      lua_rawseti(L, -2, 1);
      lua_pushinteger(L, static_cast<lua_Integer>(v.size));
      lua_rawseti(L, -2, 2);
      break;
    default: lua_pushnil(L); break;
  }
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

namespace {

// The pattern of "@name %X name %X ...", or null when a field or a type
// letter is unknown.
Pattern* BuildPattern(Env* env, const Message* type, const char* cfmt) {
  if (!type || cfmt[0] != '@') return nullptr;
  auto pattern = std::make_unique<Pattern>();
  pattern->env = env;
  pattern->type = type;
  std::string name, ctype;
  const char* p = cfmt + 1;
  // Each turn takes one name and one type: "@id %d name %s" yields the fields id and name in that
  // order. A bare "@" yields a pattern without fields; a trailing name without a type fails, as an
  // empty ctype is not known.
  while (true) {
    while (*p == ' ') ++p;
    if (!*p) break;
    name.clear();
    ctype.clear();
    while (*p && *p != ' ') name.push_back(*p++);
    while (*p == ' ') ++p;
    while (*p && *p != ' ') ctype.push_back(*p++);
    const Field* f = type->field(name);
    if (!f || !KnownCType(ctype)) return nullptr;
    pattern->fields.push_back(f);
  }
  return pattern.release();
}

}  // namespace

int PatternNew(lua_State* L) {
  Env* env = static_cast<Env*>(CheckHandle(L, 1));
  const char* typeName = luaL_checkstring(L, 2);
  const char* cfmt = luaL_checkstring(L, 3);
  Pattern* pattern = BuildPattern(env, env->message(typeName), cfmt);
  if (!pattern) return luaL_error(L, "create patten %s (%s) failed", typeName, cfmt);
  // Lua does not collect what a light userdata points to, so the pattern lives until PatternDelete
  // or DeletePattern runs.
  lua_pushlightuserdata(L, pattern);
  return 1;
}

int PatternDelete(lua_State* L) {
  delete static_cast<Pattern*>(CheckHandle(L, 1));
  return 0;
}

int PatternSize(lua_State* L) {
  size_t n = 0;
  const char* fmt = luaL_checklstring(L, 1, &n);
  int size = 0;
  // An array letter counts 64 however long the array is: "iuS" gives 4 + 8 + 64 = 76.
  for (size_t i = 0; i < n; ++i) size += LetterSize(L, fmt[i]);
  lua_pushinteger(L, size);
  return 1;
}

int PatternPack(lua_State* L) {
  Pattern* pat = CheckPattern(L, 1, "pack pattern is NULL");
  size_t n = 0;
  const char* fmt = luaL_checklstring(L, 2, &n);
  if (n != pat->fields.size()) return luaL_error(L, "pattern has %d fields, format %d", static_cast<int>(pat->fields.size()), static_cast<int>(n));
  // Scratch kept across calls: a Lua error may leave at any value.
  static thread_local std::string out;
  static thread_local std::string packed;
  out.clear();
  for (size_t i = 0; i < n; ++i) {
    const char c = fmt[i];
    LetterSize(L, c);
    const Field& f = *pat->fields[i];
    const int arg = 4 + static_cast<int>(i);
    if (c >= 'A' && c <= 'Z') {
      if (!lua_istable(L, arg)) return luaL_error(L, "need table for array type");
      packed.clear();
      // Packed elements gather in their own buffer because their total length goes in front of
      // them. An int32 field with number 4 holding 1 and 300 has the payload 01 AC 02 and the
      // record 22 03 01 AC 02.
      const bool isPacked = f.packed;
      for (int k = 1;; ++k) {
        lua_rawgeti(L, arg, k);
        // The first nil ends the array, so elements after a hole are not written.
        if (lua_isnil(L, -1)) {
          lua_pop(L, 1);
          break;
        }
        // PackValue pushes values of its own for 'm', so it needs an absolute index here, not -1.
        PackValue(L, out, isPacked ? &packed : nullptr, f, Lower(c), lua_gettop(L));
        lua_pop(L, 1);
      }
      if (isPacked && !packed.empty()) {
        w::PutTag(out, f.number, w::kLen);
        w::PutVarint(out, packed.size());
        out += packed;
      }
    } else {
      PackValue(L, out, nullptr, f, c, arg);
    }
  }
  lua_pushlstring(L, out.data(), out.size());
  return 1;
}

int PatternUnpack(lua_State* L) {
  Pattern* pat = CheckPattern(L, 1, "unpack pattern is NULL");
  size_t n = 0;
  const char* fmt = luaL_checklstring(L, 2, &n);
  const unsigned char* data = nullptr;
  size_t size = 0;
  if (!ToData(L, 4, data, size)) return luaL_error(L, "Need a userdata");
  if (n != pat->fields.size()) return luaL_error(L, "pattern has %d fields, format %d", static_cast<int>(pat->fields.size()), static_cast<int>(n));
  for (size_t i = 0; i < n; ++i) LetterSize(L, fmt[i]);
  luaL_checkstack(L, static_cast<int>(n) + 8, "too many fields");
  const int base = lua_gettop(L);
  // The result slots double as working storage. An array starts as an empty table, so it is
  // returned even when no element arrives; a scalar starts as nil, which marks it absent for the
  // last loop.
  for (size_t i = 0; i < n; ++i) {
    if (fmt[i] >= 'A' && fmt[i] <= 'Z') lua_newtable(L);
    else lua_pushnil(L);
  }
  std::vector<int> counts(n, 0);
  w::Reader r(data, size);
  while (!r.done()) {
    uint32_t number = 0;
    int wire = 0;
    if (!r.tag(number, wire)) return 0;
    size_t j = 0;
    while (j < n && pat->fields[j]->number != number) ++j;
    if (j == n) {
      if (!r.skip(wire, number)) return 0;
      continue;
    }
    const Field& f = *pat->fields[j];
    const char c = fmt[j];
    const bool many = c >= 'A' && c <= 'Z';
    const int slot = base + 1 + static_cast<int>(j);
    auto put = [&] {
      // An array letter appends at its own running count, while a single-value letter overwrites
      // its slot, so the last value on the wire wins.
      if (many) lua_rawseti(L, slot, ++counts[j]);
      else lua_replace(L, slot);
    };
    // Taken whether or not the field is declared packed, and whichever case the letter has. The
    // bound passed to ReadValue is the record's own end, not the input's.
    if (wire == w::kLen && Packable(f)) {
      const unsigned char* d = nullptr;
      size_t len = 0;
      if (!r.bytes(d, len)) return 0;
      const unsigned char* end = d + len;
      while (d < end) {
        Scalar s;
        if (!ReadValue(f, d, end, s)) return 0;
        PushValue(L, f, Lower(c), s);
        put();
      }
      continue;
    }
    if (wire != f.wireType()) return 0;
    Scalar s;
    if (!ReadValue(f, r.p, r.end, s)) return 0;
    PushValue(L, f, Lower(c), s);
    put();
  }
  // Absent scalars read as their defaults.
  for (size_t i = 0; i < n; ++i) {
    const int slot = base + 1 + static_cast<int>(i);
    // Array slots hold tables, so just single-value slots can be nil here and fmt[i] needs no
    // Lower.
    if (!lua_isnil(L, slot)) continue;
    const Field& f = *pat->fields[i];
    if (fmt[i] == 'm') continue;  // an absent message stays nil
    Scalar s;
    s.bits = f.defaultBits;
    s.real = f.defaultReal;
    PushValue(L, f, fmt[i], s);
    lua_replace(L, slot);
  }
  return static_cast<int>(n);
}

int DecodeInto(lua_State* L) {
  Env* env = static_cast<Env*>(CheckHandle(L, 1));
  luaL_checktype(L, 2, LUA_TFUNCTION);
  luaL_checktype(L, 3, LUA_TTABLE);
  const char* typeName = luaL_checkstring(L, 4);
  const unsigned char* data = nullptr;
  size_t size = 0;
  if (!ToData(L, 5, data, size) || (!data && size == 0 && lua_type(L, 5) != LUA_TSTRING))
    return luaL_error(L, "userdata 5 is nil");
  const Message* type = env->message(typeName);
  if (!type) {
    env->lastError = "Proto not found";
    lua_pushboolean(L, 0);
    return 1;
  }
  // The arrays this call made, by field name, in a Lua table: the callback
  // may raise, so nothing here owns C++ memory across it.
  lua_settop(L, 6);
  lua_newtable(L);
  // lua_settop has fixed the arguments at six, padding with nil, so the new table sits at 7
  // whatever the caller passed.
  const int made = 7;
  auto fail = [&] {
    env->lastError = "decode context error";
    lua_pushboolean(L, 0);
    return 1;
  };
  auto pushScalar = [&](const Field& f, const Scalar& s) {
    switch (f.type) {
      case kInt32: case kSInt32: lua_pushinteger(L, static_cast<int32_t>(static_cast<uint32_t>(s.bits))); break;
      case kUInt32: case kUInt64: lua_pushnumber(L, static_cast<lua_Number>(s.bits)); break;
      case kInt64: case kSInt64: lua_pushnumber(L, static_cast<lua_Number>(static_cast<int64_t>(s.bits))); break;
      case kDouble: case kFloat: lua_pushnumber(L, s.real); break;
      case kBool: lua_pushboolean(L, s.bits != 0); break;
      case kEnum: {
        auto it = f.enumType->byNumber.find(static_cast<int32_t>(s.bits));
        // A number the enum does not name is passed on as an integer instead of failing the
        // decode.
        if (it != f.enumType->byNumber.end()) lua_pushstring(L, it->second.c_str());
        else lua_pushinteger(L, static_cast<int32_t>(s.bits));
        break;
      }
      case kFixed32: case kSFixed32:
        lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(s.bits))));
        break;
      case kFixed64: case kSFixed64: {
        char b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((s.bits >> (8 * i)) & 0xff);
        lua_pushlstring(L, b, 8);
        break;
      }
      case kMessage:
        lua_pushvalue(L, 2);
        lua_pushstring(L, f.message->name.c_str());
        lua_pushlstring(L, reinterpret_cast<const char*>(s.data), s.size);
        // The callback gets the type name and raw bytes, as this function decodes one level only.
        // Exactly one result is requested, so store finds a value on top even if the callback
        // returns nothing.
        lua_call(L, 2, 1);
        break;
      default: lua_pushlstring(L, reinterpret_cast<const char*>(s.data), s.size); break;
    }
  };
  // Stores the value on top into target under f's name.
  auto store = [&](const Field& f) {
    if (!f.repeated()) {
      lua_setfield(L, 3, f.name.c_str());
      return;
    }
    lua_getfield(L, made, f.name.c_str());
    // First element of this field in this call: a new array goes into both the target and the made
    // table. It replaces an array the target already held, so old elements are not appended to.
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushvalue(L, -1);
      lua_setfield(L, 3, f.name.c_str());
      lua_pushvalue(L, -1);
      lua_setfield(L, made, f.name.c_str());
    }
    lua_insert(L, -2);
    lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2) + 1));
    lua_pop(L, 1);
  };
  luaL_checkstack(L, 8, "decode");
  w::Reader r(data, size);
  while (!r.done()) {
    uint32_t number = 0;
    int wire = 0;
    // Fields stored before a failure stay in the target, so after a false result the table may be
    // partly filled.
    if (!r.tag(number, wire)) return fail();
    auto it = type->byNumber.find(number);
    if (it == type->byNumber.end()) {
      if (!r.skip(wire, number)) return fail();
      continue;
    }
    const Field& f = *it->second;
    if (wire == w::kLen && Packable(f)) {
      const unsigned char* d = nullptr;
      size_t len = 0;
      if (!r.bytes(d, len)) return fail();
      const unsigned char* end = d + len;
      while (d < end) {
        Scalar s;
        if (!ReadValue(f, d, end, s)) return fail();
        pushScalar(f, s);
        store(f);
      }
      continue;
    }
    if (wire != f.wireType()) return fail();
    Scalar s;
    if (!ReadValue(f, r.p, r.end, s)) return fail();
    pushScalar(f, s);
    store(f);
  }
  lua_pushboolean(L, 1);
  return 1;
}

}  // namespace luaproto::pbc
