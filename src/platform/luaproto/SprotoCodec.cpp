/*
 * Turns a Lua table into an encoded struct and back, guided by the schema's fields. An encoded
 * struct is a 16-bit slot count, a 16-bit slot for each value or tag skip, then a data part of
 * length-prefixed chunks for values that do not fit a slot. Encoder and Decoder recurse through
 * nested structs and keep the current value on top of the Lua stack, so their steps depend on a
 * known stack layout. Encoding appends to one shared string and patches lengths by offset, as the
 * buffer may move. Wrong Lua types raise errors at once; malformed bytes travel up as false until
 * Decode raises.
 */
#include "luaproto/SprotoCodec.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <lua.hpp>

namespace luaproto::sproto {

namespace {

void PutU16(std::string& out, size_t at, uint32_t v) {
  out[at] = static_cast<char>(v & 0xff);
  out[at + 1] = static_cast<char>((v >> 8) & 0xff);
}

void PutU32(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

void AppendU32(std::string& out, uint32_t v) {
  char b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  out.append(b, 4);
}

void AppendU64(std::string& out, uint64_t v) {
  char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  out.append(b, 8);
}

uint32_t U32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint64_t U64(const unsigned char* p) { return static_cast<uint64_t>(U32(p)) | static_cast<uint64_t>(U32(p + 4)) << 32; }

// A double as an integer, saturating where the cast would be undefined.
int64_t ToInt64(double n) {
  if (std::isnan(n)) return 0;
  // The literal rounds to 2^63, one past INT64_MAX, so this catches every double too large for the
  // cast.
  if (n >= 9223372036854775807.0) return INT64_MAX;
  if (n <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(n);
}

struct Encoder {
  lua_State* L;
  std::string& out;
  size_t root;

  // The size includes the untrimmed headers of the structs still being written, because
  // encodeStruct shrinks a header only after its last field.
  void checkSize() {
    if (out.size() - root > kMaxEncoded) luaL_error(L, "object is too large (>%d)", static_cast<int>(kMaxEncoded));
  }

  // Reports the type of the value on top of the stack, so it must be raised before anything else
  // is pushed. Index 0 is passed for single values and for elements of keyed arrays and maps,
  // which have no position.
  [[noreturn]] void typeError(const Type& type, const Field& field, int index, const char* what) {
    luaL_error(L, "%s.%s[%d] is not %s (Is a %s)", type.name.c_str(), field.name.c_str(), index, what,
               luaL_typename(L, -1));
    abort();  // not reached: luaL_error does not return
  }

  // The integer value at the top of the stack.
  int64_t integer(const Type& type, const Field& field, int index) {
    if (!lua_isnumber(L, -1)) typeError(type, field, index, "an integer");
    const double n = lua_tonumber(L, -1);
    // Rounding repairs binary fractions: with decimal 2, 1.15 * 100 gives 114.99999999999999,
    // which truncation alone would store as 114 instead of 115.
    if (field.decimal > 0) return ToInt64(std::round(n * field.scale));
    return ToInt64(n);
  }

  // The slot value of an integer that is stored inline, or 0.
  static uint32_t inlineSlot(int64_t v) {
    // Inline values run from 0 to 32766, giving the even slots 2 to 65534. The unsigned cast turns
    // negative numbers into large ones, so they fail the test and go to a chunk.
    if (v >= INT32_MIN && v <= INT32_MAX && static_cast<uint32_t>(static_cast<int32_t>(v)) < 0x7fff)
      return static_cast<uint32_t>((v + 1) * 2);
    return 0;
  }

  void appendIntegerChunk(int64_t v) {
    if (v >= INT32_MIN && v <= INT32_MAX) {
      AppendU32(out, 4);
      AppendU32(out, static_cast<uint32_t>(static_cast<int32_t>(v)));
    } else {
      AppendU32(out, 8);
      AppendU64(out, static_cast<uint64_t>(v));
    }
  }

  void appendString(const Type& type, const Field& field, int index) {
    if (lua_type(L, -1) != LUA_TSTRING) typeError(type, field, index, "a string");
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    if (n > kMaxEncoded) luaL_error(L, "object is too large (>%d)", static_cast<int>(kMaxEncoded));
    AppendU32(out, static_cast<uint32_t>(n));
    out.append(s, n);
    checkSize();
  }

  // A length-prefixed struct from the table at the top of the stack.
  void appendStruct(const Type& type, const Field& field, int index, int depth) {
    if (!lua_istable(L, -1)) typeError(type, field, index, "a table");
    const size_t at = out.size();
    // Holds the place of the length, which is known only once the nested struct is written and its
    // header trimmed.
    AppendU32(out, 0);
    encodeStruct(*field.type, lua_gettop(L), depth + 1);
    PutU32(out, at, static_cast<uint32_t>(out.size() - at - 4));
  }

  // Calls each() with every value of the container at index on the top of
  // the stack, through __pairs when it has one.
  template <class Each>
  void eachPair(int index, Each each) {
    // Runs the generic-for protocol by hand: the iterator function, its state and the control
    // value stay at state, state + 1 and state + 2. The index must be absolute, since the stack
    // grows here.
    if (luaL_getmetafield(L, index, "__pairs")) {
      lua_pushvalue(L, index);
      lua_call(L, 1, 3);
      const int state = lua_gettop(L) - 2;
      while (true) {
        lua_pushvalue(L, state);
        lua_pushvalue(L, state + 1);
        lua_pushvalue(L, state + 2);
        lua_call(L, 2, 2);
        if (lua_isnil(L, -2)) {
          lua_pop(L, 2);
          break;
        }
        // The key becomes the next control value; a copy is moved so that the pair itself stays in
        // place for each().
        lua_pushvalue(L, -2);
        lua_replace(L, state + 2);
        each();  // key at -2, value at -1
        lua_pop(L, 2);
      }
      lua_pop(L, 3);
      return;
    }
    if (!lua_istable(L, index)) return;
    lua_pushnil(L);
    while (lua_next(L, index)) {
      each();
      lua_pop(L, 1);
    }
  }

  void encodeArray(const Type& type, const Field& field, int depth) {
    const int t = lua_gettop(L);
    if (!lua_istable(L, t) && !lua_isuserdata(L, t))
      luaL_error(L, "%s.%s(%d) should be a table or an userdata with metamethods (Is a %s)", type.name.c_str(),
                 field.name.c_str(), 1, luaL_typename(L, t));
    const size_t at = out.size();
    AppendU32(out, 0);
    // Keyed arrays and maps are indexed by the element's key in Lua, not by 1..n, so they are
    // walked as pairs and written in iteration order.
    if (field.kind == Kind::Struct && (field.keyField || field.map)) {
      eachPair(t, [&] {
        if (field.map) {
          // The pair becomes the element struct {key, value}.
          lua_createtable(L, 0, 2);
          lua_pushvalue(L, -3);
          lua_setfield(L, -2, field.keyField->name.c_str());
          lua_pushvalue(L, -2);
          lua_setfield(L, -2, field.valueField->name.c_str());
          appendStruct(type, field, 0, depth);
          lua_pop(L, 1);
        } else {
          lua_pushvalue(L, -1);
          appendStruct(type, field, 0, depth);
          lua_pop(L, 1);
        }
      });
    } else {
      // Integer arrays never nest, so one scratch list serves every level;
      // it is not a local because a Lua error may leave this frame at any
      // element.
      static thread_local std::vector<int64_t> ints;
      ints.clear();
      bool wide = false;
      for (int i = 1;; ++i) {
        lua_pushinteger(L, i);
        lua_gettable(L, t);
        // The first nil ends the array, so {1, nil, 3} encodes just the 1. The read above is not
        // raw, which lets a userdata answer through __index.
        if (lua_isnil(L, -1)) {
          lua_pop(L, 1);
          break;
        }
        switch (field.kind) {
          case Kind::Integer: {
            const int64_t v = integer(type, field, i);
            // One element outside 32 bits widens the whole array, because a single width byte
            // covers all elements; hence the values are collected before any is written. {1, 2}
            // becomes a 4 and two 4-byte values, 9 bytes in all.
            if (v < INT32_MIN || v > INT32_MAX) wide = true;
            ints.push_back(v);
            break;
          }
          case Kind::Boolean:
            if (!lua_isboolean(L, -1)) typeError(type, field, i, "a boolean");
            out.push_back(lua_toboolean(L, -1) ? 1 : 0);
            break;
          case Kind::Double: {
            if (!lua_isnumber(L, -1)) typeError(type, field, i, "a number");
            // The width byte is written with the first element, so an empty array stays a chunk of
            // length 0.
            if (i == 1) out.push_back(8);
            double d = lua_tonumber(L, -1);
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            AppendU64(out, bits);
            break;
          }
          case Kind::String: appendString(type, field, i); break;
          case Kind::Struct: appendStruct(type, field, i, depth); break;
        }
        lua_pop(L, 1);
        checkSize();
      }
      if (field.kind == Kind::Integer && !ints.empty()) {
        out.push_back(wide ? 8 : 4);
        for (int64_t v : ints) {
          if (wide) AppendU64(out, static_cast<uint64_t>(v));
          else AppendU32(out, static_cast<uint32_t>(static_cast<int32_t>(v)));
        }
      }
    }
    PutU32(out, at, static_cast<uint32_t>(out.size() - at - 4));
    checkSize();
  }

  // Reserves the widest header the type can need, appends chunks behind it while filling slots,
  // and finally closes the unused gap. This way the table is read once, without counting its
  // fields first. Fields that are nil take no slot. t must be an absolute index, as each field is
  // pushed while t is still in use.
  void encodeStruct(const Type& type, int t, int depth) {
    if (depth > kMaxDepth) luaL_error(L, "The table is too deep");
    luaL_checkstack(L, 12, "The table is too deep");
    const size_t base = out.size();
    const size_t header = 2 + 2 * static_cast<size_t>(type.maxSlots);
    out.resize(base + header);
    int slots = 0;
    // The header counts its slots in 16 bits: tags far apart (a schema's
    // choice) could need more skips than that.
    auto slot = [&](uint32_t v) {
      if (slots == 0xffff) luaL_error(L, "%s: too many header slots", type.name.c_str());
      PutU16(out, base + 2 + 2 * static_cast<size_t>(slots++), v);
    };
    int64_t last = -1;
    for (const Field& field : type.fields) {
      lua_getfield(L, t, field.name.c_str());
      if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        continue;
      }
      // Missing tags before this field become odd skip slots. With tags 0 and 5 present, the gap
      // is 4 and the slot is 7, which the reader turns back into (7 + 1) / 2 = 4. One slot skips
      // at most 32768 tags, so longer gaps take several.
      for (int64_t gap = field.tag - last - 1; gap > 0;) {
        const int64_t g = gap > 32768 ? 32768 : gap;
        slot(static_cast<uint32_t>((g - 1) * 2 + 1));
        gap -= g;
      }
      last = field.tag;
      if (field.array) {
        // A zero slot sends the reader to the next chunk, so chunks must be appended in the same
        // order as their slots.
        slot(0);
        encodeArray(type, field, depth);
      } else {
        switch (field.kind) {
          case Kind::Integer: {
            const int64_t v = integer(type, field, 0);
            const uint32_t s = inlineSlot(v);
            slot(s);
            if (s == 0) appendIntegerChunk(v);
            break;
          }
          case Kind::Boolean:
            if (!lua_isboolean(L, -1)) typeError(type, field, 0, "a boolean");
            // The inline values 1 and 0: the reader computes slot / 2 - 1.
            slot(lua_toboolean(L, -1) ? 4 : 2);
            break;
          case Kind::Double: {
            if (!lua_isnumber(L, -1)) typeError(type, field, 0, "a number");
            slot(0);
            double d = lua_tonumber(L, -1);
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            AppendU32(out, 8);
            AppendU64(out, bits);
            break;
          }
          case Kind::String: slot(0); appendString(type, field, 0); break;
          case Kind::Struct: slot(0); appendStruct(type, field, 0, depth); break;
        }
      }
      lua_pop(L, 1);
    }
    PutU16(out, base, static_cast<uint32_t>(slots));
    const size_t used = 2 + 2 * static_cast<size_t>(slots);
    // For a type with maxSlots 5 the reserved header is 12 bytes; with 3 slots used it needs 8, so
    // the data moves down by 4. The reader expects the first chunk right after the last counted
    // slot.
    if (used < header) {
      std::memmove(&out[base + used], out.data() + base + header, out.size() - base - header);
      out.resize(out.size() - (header - used));
    }
    checkSize();
  }
};

struct Decoder {
  lua_State* L;

  static bool integerChunk(const WireField& f, int64_t& v) {
    if (f.size == 4) v = static_cast<int32_t>(U32(f.data));
    else if (f.size == 8) v = static_cast<int64_t>(U64(f.data));
    else return false;
    return true;
  }

  // Both branches push a floating-point number, so with a double as lua_Number, integers beyond
  // 2^53 can lose their low bits.
  void pushInteger(const Field& field, int64_t v) {
    if (field.decimal > 0) lua_pushnumber(L, static_cast<double>(v) / field.scale);
    else lua_pushnumber(L, static_cast<lua_Number>(v));
  }

  // Decodes one length-prefixed element list of structs; pushes nothing.
  bool structArray(const Field& field, const WireField& f, int t, int depth) {
    int i = 1;
    return ForEachSized(f.data, f.size, [&](const unsigned char* p, size_t n) {
      lua_newtable(L);
      if (!decodeStruct(*field.type, p, n, lua_gettop(L), depth + 1)) return false;
      if (field.map) {
        lua_getfield(L, -1, field.keyField->name.c_str());
        if (lua_isnil(L, -1)) luaL_error(L, "Can't find key field in [%s]", field.type->name.c_str());
        lua_getfield(L, -2, field.valueField->name.c_str());
        if (lua_isnil(L, -1)) luaL_error(L, "Can't find value field in [%s]", field.type->name.c_str());
        // The stack holds element, key and value; this takes the last two, and the element struct
        // itself is then dropped. A later element with the same key replaces the earlier one.
        lua_rawset(L, t);
        lua_pop(L, 1);
      } else if (field.keyField) {
        lua_getfield(L, -1, field.keyField->name.c_str());
        if (lua_isnil(L, -1))
          luaL_error(L, "Can't find main index (tag=%d) in [%s]", field.key, field.type->name.c_str());
        lua_pushvalue(L, -2);
        lua_rawset(L, t);
        lua_pop(L, 1);
      } else {
        lua_rawseti(L, t, i++);
      }
      return true;
    });
  }

  // Pushes the decoded array of field.
  bool array(const Field& field, const WireField& f, int depth) {
    lua_newtable(L);
    const int t = lua_gettop(L);
    if (f.size == 0) return true;
    const unsigned char* p = f.data;
    switch (field.kind) {
      case Kind::Integer: {
        const size_t width = p[0];
        // The bytes after the width byte must make whole elements: a 9-byte chunk of width 4 holds
        // two, a 10-byte one is refused.
        if ((width != 4 && width != 8) || (f.size - 1) % width != 0) return false;
        const size_t count = (f.size - 1) / width;
        for (size_t i = 0; i < count; ++i) {
          const unsigned char* e = p + 1 + i * width;
          pushInteger(field, width == 4 ? static_cast<int64_t>(static_cast<int32_t>(U32(e))) : static_cast<int64_t>(U64(e)));
          lua_rawseti(L, t, static_cast<int>(i + 1));
        }
        return true;
      }
      case Kind::Boolean:
        for (uint32_t i = 0; i < f.size; ++i) {
          lua_pushboolean(L, p[i] != 0);
          lua_rawseti(L, t, static_cast<int>(i + 1));
        }
        return true;
      case Kind::Double: {
        if (p[0] != 8 || (f.size - 1) % 8 != 0) return false;
        const size_t count = (f.size - 1) / 8;
        for (size_t i = 0; i < count; ++i) {
          const uint64_t bits = U64(p + 1 + i * 8);
          double d;
          std::memcpy(&d, &bits, 8);
          lua_pushnumber(L, d);
          lua_rawseti(L, t, static_cast<int>(i + 1));
        }
        return true;
      }
      case Kind::String: {
        int i = 1;
        return ForEachSized(p, f.size, [&](const unsigned char* e, size_t n) {
          lua_pushlstring(L, reinterpret_cast<const char*>(e), n);
          lua_rawseti(L, t, i++);
          return true;
        });
      }
      case Kind::Struct: return structArray(field, f, t, depth);
    }
    return false;
  }

  // Pushes the value of one field; false on malformed data.
  bool value(const Field& field, const WireField& f, int depth) {
    if (f.inlined) {
      // The encoder gives every array a chunk, even an empty one, so an inline slot here means the
      // data does not match the schema.
      if (field.array) return false;
      if (field.kind == Kind::Integer) pushInteger(field, f.value);
      else if (field.kind == Kind::Boolean) lua_pushboolean(L, f.value != 0);
      else return false;
      return true;
    }
    if (field.array) return array(field, f, depth);
    switch (field.kind) {
      case Kind::Integer: {
        int64_t v = 0;
        if (!integerChunk(f, v)) return false;
        pushInteger(field, v);
        return true;
      }
      case Kind::Boolean: return false;
      case Kind::Double: {
        if (f.size != 8) return false;
        const uint64_t bits = U64(f.data);
        double d;
        std::memcpy(&d, &bits, 8);
        lua_pushnumber(L, d);
        return true;
      }
      case Kind::String: lua_pushlstring(L, reinterpret_cast<const char*>(f.data), f.size); return true;
      case Kind::Struct:
        lua_newtable(L);
        return decodeStruct(*field.type, f.data, f.size, lua_gettop(L), depth + 1);
    }
    return false;
  }

  // Walks the wire fields and the schema's fields together. Both come in ascending tag order, so
  // next only moves forward and no lookup per field is needed. Fields already set stay on the
  // table when a later one turns out malformed. The depth check bounds the recursion that nested
  // data can cause.
  bool decodeStruct(const Type& type, const unsigned char* data, size_t size, int t, int depth, size_t* used = nullptr) {
    if (depth > kMaxDepth) return false;
    luaL_checkstack(L, 12, "decode error");
    StructReader r;
    if (!r.open(data, size)) return false;
    WireField f;
    size_t next = 0;
    while (r.next(f)) {
      while (next < type.fields.size() && type.fields[next].tag < f.tag) ++next;
      if (next == type.fields.size() || type.fields[next].tag != f.tag) continue;  // a newer schema's field
      const Field& field = type.fields[next];
      const int top = lua_gettop(L);
      if (!value(field, f, depth)) {
        // Drops whatever value() pushed before it failed, such as a half-filled array.
        lua_settop(L, top);
        return false;
      }
      lua_setfield(L, t, field.name.c_str());
      lua_settop(L, top);
    }
    // The loop above also ends on a bad chunk, which must not pass for the end of the struct.
    if (r.failed()) return false;
    if (used) *used = r.consumed();
    return true;
  }
};

// The default of one value, or of an array's element when element is set. A struct of type T gives
// {__type = "T"} as a single field, but the bare name "T" as an element, which PushDefault wraps
// as {__array = "T"}.
void PushFieldDefault(lua_State* L, const Field& field, bool element) {
  switch (field.kind) {
    case Kind::Integer: lua_pushnumber(L, 0); break;
    case Kind::Double: lua_pushnumber(L, 0.0); break;
    case Kind::Boolean: lua_pushboolean(L, 0); break;
    case Kind::String: lua_pushliteral(L, ""); break;
    case Kind::Struct:
      if (element) {
        lua_pushstring(L, field.type->name.c_str());
      } else {
        lua_createtable(L, 0, 1);
        lua_pushstring(L, field.type->name.c_str());
        lua_setfield(L, -2, "__type");
      }
      break;
  }
}

// Fixes a relative index before anything is pushed: with 5 values on the stack, -1 becomes 5.
// Pseudo-indices do not shift and pass unchanged.
int AbsIndex(lua_State* L, int index) { return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1; }

}  // namespace

// When an error is raised midway, out keeps the partial bytes until the next call clears it.
void Encode(lua_State* L, const Type& type, int index, std::string& out) {
  out.clear();
  Encoder e{L, out, 0};
  e.encodeStruct(type, AbsIndex(L, index), 1);
}

size_t Decode(lua_State* L, const Type& type, const unsigned char* data, size_t size, int index) {
  Decoder d{L};
  size_t used = 0;
  const int t = AbsIndex(L, index);
  if (!d.decodeStruct(type, data, size, t, 1, &used)) luaL_error(L, "decode error");
  return used;
}

void PushDefault(lua_State* L, const Type& type) {
  lua_createtable(L, 0, static_cast<int>(type.fields.size()));
  for (const Field& field : type.fields) {
    if (field.array) {
      lua_createtable(L, 0, 1);
      PushFieldDefault(L, field, true);
      lua_setfield(L, -2, "__array");
    } else {
      PushFieldDefault(L, field, false);
    }
    lua_setfield(L, -2, field.name.c_str());
  }
}

}  // namespace luaproto::sproto
