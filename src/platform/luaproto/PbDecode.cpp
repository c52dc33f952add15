// Protobuf bytes to Lua tables. The bytes come from the network: every
// length is checked against what is left before it is used, nothing is
// allocated from a declared size, nesting stops at kPbMaxDepth, and a field
// whose wire type does not match its declaration is an error.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "luaproto/PbInternal.h"
#include "luaproto/Wire.h"

namespace luaproto {

namespace {

// Turns a relative index into an absolute one, so that it names the same slot after further
// pushes: with 5 values on the stack, -1 becomes 5. Positive indices and pseudo-indices pass
// unchanged.
int AbsIndex(lua_State* L, int idx) { return idx > 0 || idx <= LUA_REGISTRYINDEX ? idx : lua_gettop(L) + idx + 1; }

// Holds what one decode call shares across its recursion. Message reads tags and hands known
// fields to Field, which goes to Scalar, Sub, Group or MapEntry; Sub and Group come back to
// Message. Results travel on the Lua stack, so each method must leave it exactly as its caller
// expects.
struct Decoder {
  lua_State* L;
  PbState& S;
  const uint8_t* begin;

  // Nested readers point into the same bytes as the outermost one, so subtracting begin gives a
  // position in the whole input, counted from 1. luaL_error does not return, which is why the
  // unreachable mark holds.
  [[noreturn]] void Fail(const char* what, const WireReader& r) {
    luaL_error(L, "%s at offset %d", what, static_cast<int>(r.p - begin) + 1);
    __builtin_unreachable();
  }

  // Reads one value of a scalar field and pushes it.
  void Scalar(const PbField& f, WireReader& r) {
    uint64_t u = 0;
    uint32_t u32 = 0;
    const PbOptions& o = S.options;
    uint32_t wt = PbWireTypeOf(f.type);
    // The read is chosen by the declared type; Field and MapEntry have compared the wire type
    // before they call. Strings and bytes count as ok here because their case below does its own
    // read.
    bool ok = wt == kWireFixed32 ? r.fixed32(u32) : wt == kWireFixed64 ? r.fixed64(u) : wt == kWireVarint ? r.varint(u) : true;
    if (!ok) Fail(wt == kWireVarint ? "invalid varint" : "truncated fixed-size value", r);
    switch (f.type) {
      case kDouble: {
        double d;
        std::memcpy(&d, &u, 8);
        lua_pushnumber(L, d);
        return;
      }
      case kFloat: {
        float x;
        std::memcpy(&x, &u32, 4);
        lua_pushnumber(L, x);
        return;
      }
      case kBool: lua_pushboolean(L, u != 0); return;
      // A negative int32 travels as a sign-extended 64-bit varint, so the low 32 bits are enough:
      // 0xFFFFFFFFFFFFFFFF gives -1.
      case kInt32: lua_pushnumber(L, static_cast<int32_t>(static_cast<uint32_t>(u))); return;
      case kUint32: lua_pushnumber(L, static_cast<uint32_t>(u)); return;
      case kSint32: lua_pushnumber(L, UnZigZag32(static_cast<uint32_t>(u))); return;
      case kFixed32: lua_pushnumber(L, u32); return;
      case kSfixed32: lua_pushnumber(L, static_cast<int32_t>(u32)); return;
      case kInt64: case kSfixed64: PbPushInt64(L, u, false, o.int64); return;
      case kUint64: case kFixed64: PbPushInt64(L, u, true, o.int64); return;
      case kSint64: PbPushInt64(L, static_cast<uint64_t>(UnZigZag64(u)), false, o.int64); return;
      case kEnum: {
        int32_t v = static_cast<int32_t>(static_cast<uint32_t>(u));
        // A number the enum does not declare is pushed as a number, as is any value when
        // enum_as_value is set.
        const PbEnumValue* ev = !o.enum_as_value && f.sub ? f.sub->ValueByNumber(v) : nullptr;
        if (ev) lua_pushlstring(L, ev->name.data(), ev->name.size());
        else lua_pushnumber(L, v);
        return;
      }
      case kString:
      case kBytes: {
        const uint8_t* p;
        size_t n;
        if (!r.bytes(p, n)) Fail("length past the end of the data", r);
        lua_pushlstring(L, reinterpret_cast<const char*>(p), n);
        return;
      }
      default: Fail("field of a type this build cannot decode", r);
    }
  }

  void PushName(const PbField& f) { lua_pushlstring(L, f.name.data(), f.name.size()); }

