// Lua tables to protobuf bytes. Fields are written in field-number order,
// which is also what encode_order promises; map entries are sorted by key
// only under encode_order (sorting costs, and plain encode need not be
// deterministic).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "luaproto/PbInternal.h"
#include "luaproto/Wire.h"

namespace luaproto {

namespace {

// Turns a Lua table into wire bytes by walking the type's fields, not the table's keys, so keys
// that name no field are ignored. PbEncodeMessage runs the encode hook and starts Message, which
// hands each non-nil field to Field; Scalar then writes plain values, while SubMessage, also used
// for message values in maps, leads back into Message one level deeper. They share one output
// string and one Lua stack, so stack indices must be absolute before anything more is pushed.
int AbsIndex(lua_State* L, int idx) { return idx > 0 || idx <= LUA_REGISTRYINDEX ? idx : lua_gettop(L) + idx + 1; }

struct Encoder {
  lua_State* L;
  PbState& S;
  std::string& out;

  // Field 1 as a length-delimited value gives 1 << 3 | 2 = 0x0A. The number is widened before the
  // shift, so no high bit is lost.
  void Tag(int32_t number, uint32_t wt) { AppendVarint(out, static_cast<uint64_t>(number) << 3 | wt); }

  [[noreturn]] void BadValue(const PbField& f, const char* expected, int idx) {
    luaL_error(L, "bad value for field '%s' (%s expected, got %s)", f.name.c_str(), expected, luaL_typename(L, idx));
    __builtin_unreachable();
  }

  // Replaces the value at idx by what the type's encode hook returns, when
  // it returns something.
  void Hook(const PbType* type, int idx) {
    if (!S.options.enchooks || !type) return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, S.enchooks_ref);
    lua_getfield(L, -1, type->name.c_str());
    if (!lua_isfunction(L, -1)) {
      lua_pop(L, 2);
      return;
    }
    // idx must be absolute, as two values now lie on top. The hook gets a copy of the slot, but a
    // table is shared: changes it makes in place count even when it returns nothing.
    lua_pushvalue(L, idx);
    lua_call(L, 1, 1);
    if (!lua_isnil(L, -1)) lua_replace(L, idx);
    else lua_pop(L, 1);
    lua_pop(L, 1);
  }

  // Body of a length-delimited value: one byte is kept for the length and
  // widened only when the body needs more.
  size_t BeginLength() {
    out.push_back('\0');
    return out.size();
  }
  // A body of 300 bytes needs the length 0xAC 0x02: 0xAC takes the reserved byte and 0x02 is
  // inserted, moving the body up by one. Nested bodies end from the inside out, so an outer length
  // counts the widened inner ones, and outer offsets, lying before the insertion, stay valid.
  void EndLength(size_t body) {
    size_t n = out.size() - body;
    if (n < 0x80) {
      out[body - 1] = static_cast<char>(n);
      return;
    }
    uint8_t tmp[10];
    size_t w = PutVarint(tmp, n);
    out.insert(body, reinterpret_cast<const char*>(tmp) + 1, w - 1);
    out[body - 1] = static_cast<char>(tmp[0]);
  }

  int64_t Integer(const PbField& f, int idx) {
    int64_t v;
    if (!PbToInt64(L, idx, v, f.type == kUint64 || f.type == kFixed64)) {
      if (lua_type(L, idx) == LUA_TNUMBER) luaL_error(L, "number has no integer representation for field '%s'", f.name.c_str());
      BadValue(f, "integer", idx);
    }
    return v;
  }

