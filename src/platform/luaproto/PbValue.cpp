// Values between Lua and the codec: 64-bit integers in LuaJIT's doubles
// and "#" strings, data arguments, field defaults from their descriptor text.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "luaproto/PbInternal.h"

namespace luaproto {

namespace {

// "[-]digits" or "[-]0xhex", the whole text; false on anything else or on
// more than 64 bits.
bool ParseInteger(const char* s, size_t n, int64_t& out) {
  size_t i = 0;
  bool neg = false;
  if (i < n && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  unsigned base = 10;
  if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Rejects the empty string and a bare sign or prefix, such as "-" or "0x".
  if (i >= n) return false;
  uint64_t v = 0;
  for (; i < n; ++i) {
    unsigned d;
    char c = s[i];
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else return false;
    // Tests before multiplying, because v * base + d would wrap unnoticed. For
    // 18446744073709551615 the last step compares 1844674407370955161 with the same number and
    // passes; a final 6 lowers the limit by one and fails.
    if (v > (UINT64_MAX - d) / base) return false;
    v = v * base + d;
  }
  // Negating in unsigned arithmetic avoids signed overflow. Values above INT64_MAX keep their bit
  // pattern, so 18446744073709551615 and -1 both come out as -1.
  out = static_cast<int64_t>(neg ? ~v + 1 : v);
  return true;
}

// A double that stands for the largest value (2^63 for a signed field, 2^64
// for an unsigned one: what INT64_MAX and UINT64_MAX decode to) gives that
// value, so a decoded table encodes back to its bytes instead of wrapping.
bool NumberToInt64(double d, int64_t& out, bool is_unsigned) {
  // Infinities, NaN and fractions are refused rather than rounded.
  if (!std::isfinite(d) || d != std::floor(d)) return false;
  // Casting a double outside the target's range is undefined, so each cast sits behind its range
  // test. The upper bound is exclusive because 2^63 itself does not fit.
  if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) out = static_cast<int64_t>(d);
  else if (d == 9223372036854775808.0 && !is_unsigned) out = INT64_MAX;
  else if (d >= 0 && d < 18446744073709551616.0) out = static_cast<int64_t>(static_cast<uint64_t>(d));
  else if (d == 18446744073709551616.0) out = -1;
  else return false;
  return true;
}

// The C escapes descriptors use for bytes defaults.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A lone backslash at the end of the text is kept as it is.
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out.push_back(s[i]);
      continue;
    }
    char c = s[++i];
    switch (c) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'v': out.push_back('\v'); break;
      case 'x': {
        unsigned v = 0;
        int k = 0;
        // Takes at most two hex digits, so "\x41B" is the byte 0x41 followed by the letter B.
        while (k < 2 && i + 1 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1]))) {
          char h = s[++i];
          v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (h | 0x20) - 'a' + 10);
          ++k;
        }
        out.push_back(static_cast<char>(v));
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          unsigned v = static_cast<unsigned>(c - '0');
          // Takes up to two more octal digits: "\101" goes 1, 8, 65 and yields "A".
          for (int k = 0; k < 2 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7'; ++k)
            v = v * 8 + static_cast<unsigned>(s[++i] - '0');
          out.push_back(static_cast<char>(v));
        } else {
          // Any other escaped character stands for itself, which covers the backslash and both
          // quotes.
          out.push_back(c);
        }
    }
  }
  return out;
}

}  // namespace

bool PbToInt64(lua_State* L, int idx, int64_t& out, bool is_unsigned) {
  int t = lua_type(L, idx);
  // The type is tested first because lua_tonumber would also convert a numeric string, and the
  // double would lose digits beyond 2^53.
  if (t == LUA_TNUMBER) return NumberToInt64(lua_tonumber(L, idx), out, is_unsigned);
  if (t != LUA_TSTRING) return false;
  size_t n;
  const char* s = lua_tolstring(L, idx, &n);
  // After "#" the text must be an integer; there is no second try as a double.
  if (n > 0 && s[0] == '#') return ParseInteger(s + 1, n - 1, out);
  if (ParseInteger(s, n, out)) return true;
  char* end = nullptr;
  std::string copy(s, n);
  // Text that is not a plain integer may still denote one, such as "1e3" for 1000. NumberToInt64
  // then refuses "1.5".
  double d = std::strtod(copy.c_str(), &end);
  return end && *end == '\0' && !copy.empty() && NumberToInt64(d, out, is_unsigned);
}

int64_t PbCheckInt64(lua_State* L, int idx) {
  int64_t v;
  // Read as unsigned, so doubles from 2^63 up to 2^64 are accepted as bit patterns. Both error
  // calls leave by a Lua error, so v is set when the return is reached.
  if (!PbToInt64(L, idx, v, true)) {
    if (lua_type(L, idx) == LUA_TNUMBER) luaL_argerror(L, idx, "number has no integer representation");
    luaL_typerror(L, idx, "integer");
  }
  return v;
}