  // t[f.name] as a table, made (with the "*array"/"*map" metatable) when absent.
  int Container(const PbField& f, int t, const char* meta) {
    PushName(f);
    lua_rawget(L, t);
    // Returning the table already there lets elements scattered over the message gather in one
    // array or map. The table stays on top of the stack, and the caller must pop it.
    if (lua_istable(L, -1)) return lua_gettop(L);
    lua_pop(L, 1);
    lua_newtable(L);
    // The stack is now the new table, the defaults table and then the metatable looked up, hence
    // index -3 below. If there is no such metatable, the container stays plain.
    lua_rawgeti(L, LUA_REGISTRYINDEX, S.defaults_ref);
    lua_getfield(L, -1, meta);
    if (lua_istable(L, -1)) lua_setmetatable(L, -3);
    else lua_pop(L, 1);
    lua_pop(L, 1);
    PushName(f);
    lua_pushvalue(L, -2);
    lua_rawset(L, t);
    return lua_gettop(L);
  }

  void Sub(const PbType& type, WireReader& r, int depth, int existing) {
    const uint8_t* p;
    size_t n;
    if (!r.bytes(p, n)) Fail("length past the end of the data", r);
    // The inner message gets a reader of its own over exactly n bytes, so it cannot run into the
    // fields that follow. r already stands behind them.
    Message(type, p, n, depth + 1, existing);
  }

  // A group: its bytes run to the matching end tag.
  void Group(const PbType& type, WireReader& r, uint32_t number, int depth, int existing) {
    // A group carries no length, so SkipGroup first walks it to find the end and moves r past it;
    // the saved start then lets Message decode the body in a second pass.
    const uint8_t* start = r.p;
    const uint8_t* body_end = nullptr;
    if (!SkipGroup(r, number, kPbMaxDepth - depth, body_end)) Fail("invalid group", r);
    Message(type, start, static_cast<size_t>(body_end - start), depth + 1, existing);
  }

  void MapEntry(const PbField& f, const uint8_t* p, size_t n, int map, int depth) {
    if (depth > kPbMaxDepth) Fail("message nested too deep", WireReader(p, n));
    const PbField* kf = f.sub->FieldByNumber(1);
    const PbField* vf = f.sub->FieldByNumber(2);
    if (!kf || !vf) luaL_error(L, "map type '%s' lacks its key or value", f.sub->name.c_str());
    int top = lua_gettop(L);
    // These two slots, top + 1 and top + 2, hold the key and the value until the final rawset,
    // because an entry may carry them in either order or leave one out.
    lua_pushnil(L);  // key
    lua_pushnil(L);  // value
    WireReader r(p, n);
    while (!r.done()) {
      uint64_t tag;
      // A tag is the field number shifted left by 3 plus the wire type: 0x12 is field 2 with wire
      // type 2. Number 0 and tags over 32 bits are refused.
      if (!r.varint(tag) || tag > 0xffffffffu || (tag >> 3) == 0) Fail("invalid tag", r);
      uint32_t number = static_cast<uint32_t>(tag >> 3), wt = static_cast<uint32_t>(tag & 7);
      const PbField* ef = number == 1 ? kf : number == 2 ? vf : nullptr;
      if (!ef) {
        if (!SkipWireValue(r, wt, number, kPbMaxDepth - depth)) Fail("invalid unknown field", r);
        continue;
      }
      if (wt != PbWireTypeOf(ef->type)) Fail("wire type mismatch", r);
      if (ef->type == kMessage) {
        if (!ef->sub || ef->sub->is_enum) luaL_error(L, "type '%s' does not exist", ef->type_name.c_str());
        // A message value that appears twice in one entry is merged into the table already in the
        // value slot.
        Sub(*ef->sub, r, depth, lua_istable(L, top + 2) ? top + 2 : 0);
      } else {
        Scalar(*ef, r);
      }
      // number is 1 or 2 here, so it picks the slot directly. A repeated key or scalar value
      // overwrites the earlier one.
      lua_replace(L, top + number);
    }
    // Lua raises an error on a nil key, so an entry without one must get the key type's default
    // before the rawset.
    if (lua_isnil(L, top + 1)) {
      if (!PbPushDefault(L, S, *kf)) lua_pushnumber(L, 0);
      lua_replace(L, top + 1);
    }
    if (lua_isnil(L, top + 2)) {
      if (vf->type == kMessage) {
        if (!vf->sub || vf->sub->is_enum) luaL_error(L, "type '%s' does not exist", vf->type_name.c_str());
        // Decoding zero bytes gives an absent message value the same defaults and hook as one that
        // was sent empty.
        Message(*vf->sub, nullptr, 0, depth + 1, 0);
      } else if (!PbPushDefault(L, S, *vf)) {
        lua_pushboolean(L, 0);
      }
      lua_replace(L, top + 2);
    }
    // Takes the key and value off the stack, which leaves it at the height it had on entry. A key
    // sent again in a later entry replaces the earlier value.
    lua_rawset(L, map);
  }

