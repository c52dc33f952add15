// The functions of the "pb" table: loading descriptor sets, encode and
// decode, type information, defaults, hooks, options and the swappable
// state that holds all of them.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "luaproto/PbInternal.h"
#include "luaproto/PbLua.h"

namespace luaproto {

namespace {

// Implements the functions scripts call on the pb table, acting on one current PbState. Its
// userdata sits in the registry under this variable's address; PushCurrent makes it on first use
// and State swaps it. The state in turn holds references to three registry tables keyed by type
// name, for hooks, encode hooks and defaults. Encoding and decoding by type run under a Busy
// guard, and the functions that load or clear types go through Mutable, which raises while the
// current state is guarded. The iterators keep type names, not pointers, and look them up again at
// each step.
char kStateKey;  // registry key of the current state's userdata

// The userdata owns the state through this pointer, which is null before NewState has filled it
// and after collection.
struct StateBox {
  PbState* state;
};

int StateGc(lua_State* L) {
  auto* box = static_cast<StateBox*>(luaL_checkudata(L, 1, kPbStateMeta));
  if (box->state) {
    // The references are read out of the state, so they are released before it is deleted; the
    // null left behind makes a second call do nothing.
    luaL_unref(L, LUA_REGISTRYINDEX, box->state->hooks_ref);
    luaL_unref(L, LUA_REGISTRYINDEX, box->state->enchooks_ref);
    luaL_unref(L, LUA_REGISTRYINDEX, box->state->defaults_ref);
    delete box->state;
    box->state = nullptr;
  }
  return 0;
}

int StateToString(lua_State* L) {
  lua_pushfstring(L, "pb.State: %p", lua_touserdata(L, 1));
  return 1;
}

// Pushes a new, empty state's userdata.
PbState* NewState(lua_State* L) {
  auto* box = static_cast<StateBox*>(lua_newuserdata(L, sizeof(StateBox)));
  // StateGc may run on this box as soon as it has its metatable, before a state is stored, and
  // needs a null to find.
  box->state = nullptr;
  if (luaL_newmetatable(L, kPbStateMeta)) {
    lua_pushcfunction(L, StateGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, StateToString);
    lua_setfield(L, -2, "__tostring");
  }
  lua_setmetatable(L, -2);
  auto* S = new PbState();
  // Stored at once, so the userdata already owns the state if a table allocation below raises.
  box->state = S;
  lua_newtable(L);
  S->hooks_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_newtable(L);
  S->enchooks_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_newtable(L);
  S->defaults_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  return S;
}

void PushCurrent(lua_State* L) {
  // Leaves exactly one value on the stack, the state's userdata, whether it was there or is made
  // now.
  lua_pushlightuserdata(L, &kStateKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_isnil(L, -1)) return;
  lua_pop(L, 1);
  NewState(L);
  lua_pushlightuserdata(L, &kStateKey);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

const PbType& CheckType(lua_State* L, int idx) {
  // The reference points into the current state and holds only until its types change, which Busy
  // prevents during a codec call.
  const char* name = luaL_checkstring(L, idx);
  const PbType* t = PbCurrent(L).Find(name);
  if (!t) luaL_error(L, "type '%s' does not exist", name);
  return *t;
}

const PbType& CheckMessage(lua_State* L, int idx) {
  const PbType& t = CheckType(L, idx);
  if (t.is_enum) luaL_argerror(L, idx, "message type expected, got an enum");
  return t;
}

// Types are not changed under an encode or decode that a hook re-entered.
PbState& Mutable(lua_State* L) {
  PbState& S = PbCurrent(L);
  if (S.busy) luaL_error(L, "types cannot change during an encode or decode");
  return S;
}

// Keeps the state (and its types) alive and unchanged for one codec call.
struct Busy {
  lua_State* L;
  PbState& S;
  explicit Busy(lua_State* l) : L(l), S(PbCurrent(l)) {
    PushCurrent(L);  // anchored on this call's stack against a pb.state swap
    // A count rather than a flag, since a hook may start another encode or decode inside this one.
    ++S.busy;
  }
  ~Busy() { --S.busy; }
};

int Load(lua_State* L) {
  const uint8_t* data;
  size_t size, offset = 0;
  PbCheckData(L, 1, data, size);
  std::string error;
  // Data that does not load is no Lua error: the script gets false and the offset the loader
  // reported.
  bool ok = Mutable(L).Load(data, size, offset, error);
  lua_pushboolean(L, ok);
  lua_pushnumber(L, static_cast<double>(offset));
  return 2;
}

int LoadFile(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  FILE* f = std::fopen(name, "rb");
  // A file that cannot be opened raises, while one whose content does not load returns false and
  // an offset.
  if (!f) return luaL_error(L, "cannot open '%s': %s", name, std::strerror(errno));
  std::string data;
  char chunk[8192];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
  std::fclose(f);
  size_t offset = 0;
  std::string error;
  bool ok = Mutable(L).Load(reinterpret_cast<const uint8_t*>(data.data()), data.size(), offset, error);
  lua_pushboolean(L, ok);
  lua_pushnumber(L, static_cast<double>(offset));
  return 2;
}

int Clear(lua_State* L) {
  PbState& S = Mutable(L);
  if (lua_isnoneornil(L, 1)) {
    S.Clear();
    // New tables go in under the old reference numbers, so the ones stored in the state stay
    // valid.
    for (int ref : {S.hooks_ref, S.enchooks_ref, S.defaults_ref}) {
      lua_newtable(L);
      lua_rawseti(L, LUA_REGISTRYINDEX, ref);
    }
    return 0;
  }
  std::string name = PbFullName(luaL_checkstring(L, 1));
  S.Remove(name);
  for (int ref : {S.hooks_ref, S.enchooks_ref, S.defaults_ref}) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushnil(L);
    lua_setfield(L, -2, name.c_str());
    lua_pushnil(L);
    // A type may have a second entry under its name plus "\x01mt", which must go with the first;
    // Defaults drops it too when it sets a table.
    lua_setfield(L, -2, (name + "\x01mt").c_str());
    lua_pop(L, 1);
  }
  return 0;
}

// Given a buffer as third argument, appends to it and returns that buffer; otherwise returns a new
// string.
int Encode(lua_State* L) {
  const PbType& type = CheckMessage(L, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  if (!lua_isnoneornil(L, 3)) {
    PbBuffer* b = PbTestBuffer(L, 3);
    if (!b) luaL_typerror(L, 3, kPbBufferMeta);
    Busy busy(L);
    PbEncodeMessage(L, busy.S, type, 2, b->data);
    lua_settop(L, 3);
    return 1;
  }
  std::string out;
  Busy busy(L);
  PbEncodeMessage(L, busy.S, type, 2, out);
  lua_pushlstring(L, out.data(), out.size());
  return 1;
}

int Decode(lua_State* L) {
  const PbType& type = CheckMessage(L, 1);
  const uint8_t* data = nullptr;
  size_t size = 0;
  // Absent data is decoded as zero bytes, which is a valid empty message.
  if (!lua_isnoneornil(L, 2)) PbCheckData(L, 2, data, size);
  int into = 0;
  if (!lua_isnoneornil(L, 3)) {
    luaL_checktype(L, 3, LUA_TTABLE);
    into = 3;
  }
  Busy busy(L);
  PbDecodeMessage(L, busy.S, type, data, size, into);
  return 1;
}

// pb.pack(type, ...): one argument per field in field-number order. Given a
// format instead of a type name, the values are packed as buffer:pack does.
int Pack(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const PbType* type = PbCurrent(L).Find(name);
  std::string out;
  // A loaded message type wins over a format spelled the same; an enum's name falls through and is
  // read as a format.
  if (!type || type->is_enum) {
    PbPackFormat(L, out, name, 2);
  } else {
    int top = lua_gettop(L);
    lua_createtable(L, 0, static_cast<int>(type->fields.size()));
    // Argument i + 2 belongs to field i. With fields a and b, a call with one value has top 2, so
    // a is set and b stays out; surplus arguments are ignored.
    for (size_t i = 0; i < type->fields.size() && static_cast<int>(i) + 2 <= top; ++i) {
      lua_pushvalue(L, static_cast<int>(i) + 2);
      lua_setfield(L, -2, type->fields[i].name.c_str());
    }
    Busy busy(L);
    // The index is -2 because Busy has just pushed the state above the table.
    PbEncodeMessage(L, busy.S, *type, -2, out);
  }
  lua_pushlstring(L, out.data(), out.size());
  return 1;
}

// pb.unpack(data, type): the fields as values in field-number order; given
// a format instead, the values as slice:unpack reads them.
int Unpack(lua_State* L) {
  const uint8_t* data;
  size_t size;
  PbCheckData(L, 1, data, size);
  const char* name = luaL_checkstring(L, 2);
  const PbType* type = PbCurrent(L).Find(name);
  if (!type || type->is_enum) {
    PbSlice slice;
    slice.data.assign(reinterpret_cast<const char*>(data), size);
    // One view over all the data with the cursor at its start; arguments the format itself calls
    // for follow from index 3.
    slice.views.push_back({0, 0, size});
    return PbUnpackFormat(L, slice, name, 3);
  }
  Busy busy(L);
  PbDecodeMessage(L, busy.S, *type, data, size, 0);
  int t = lua_gettop(L);
  luaL_checkstack(L, static_cast<int>(type->fields.size()) + 2, "too many fields to unpack");
  // An unset field still pushes a value, nil, so positions match the fields. lua_getfield honours
  // metatables, so defaults behind the table show up too.
  for (const PbField& f : type->fields) lua_getfield(L, t, f.name.c_str());
  return static_cast<int>(type->fields.size());
}

// A number argument that is an int32; false for anything else (1.5, 2^40, NaN).
bool Int32Arg(lua_State* L, int idx, int32_t& out) {
  int64_t v;
  if (!PbToInt64(L, idx, v, false) || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

const char* Kind(const PbType& t) { return t.is_map ? "map" : t.is_enum ? "enum" : "message"; }

int PushTypeInfo(lua_State* L, const PbType& t) {
  lua_pushlstring(L, t.name.data(), t.name.size());
  lua_pushlstring(L, t.basename.data(), t.basename.size());
  lua_pushstring(L, Kind(t));
  return 3;
}

int TypesNext(lua_State* L) {
  int i = static_cast<int>(lua_tonumber(L, lua_upvalueindex(2)));
  for (;;) {
    lua_rawgeti(L, lua_upvalueindex(1), ++i);
    if (lua_isnil(L, -1)) return 0;
    // Looked up again in whichever state is current now; names whose type is gone are skipped.
    const PbType* t = PbCurrent(L).Find(lua_tostring(L, -1));
    lua_pop(L, 1);
    if (!t) continue;
    lua_pushnumber(L, i);
    // The upvalue keeps the last index returned, so the next call starts after it and does not
    // repeat skipped names.
    lua_replace(L, lua_upvalueindex(2));
    return PushTypeInfo(L, *t);
  }
}

// The iterators walk a snapshot of names: a pb.clear during the loop ends
// it cleanly instead of leaving it on freed types.
int Types(lua_State* L) {
  PbState& S = PbCurrent(L);
  lua_createtable(L, static_cast<int>(S.order.size()), 0);
  int i = 0;
  for (const PbType* t : S.order) {
    lua_pushlstring(L, t->name.data(), t->name.size());
    lua_rawseti(L, -2, ++i);
  }
  lua_pushnumber(L, 0);
  lua_pushcclosure(L, TypesNext, 2);
  return 1;
}

int Type(lua_State* L) {
  const PbType* t = PbCurrent(L).Find(luaL_checkstring(L, 1));
  return t ? PushTypeInfo(L, *t) : 0;
}

int PushFieldInfo(lua_State* L, const PbType& owner, const PbField& f) {
  lua_pushlstring(L, f.name.data(), f.name.size());
  lua_pushnumber(L, f.number);
  // When PbScalarName has no name for the type, the referenced type's name is used, then a
  // placeholder.
  if (const char* scalar = PbScalarName(f.type)) lua_pushstring(L, scalar);
  else if (!f.type_name.empty()) lua_pushlstring(L, f.type_name.data(), f.type_name.size());
  else lua_pushstring(L, f.type == kGroup ? "group" : "?");
  // One value is pushed either way, so the label stays the fifth result.
  if (!f.has_default || !PbPushDefault(L, PbCurrent(L), f)) lua_pushnil(L);
  lua_pushstring(L, f.packed ? "packed" : f.repeated ? "repeated" : "optional");
  // A field outside any oneof ends with five results; otherwise the oneof's name and its index,
  // from 1, make seven.
  if (f.oneof < 0 || f.oneof >= static_cast<int>(owner.oneofs.size())) return 5;
  lua_pushlstring(L, owner.oneofs[static_cast<size_t>(f.oneof)].data(), owner.oneofs[static_cast<size_t>(f.oneof)].size());
  lua_pushnumber(L, f.oneof + 1);
  return 7;
}

int FieldsNext(lua_State* L) {
  // Found again by name at each step, so clearing the type ends the loop. The second upvalue is
  // the next position in fields, from 0.
  const PbType* t = PbCurrent(L).Find(lua_tostring(L, lua_upvalueindex(1)));
  size_t i = static_cast<size_t>(lua_tonumber(L, lua_upvalueindex(2)));
  if (!t || i >= t->fields.size()) return 0;
  lua_pushnumber(L, static_cast<double>(i + 1));
  lua_replace(L, lua_upvalueindex(2));
  return PushFieldInfo(L, *t, t->fields[i]);
}

int Fields(lua_State* L) {
  const PbType& t = CheckType(L, 1);
  lua_pushlstring(L, t.name.data(), t.name.size());
  lua_pushnumber(L, 0);
  lua_pushcclosure(L, FieldsNext, 2);
  return 1;
}

int Field(lua_State* L) {
  const PbType* t = PbCurrent(L).Find(luaL_checkstring(L, 1));
  if (!t) return 0;
  const PbField* f = nullptr;
  int32_t number;
  // A number that is no int32 finds nothing, instead of being cut to one that might match.
  if (lua_type(L, 2) == LUA_TNUMBER) f = Int32Arg(L, 2, number) ? t->FieldByNumber(number) : nullptr;
  else f = t->FieldByName(luaL_checkstring(L, 2));
  return f ? PushFieldInfo(L, *t, *f) : 0;
}

int TypeFmt(lua_State* L) {
  static const struct {
    const char* name;
    const char* fmt;
  } kFormats[] = {{"double", "F"}, {"float", "f"},    {"int64", "I"},    {"uint64", "U"},  {"int32", "i"},
                  {"fixed64", "X"}, {"fixed32", "x"}, {"bool", "b"},     {"string", "s"},  {"bytes", "s"},
                  {"uint32", "u"},  {"enum", "v"},    {"sfixed32", "y"}, {"sfixed64", "Y"}, {"sint32", "j"},
                  {"sint64", "J"},  {"message", "s"}};
  const char* name = luaL_checkstring(L, 1);
  // These fixed names come before loaded types; sint32 gives 'j', the letter PbPackFormat writes
  // as 32-bit zigzag.
  for (const auto& entry : kFormats)
    if (std::strcmp(entry.name, name) == 0) {
      lua_pushstring(L, entry.fmt);
      return 1;
    }
  if (const PbType* t = PbCurrent(L).Find(name)) {
    lua_pushstring(L, t->is_enum ? "v" : "s");
    return 1;
  }
  return 0;
}

int Enum(lua_State* L) {
  const PbType& t = CheckType(L, 1);
  if (!t.is_enum) return luaL_argerror(L, 1, "enum type expected");
  // Works both ways: a number gives the name, a string gives the number, and an unknown one
  // returns nothing.
  if (lua_type(L, 2) == LUA_TNUMBER) {
    int32_t number;
    const PbEnumValue* v = Int32Arg(L, 2, number) ? t.ValueByNumber(number) : nullptr;
    if (!v) return 0;
    lua_pushlstring(L, v->name.data(), v->name.size());
    return 1;
  }
  const PbEnumValue* v = t.ValueByName(luaL_checkstring(L, 2));
  if (!v) return 0;
  lua_pushnumber(L, v->number);
  return 1;
}

int Defaults(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  PbState& S = PbCurrent(L);
  bool special = std::strcmp(name, "*map") == 0 || std::strcmp(name, "*array") == 0;
  std::string key = special ? name : CheckType(L, 1).name;
  lua_rawgeti(L, LUA_REGISTRYINDEX, S.defaults_ref);
  int cache = lua_gettop(L);
  // The cache table just pushed counts as one: name, second argument and cache make 3. An explicit
  // nil therefore clears the entry, while a missing argument only reads.
  if (lua_gettop(L) >= 3) {  // a second argument was given: set or clear
    if (!lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
    // The old value is fetched before it is overwritten and stays on the stack as the result.
    lua_getfield(L, cache, key.c_str());
    lua_pushvalue(L, 2);
    lua_setfield(L, cache, key.c_str());
    lua_pushnil(L);
    lua_setfield(L, cache, (key + "\x01mt").c_str());
    return 1;
  }
  if (special) {
    lua_getfield(L, cache, key.c_str());
    return 1;
  }
  PbPushDefaults(L, S, CheckType(L, 1));
  return 1;
}

int HookIn(lua_State* L, int ref) {
  std::string name = CheckType(L, 1).name;
  // Counted before anything is pushed. An explicit nil removes the hook; without a second argument
  // it is only read.
  bool set = lua_gettop(L) >= 2;
  if (set && !lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  lua_getfield(L, -1, name.c_str());
  if (set) {
    lua_pushvalue(L, 2);
    // -3 is the hook table, under the old hook, which remains on top as the result.
    lua_setfield(L, -3, name.c_str());
  }
  return 1;
}

int Hook(lua_State* L) { return HookIn(L, PbCurrent(L).hooks_ref); }
int EncodeHook(lua_State* L) { return HookIn(L, PbCurrent(L).enchooks_ref); }

int Option(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  PbOptions& o = PbCurrent(L).options;
  const struct {
    const char* name;
    void (*set)(PbOptions&);
  } kOptions[] = {
      {"enum_as_name", [](PbOptions& o) { o.enum_as_value = false; }},
      {"enum_as_value", [](PbOptions& o) { o.enum_as_value = true; }},
      {"int64_as_number", [](PbOptions& o) { o.int64 = PbInt64Mode::kNumber; }},
      {"int64_as_string", [](PbOptions& o) { o.int64 = PbInt64Mode::kString; }},
      {"int64_as_hexstring", [](PbOptions& o) { o.int64 = PbInt64Mode::kHexString; }},
      {"auto_default_values", [](PbOptions& o) { o.defaults = PbDefaultMode::kAuto; }},
      {"no_default_values", [](PbOptions& o) { o.defaults = PbDefaultMode::kNone; }},
      {"use_default_values", [](PbOptions& o) { o.defaults = PbDefaultMode::kValues; }},
      {"use_default_metatable", [](PbOptions& o) { o.defaults = PbDefaultMode::kMetatable; }},
      {"enable_hooks", [](PbOptions& o) { o.hooks = true; }},
      {"disable_hooks", [](PbOptions& o) { o.hooks = false; }},
      {"enable_enchooks", [](PbOptions& o) { o.enchooks = true; }},
      {"disable_enchooks", [](PbOptions& o) { o.enchooks = false; }},
      {"encode_default_values", [](PbOptions& o) { o.encode_defaults = true; }},
      {"no_encode_default_values", [](PbOptions& o) { o.encode_defaults = false; }},
      {"decode_default_array", [](PbOptions& o) { o.decode_default_array = true; }},
      {"no_decode_default_array", [](PbOptions& o) { o.decode_default_array = false; }},
      {"encode_order", [](PbOptions& o) { o.encode_order = true; }},
      {"no_encode_order", [](PbOptions& o) { o.encode_order = false; }},
      {"decode_default_message", [](PbOptions& o) { o.decode_default_message = true; }},
      {"no_decode_default_message", [](PbOptions& o) { o.decode_default_message = false; }},
  };
  for (const auto& option : kOptions)
    if (std::strcmp(option.name, name) == 0) {
      // Kept to see whether the option changed anything; setting it to what it already was leaves
      // the cache alone.
      PbOptions before = o;
      option.set(o);
      // Cached defaults carry enum names or numbers and 64-bit forms.
      if (before.enum_as_value != o.enum_as_value || before.int64 != o.int64) {
        PbState& S = PbCurrent(L);
        lua_newtable(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, S.defaults_ref);
        // These two entries belong to no type, so they are carried over to the new table.
        for (const char* special : {"*map", "*array"}) {
          lua_getfield(L, -1, special);
          lua_setfield(L, -3, special);
        }
        lua_pop(L, 1);
        lua_rawseti(L, LUA_REGISTRYINDEX, S.defaults_ref);
      }
      return 0;
    }
  return luaL_argerror(L, 1, "unknown option");
}

int State(lua_State* L) {
  PushCurrent(L);
  // PushCurrent added one value, so a top of 1 means the script passed nothing.
  if (lua_gettop(L) == 1) return 1;  // no argument: the current state
  int old = lua_gettop(L);
  if (lua_isnil(L, 1)) {
    NewState(L);
  } else {
    luaL_checkudata(L, 1, kPbStateMeta);
    lua_pushvalue(L, 1);
  }
  lua_pushlightuserdata(L, &kStateKey);
  // rawset wants the key below the value, and the value was pushed first.
  lua_insert(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  // The previous state is returned, so a script can put it back with another call.
  lua_pushvalue(L, old);
  return 1;
}

int ToHex(lua_State* L) {
  size_t n;
  const char* s = luaL_checklstring(L, 1, &n);
  std::string hex = PbHex(reinterpret_cast<const uint8_t*>(s), n);
  lua_pushlstring(L, hex.data(), hex.size());
  return 1;
}

const luaL_Reg kFunctions[] = {
    {"load", Load},     {"loadfile", LoadFile}, {"clear", Clear},     {"encode", Encode},
    {"decode", Decode}, {"pack", Pack},         {"unpack", Unpack},   {"types", Types},
    {"type", Type},     {"fields", Fields},     {"field", Field},     {"typefmt", TypeFmt},
    {"enum", Enum},     {"defaults", Defaults}, {"hook", Hook},       {"encode_hook", EncodeHook},
    {"option", Option}, {"state", State},       {"tohex", ToHex},     {nullptr, nullptr}};

}  // namespace

PbState& PbCurrent(lua_State* L) {
  PushCurrent(L);
  auto* box = static_cast<StateBox*>(lua_touserdata(L, -1));
  // The registry still holds the userdata, so the reference outlives this pop; once the state is
  // swapped, it needs another anchor, such as the one Busy keeps on the stack.
  lua_pop(L, 1);
  return *box->state;
}

}  // namespace luaproto

extern "C" int luaopen_pb(lua_State* L) {
  using namespace luaproto;
  PbOpenBuffer(L);
  PbOpenSlice(L);
  lua_pop(L, 2);
  PbCurrent(L);
  lua_newtable(L);
  luaL_register(L, nullptr, kFunctions);
  return 1;
}