void PbPushInt64(lua_State* L, uint64_t v, bool is_unsigned, PbInt64Mode mode) {
  int64_t s = static_cast<int64_t>(v);
  // Values that fit in 32 bits become plain numbers in every mode. In the string modes 4294967295
  // is a number, while 4294967296 becomes "#4294967296" or "#0x100000000".
  bool small = is_unsigned ? v <= UINT32_MAX : (s >= INT32_MIN && s <= static_cast<int64_t>(UINT32_MAX));
  if (mode == PbInt64Mode::kNumber || small) {
    lua_pushnumber(L, is_unsigned ? static_cast<double>(v) : static_cast<double>(s));
    return;
  }
  bool neg = !is_unsigned && s < 0;
  // The magnitude is taken unsigned, since INT64_MIN has no positive counterpart in int64_t.
  uint64_t mag = neg ? ~v + 1 : v;
  char buf[32];
  int n = mode == PbInt64Mode::kHexString
              ? std::snprintf(buf, sizeof buf, "#%s0x%llx", neg ? "-" : "", static_cast<unsigned long long>(mag))
              : std::snprintf(buf, sizeof buf, "#%s%llu", neg ? "-" : "", static_cast<unsigned long long>(mag));
  lua_pushlstring(L, buf, static_cast<size_t>(n));
}

// The result points into the Lua value without copying, so it holds only while that value is alive
// and unchanged. Numbers are refused rather than converted to strings.
void PbCheckData(lua_State* L, int idx, const uint8_t*& data, size_t& size) {
  if (lua_type(L, idx) == LUA_TSTRING) {
    data = reinterpret_cast<const uint8_t*>(lua_tolstring(L, idx, &size));
    return;
  }
  if (PbSlice* s = PbTestSlice(L, idx)) {
    const PbSlice::View& v = s->top();
    // A slice supplies only its unread bytes, from the cursor to the end of the current view, and
    // its cursor does not move.
    data = reinterpret_cast<const uint8_t*>(s->data.data()) + v.pos;
    size = v.end - v.pos;
    return;
  }
  if (PbBuffer* b = PbTestBuffer(L, idx)) {
    data = reinterpret_cast<const uint8_t*>(b->data.data());
    size = b->data.size();
    return;
  }
  luaL_typerror(L, idx, "string, pb.Slice or pb.Buffer");
}

bool PbPushDefault(lua_State* L, const PbState& S, const PbField& f) {
  // False means nothing was pushed, so the caller must not pop or store a value.
  if (f.repeated || f.type == kMessage || f.type == kGroup) return false;
  const std::string& d = f.default_value;
  switch (f.type) {
    case kEnum: {
      const PbEnumValue* ev = nullptr;
      if (f.sub && f.has_default) ev = f.sub->ValueByName(d);
      // Without a default, or with a name the enum lacks, the first declared value is used. If the
      // enum is unresolved or empty, the number 0 is pushed.
      if (!ev && f.sub && !f.sub->values.empty()) ev = &f.sub->values.front();
      if (!ev) lua_pushnumber(L, 0);
      else if (S.options.enum_as_value) lua_pushnumber(L, ev->number);
      else lua_pushlstring(L, ev->name.data(), ev->name.size());
      return true;
    }
    case kBool: lua_pushboolean(L, f.has_default && d == "true"); return true;
    case kString: lua_pushlstring(L, d.data(), f.has_default ? d.size() : 0); return true;
    case kBytes: {
      std::string b = f.has_default ? Unescape(d) : std::string();
      lua_pushlstring(L, b.data(), b.size());
      return true;
    }
    case kDouble:
    case kFloat: lua_pushnumber(L, f.has_default ? std::strtod(d.c_str(), nullptr) : 0.0); return true;
    default: {
      int64_t v = 0;
      if (f.has_default && !ParseInteger(d.data(), d.size(), v)) v = 0;
      // Only 64-bit types follow the int64 option; the narrower ones fit a double exactly.
      bool wide = f.type == kInt64 || f.type == kUint64 || f.type == kSint64 || f.type == kFixed64 || f.type == kSfixed64;
      if (wide) PbPushInt64(L, static_cast<uint64_t>(v), f.type == kUint64 || f.type == kFixed64, S.options.int64);
      else lua_pushnumber(L, static_cast<double>(v));
      return true;
    }
  }
}

void PbPushDefaults(lua_State* L, PbState& S, const PbType& type) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, S.defaults_ref);
  lua_getfield(L, -1, type.name.c_str());
  // The table is built once per type name and then shared, so a change made to it shows up for
  // every later caller.
  if (lua_istable(L, -1)) {
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  lua_newtable(L);
  for (const PbField& f : type.fields) {
    // Members of a oneof get no entry in the table.
    if (f.oneof >= 0) continue;
    if (PbPushDefault(L, S, f)) lua_setfield(L, -2, f.name.c_str());
  }
  // The copy is consumed by the store into the cache, and removing the cache table leaves just the
  // defaults on the stack.
  lua_pushvalue(L, -1);
  lua_setfield(L, -3, type.name.c_str());
  lua_remove(L, -2);
}

std::string PbHex(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Three characters per byte are enough: two digits and a space, with no space before the first.
  // Bytes 0A FF give "0A FF".
  out.reserve(size * 3);
  for (size_t i = 0; i < size; ++i) {
    if (i) out.push_back(' ');
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 15]);
  }
  return out;
}

}  // namespace luaproto