  void Field(const PbType& type, const PbField& f, uint32_t wt, WireReader& r, int t, int depth) {
    // After this check the code below may use f.sub without testing it for these three types.
    if ((f.type == kEnum || f.type == kMessage || f.type == kGroup) && (!f.sub || f.sub->is_enum != (f.type == kEnum)))
      luaL_error(L, "type '%s' does not exist", f.type_name.c_str());
    uint32_t expected = PbWireTypeOf(f.type);
    if (f.repeated) {
      bool map = f.type == kMessage && f.sub->is_map;
      int arr = Container(f, t, map ? "*map" : "*array");
      if (map) {
        const uint8_t* p;
        size_t n;
        if (wt != kWireBytes) Fail("wire type mismatch", r);
        if (!r.bytes(p, n)) Fail("length past the end of the data", r);
        MapEntry(f, p, n, arr, depth + 1);
      } else if (wt == kWireBytes && PbIsPackable(f.type)) {
        const uint8_t* p;
        size_t n;
        if (!r.bytes(p, n)) Fail("length past the end of the data", r);
        WireReader packed(p, n);
        // Numbering goes on from the present length: with two elements there, the next goes to
        // index 3. Later packed runs therefore append and do not overwrite.
        int i = static_cast<int>(lua_objlen(L, arr));
        while (!packed.done()) {
          Scalar(f, packed);
          lua_rawseti(L, arr, ++i);
        }
      } else if (wt == expected) {
        if (f.type == kMessage) Sub(*f.sub, r, depth, 0);
        else if (f.type == kGroup) Group(*f.sub, r, static_cast<uint32_t>(f.number), depth, 0);
        else Scalar(f, r);
        lua_rawseti(L, arr, static_cast<int>(lua_objlen(L, arr)) + 1);
      } else {
        Fail("wire type mismatch", r);
      }
      // arr is the container's index, so this removes it and restores the height from before
      // Container was called.
      lua_settop(L, arr - 1);
      return;
    }
    if (wt != expected) Fail("wire type mismatch", r);
    // Clearing the other members before the new one is stored makes the last member on the wire
    // win.
    if (f.oneof >= 0) ClearOneof(type, f, t);
    PushName(f);
    if (f.type == kMessage || f.type == kGroup) {
      // A message seen twice merges, as protobuf parsers do.
      lua_pushvalue(L, -1);
      lua_rawget(L, t);
      int existing = lua_istable(L, -1) ? lua_gettop(L) : 0;
      if (f.type == kGroup) Group(*f.sub, r, static_cast<uint32_t>(f.number), depth, existing);
      else Sub(*f.sub, r, depth, existing);
      // Removes the old value, a table or nil, from under the decoded one, so that just the name
      // and the new value remain.
      lua_remove(L, -2);
    } else {
      Scalar(f, r);
    }
    lua_rawset(L, t);
  }

  void ClearOneof(const PbType& type, const PbField& f, int t) {
    // The field itself is left alone, so that a message member seen twice can still be merged with
    // its earlier table.
    for (const PbField& other : type.fields)
      if (other.oneof == f.oneof && &other != &f) {
        PushName(other);
        lua_pushnil(L);
        lua_rawset(L, t);
      }
  }

  // Types whose default sub-message is being made: a type that contains
  // itself gets one default level, not an endless chain.
  std::vector<const PbType*> defaulting_;