  // Writes one scalar value (no tag when tag is false). Returns false and
  // writes nothing when skip_zero is set and the value is its type's zero.
  bool Scalar(const PbField& f, int idx, bool tag, bool skip_zero) {
    uint64_t u = 0;
    const char* s = nullptr;
    size_t n = 0;
    switch (f.type) {
      case kDouble: {
        if (lua_type(L, idx) != LUA_TNUMBER) BadValue(f, "number", idx);
        double d = lua_tonumber(L, idx);
        // The zero test below sees bits, not values: -0.0 has its sign bit set, so it is written
        // even under skip_zero.
        std::memcpy(&u, &d, 8);
        break;
      }
      case kFloat: {
        if (lua_type(L, idx) != LUA_TNUMBER) BadValue(f, "number", idx);
        float x = static_cast<float>(lua_tonumber(L, idx));
        uint32_t b;
        std::memcpy(&b, &x, 4);
        u = b;
        break;
      }
      case kBool:
        if (lua_type(L, idx) == LUA_TBOOLEAN) u = lua_toboolean(L, idx);
        else if (lua_type(L, idx) == LUA_TNUMBER) u = lua_tonumber(L, idx) != 0;
        else BadValue(f, "boolean", idx);
        break;
      case kString:
      case kBytes:
        if (lua_type(L, idx) != LUA_TSTRING && lua_type(L, idx) != LUA_TNUMBER) BadValue(f, "string", idx);
        s = lua_tolstring(L, idx, &n);  // a number is a copy on this stack slot only
        if (skip_zero && n == 0) return false;
        if (tag) Tag(f.number, kWireBytes);
        AppendVarint(out, n);
        out.append(s, n);
        return true;
      case kEnum: {
        if (f.sub) Hook(f.sub, idx);
        if (lua_type(L, idx) == LUA_TSTRING) {
          const char* name = lua_tostring(L, idx);
          const PbEnumValue* ev = f.sub ? f.sub->ValueByName(name) : nullptr;
          if (!ev) luaL_error(L, "unknown enum value '%s' for field '%s'", name, f.name.c_str());
          // Sign extension to 64 bits makes a negative number a ten-byte varint, the form protobuf
          // uses for enum and int32.
          u = static_cast<uint64_t>(static_cast<int64_t>(ev->number));
        } else {
          u = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(Integer(f, idx))));
        }
        break;
      }
      // Cut to 32 bits first, then sign-extended: 4294967301 (2^32 + 5) is written as 5.
      case kInt32: u = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(Integer(f, idx)))); break;
      case kUint32: case kFixed32: case kSfixed32: u = static_cast<uint32_t>(Integer(f, idx)); break;
      case kSint32: u = ZigZag32(static_cast<int32_t>(Integer(f, idx))); break;
      case kSint64: u = ZigZag64(Integer(f, idx)); break;
      case kInt64: case kUint64: case kFixed64: case kSfixed64: u = static_cast<uint64_t>(Integer(f, idx)); break;
      default: luaL_error(L, "field '%s' has a type this build cannot encode", f.name.c_str());
    }
    if (skip_zero && u == 0) return false;
    uint32_t wt = PbWireTypeOf(f.type);
    if (tag) Tag(f.number, wt);
    if (wt == kWireFixed32) AppendFixed32(out, static_cast<uint32_t>(u));
    else if (wt == kWireFixed64) AppendFixed64(out, u);
    else AppendVarint(out, u);
    return true;
  }

  void Message(const PbType& type, int idx, int depth) {
    // PbEncodeMessage starts at 1, so 100 levels pass and the 101st raises; a table that contains
    // itself ends here too.
    if (depth > kPbMaxDepth) luaL_error(L, "message nested too deep (more than %d levels)", kPbMaxDepth);
    luaL_checkstack(L, 8, "message nested too deep");
    // Raw reads: a table decoded with use_default_metatable encodes what
    // it holds, not the defaults behind it.
    for (const PbField& f : type.fields) {
      lua_pushlstring(L, f.name.data(), f.name.size());
      lua_rawget(L, idx);
      int v = lua_gettop(L);
      if (!lua_isnil(L, v)) Field(f, v, depth);
      lua_settop(L, v - 1);
    }
  }

  // A message field, or a group (delimited by start and end tags).
  void SubMessage(const PbField& f, int idx, int depth) {
    if (!f.sub || f.sub->is_enum) luaL_error(L, "type '%s' does not exist", f.type_name.c_str());
    // The hook comes before the table check, so it may turn another kind of value into the table
    // to encode.
    Hook(f.sub, idx);
    if (!lua_istable(L, idx)) BadValue(f, "table", idx);
    if (f.type == kGroup) {
      Tag(f.number, kWireGroupStart);
      Message(*f.sub, idx, depth + 1);
      Tag(f.number, kWireGroupEnd);
      return;
    }
    Tag(f.number, kWireBytes);
    size_t body = BeginLength();
    Message(*f.sub, idx, depth + 1);
    EndLength(body);
  }

  void Field(const PbField& f, int idx, int depth) {
    if (f.type == kEnum && !f.sub) luaL_error(L, "type '%s' does not exist", f.type_name.c_str());
    if (!f.repeated) {
      if (f.type == kMessage || f.type == kGroup) return SubMessage(f, idx, depth);
      // Without presence a zero cannot be told from an unset field, so it is left out unless
      // encode_defaults is on; with presence, zero is written.
      Scalar(f, idx, true, !f.presence && !S.options.encode_defaults);
      return;
    }
    if (!lua_istable(L, idx)) BadValue(f, "table", idx);
    if (f.type == kMessage && f.sub && f.sub->is_map) return Map(f, idx, depth);
    size_t n = lua_objlen(L, idx);
    // One tag and one length cover all elements, so zeros must be kept: {1, 0, 3} in an int32
    // field gives the body 01 00 03. An empty list writes nothing, not even a tag.
    if (f.packed) {
      if (n == 0) return;
      Tag(f.number, kWireBytes);
      size_t body = BeginLength();
      for (size_t i = 1; i <= n; ++i) {
        lua_rawgeti(L, idx, static_cast<int>(i));
        Scalar(f, lua_gettop(L), false, false);
        lua_pop(L, 1);
      }
      EndLength(body);
      return;
    }
    for (size_t i = 1; i <= n; ++i) {
      lua_rawgeti(L, idx, static_cast<int>(i));
      int e = lua_gettop(L);
      if (f.type == kMessage || f.type == kGroup) SubMessage(f, e, depth);
      else Scalar(f, e, true, false);
      lua_settop(L, e - 1);
    }
  }

  // A map entry is a message with the key as field 1 and the value as field 2, both written even
  // when zero or empty. A message value goes one level deeper for the entry and another in
  // SubMessage, so it counts twice against kPbMaxDepth.
  void MapEntry(const PbField& f, int key, int value, int depth) {
    const PbField* kf = f.sub->FieldByNumber(1);
    const PbField* vf = f.sub->FieldByNumber(2);
    if (!kf || !vf) luaL_error(L, "map type '%s' lacks its key or value", f.sub->name.c_str());
    Tag(f.number, kWireBytes);
    size_t body = BeginLength();
    Scalar(*kf, key, true, false);
    if (vf->type == kMessage) SubMessage(*vf, value, depth + 1);
    else Scalar(*vf, value, true, false);
    EndLength(body);
  }

  void Map(const PbField& f, int idx, int depth) {
    if (!S.options.encode_order) {
      lua_pushnil(L);
      while (lua_next(L, idx)) {
        int value = lua_gettop(L);
        lua_pushvalue(L, value - 1);  // the key is converted on a copy: lua_next needs the original
        lua_pushvalue(L, value);
        MapEntry(f, value + 1, value + 2, depth);
        lua_settop(L, value - 1);
      }
      return;
    }
    // What the sort needs of a Lua key: number serves numbers and booleans, text serves strings,
    // and ref is the key's index in the holder table, from 1.
    struct Key {
      int type;
      double number;
      std::string text;
      int ref;
    };
    std::vector<Key> keys;
    lua_newtable(L);  // keeps the keys reachable while sorting
    int holder = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, idx)) {
      lua_pop(L, 1);
      Key k{lua_type(L, -1), 0, {}, static_cast<int>(keys.size() + 1)};
      if (k.type == LUA_TNUMBER || k.type == LUA_TBOOLEAN)
        k.number = k.type == LUA_TNUMBER ? lua_tonumber(L, -1) : lua_toboolean(L, -1);
      else if (k.type == LUA_TSTRING) {
        size_t n;
        const char* s = lua_tolstring(L, -1, &n);
        k.text.assign(s, n);
      }
      lua_pushvalue(L, -1);
      lua_rawseti(L, holder, k.ref);
      keys.push_back(std::move(k));
    }
    // Different Lua types are ordered by type code first, which keeps the order consistent for
    // mixed tables. Numbers compare by value, 2 before 10, but string keys compare by bytes, "10"
    // before "2".
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
      if (a.type != b.type) return a.type < b.type;
      return a.type == LUA_TSTRING ? a.text < b.text : a.number < b.number;
    });
    for (const Key& k : keys) {
      lua_rawgeti(L, holder, k.ref);
      // rawget replaces this copy with the value, leaving the key in the slot below for MapEntry.
      lua_pushvalue(L, -1);
      lua_rawget(L, idx);
      int value = lua_gettop(L);
      MapEntry(f, value - 1, value, depth);
      lua_settop(L, holder);
    }
    lua_settop(L, holder - 1);
  }
};

}  // namespace

// Appends to out without clearing it. The value is copied to the top first, so a hook's
// replacement does not change the caller's slot, and the stack is back at its old height on
// return.
void PbEncodeMessage(lua_State* L, PbState& S, const PbType& type, int idx, std::string& out) {
  idx = AbsIndex(L, idx);
  Encoder e{L, S, out};
  lua_pushvalue(L, idx);
  int top = lua_gettop(L);
  e.Hook(&type, top);
  if (!lua_istable(L, top)) luaL_error(L, "table expected to encode '%s', got %s", type.name.c_str(), luaL_typename(L, top));
  e.Message(type, top, 1);
  lua_settop(L, top - 1);
}

}  // namespace luaproto