  // seen: the fields the bytes set in a fresh table (bit i for field i, the
  // first 64), or null when the table may hold other fields.
  void Fill(const PbType& type, int t, const uint64_t* seen) {
    PbDefaultMode mode = S.options.defaults;
    // The automatic mode follows the type's syntax: default values for proto3, nothing for proto2.
    if (mode == PbDefaultMode::kAuto) mode = type.proto3 ? PbDefaultMode::kValues : PbDefaultMode::kNone;
    if (mode == PbDefaultMode::kValues || S.options.decode_default_array || S.options.decode_default_message) {
      for (size_t i = 0; i < type.fields.size(); ++i) {
        const PbField& f = type.fields[i];
        bool absent;
        // The bits save a table lookup per field. With seen at binary 1000, field 3 counts as
        // present and field 2 as absent; from index 64 on, or without seen, the table itself is
        // asked.
        if (seen && i < 64) {
          absent = !(*seen >> i & 1);
        } else {
          PushName(f);
          lua_rawget(L, t);
          absent = lua_isnil(L, -1);
          lua_pop(L, 1);
        }
        if (!absent) continue;
        if (f.repeated) {
          // Container leaves the table on the stack; cutting to its index less one drops it again.
          if (S.options.decode_default_array)
            lua_settop(L, Container(f, t, f.type == kMessage && f.sub && f.sub->is_map ? "*map" : "*array") - 1);
        } else if (f.type == kMessage || f.type == kGroup) {
          // Members of a real oneof are skipped, since a default table there would look like a
          // chosen member. The search through defaulting_ is what ends the recursion for types
          // that contain themselves.
          if (S.options.decode_default_message && f.sub && !f.sub->is_enum && f.oneof < 0 &&
              std::find(defaulting_.begin(), defaulting_.end(), f.sub) == defaulting_.end()) {
            luaL_checkstack(L, 8, "message nested too deep");
            PushName(f);
            lua_newtable(L);
            defaulting_.push_back(f.sub);
            // The table was just made, so no bit is set and its fields count as absent.
            uint64_t none = 0;
            Fill(*f.sub, lua_gettop(L), &none);
            defaulting_.pop_back();
            lua_rawset(L, t);
          }
        } else if (mode == PbDefaultMode::kValues && f.oneof == -1) {
          PushName(f);
          if (PbPushDefault(L, S, f)) lua_rawset(L, t);
          else lua_pop(L, 1);
        }
      }
    }
    if (mode == PbDefaultMode::kMetatable) {
      // The metatable for a type is built on first use and kept in the defaults table under the
      // type name plus a suffix, so later messages of the type share it.
      lua_rawgeti(L, LUA_REGISTRYINDEX, S.defaults_ref);
      lua_pushlstring(L, type.name.data(), type.name.size());
      lua_pushliteral(L, "\x01mt");
      lua_concat(L, 2);
      lua_rawget(L, -2);
      if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        PbPushDefaults(L, S, type);
        lua_setfield(L, -2, "__index");
        lua_pushlstring(L, type.name.data(), type.name.size());
        lua_pushliteral(L, "\x01mt");
        lua_concat(L, 2);
        lua_pushvalue(L, -2);
        // The stack holds the defaults table, the metatable, the key and a copy of the metatable,
        // so -4 is the defaults table. The metatable stays behind for lua_setmetatable.
        lua_rawset(L, -4);
      }
      lua_setmetatable(L, t);
      lua_pop(L, 1);
    }
  }

  // Decodes into the table at existing, or a new table; leaves it on top.
  void Message(const PbType& type, const uint8_t* p, size_t n, int depth, int existing) {
    WireReader r(p, n);
    // The outermost message has depth 1, so kPbMaxDepth levels are accepted and the next one fails
    // before anything is pushed for it.
    if (depth > kPbMaxDepth) Fail("message nested too deep", r);
    // Each level of recursion keeps values on the Lua stack, so room is reserved per level.
    luaL_checkstack(L, 12, "message nested too deep");
    if (existing) lua_pushvalue(L, existing);
    else lua_createtable(L, 0, static_cast<int>(type.fields.size()));
    int t = lua_gettop(L);
    uint64_t seen = 0;
    while (!r.done()) {
      uint64_t tag;
      if (!r.varint(tag) || tag > 0xffffffffu || (tag >> 3) == 0) Fail("invalid tag", r);
      uint32_t number = static_cast<uint32_t>(tag >> 3), wt = static_cast<uint32_t>(tag & 7);
      const PbField* f = type.FieldByNumber(static_cast<int32_t>(number));
      if (!f) {
        // Group passes just the body of a group, so an end tag met here has no start and is an
        // error. Other unknown fields are skipped and leave no trace in the table.
        if (wt == kWireGroupEnd || !SkipWireValue(r, wt, number, kPbMaxDepth - depth)) Fail("invalid unknown field", r);
        continue;
      }
      Field(type, *f, wt, r, t, depth);
      // f points into type.fields, so the subtraction gives the field's position, which is the bit
      // Fill tests. Positions from 64 on have no bit, and a shift that far would be undefined.
      size_t index = static_cast<size_t>(f - type.fields.data());
      if (index < 64) seen |= uint64_t{1} << index;
    }
    // An existing table may hold fields from an earlier occurrence that seen knows nothing of;
    // null makes Fill look in the table, so they are not overwritten with defaults.
    Fill(type, t, existing ? nullptr : &seen);
    // The hook runs after the defaults are filled in, and for inner messages before outer ones. A
    // non-nil result takes the table's place in slot t; nil keeps the table.
    if (S.options.hooks) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, S.hooks_ref);
      lua_getfield(L, -1, type.name.c_str());
      if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, t);
        lua_call(L, 1, 1);
        if (!lua_isnil(L, -1)) lua_replace(L, t);
        else lua_pop(L, 1);
      } else {
        lua_pop(L, 1);
      }
      lua_pop(L, 1);
    }
  }
};

}  // namespace

void PbDecodeMessage(lua_State* L, PbState& S, const PbType& type, const uint8_t* data, size_t size, int idx) {
  // Made absolute before Message pushes anything. Zero stays zero and asks for a new table.
  idx = idx ? AbsIndex(L, idx) : 0;
  Decoder d{L, S, data, {}};
  d.Message(type, data, size, 1, idx);
}

}  // namespace luaproto
