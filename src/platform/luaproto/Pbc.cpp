// The Lua face of "protobuf.c": environments, readers and writers. Handles
// are light userdata, so a script's wrapper decides their lifetimes; the
// object _gc gives frees what was handed to it, and the environment, once.
#include "luaproto/Pbc.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "luaproto/PbcEnv.h"
#include "luaproto/PbcLua.h"
#include "luaproto/PbcMessage.h"

namespace luaproto::pbc {

// Accepts light and full userdata and rejects only null. The pointer carries no type, so the
// caller must know which kind of handle sits at this index.
void* CheckHandle(lua_State* L, int index) {
  void* p = lua_touserdata(L, index);
  if (!p) luaL_error(L, "userdata %d is nil", index);
  return p;
}

// Bytes come either as a string or as a pointer with its length in the next argument. False means
// another type, numbers included, and leaves the error to the caller.
bool ToData(lua_State* L, int index, const unsigned char*& data, size_t& size) {
  const int t = lua_type(L, index);
  if (t == LUA_TSTRING) {
    data = reinterpret_cast<const unsigned char*>(lua_tolstring(L, index, &size));
    return true;
  }
  if (t != LUA_TUSERDATA && t != LUA_TLIGHTUSERDATA) return false;
  data = static_cast<const unsigned char*>(lua_touserdata(L, index));
  const lua_Integer n = luaL_checkinteger(L, index + 1);
  // A null pointer is accepted with length 0, so an empty buffer can be passed on as pointer and
  // size.
  if (n < 0 || (!data && n > 0)) luaL_error(L, "userdata %d is nil", index);
  size = static_cast<size_t>(n);
  return true;
}

namespace {

Env* CheckEnv(lua_State* L, int index) { return static_cast<Env*>(CheckHandle(L, index)); }

// What one _gc object frees. Writers are not tracked here; a script ends them with
// _wmessage_delete.
struct Owner {
  Env* env = nullptr;
  std::vector<Pattern*> patterns;
  std::vector<RMessage*> rmessages;
};

const char* kOwnerMeta = "protobuf.c owner";

Owner* CheckOwner(lua_State* L, int index) {
  auto** box = static_cast<Owner**>(luaL_checkudata(L, index, kOwnerMeta));
  // The box is emptied by OwnerCollect, so using an owner after its collection raises an error
  // instead of reaching freed memory.
  if (!*box) luaL_error(L, "userdata %d is nil", index);
  return *box;
}

int EnvNew(lua_State* L) {
  // Nothing frees this environment until it is handed to _gc.
  lua_pushlightuserdata(L, new Env());
  return 1;
}

int EnvRegister(lua_State* L) {
  Env* env = CheckEnv(L, 1);
  size_t size = 0;
  const char* data = luaL_checklstring(L, 2, &size);
  if (!env->Register(data, size)) luaL_error(L, "register fail");
  return 0;
}

int EnvType(lua_State* L) {
  Env* env = CheckEnv(L, 1);
  const char* type = luaL_checkstring(L, 2);
  const Message* m = env->message(type);
  // With no field name the answer is just whether the type exists.
  if (lua_isnoneornil(L, 3)) {
    lua_pushboolean(L, m != nullptr);
    return 1;
  }
  const Field* f = m ? m->field(luaL_checkstring(L, 3)) : nullptr;
  if (!f) {
    // Code 0 stands for an unknown type as well as an unknown field. A message or enum field adds
    // its type name as a second result.
    lua_pushinteger(L, 0);
    return 1;
  }
  lua_pushinteger(L, f->code());
  if (f->message) {
    lua_pushstring(L, f->message->name.c_str());
    return 2;
  }
  if (f->enumType) {
    lua_pushstring(L, f->enumType->name.c_str());
    return 2;
  }
  return 1;
}

int EnvEnumId(lua_State* L) {
  Env* env = CheckEnv(L, 1);
  const Enum* e = env->enumType(luaL_checkstring(L, 2));
  // An unknown enum or value name returns no result, which a script sees as nil.
  if (!e) return 0;
  auto it = e->byName.find(luaL_checkstring(L, 3));
  if (it == e->byName.end()) return 0;
  lua_pushinteger(L, it->second);
  return 1;
}

int LastError(lua_State* L) {
  Env* env = CheckEnv(L, 1);
  lua_pushlstring(L, env->lastError.data(), env->lastError.size());
  // Reading the error also clears it, so a second call gives an empty string.
  env->lastError.clear();
  return 1;
}

int OwnerCollect(lua_State* L) {
  auto** box = static_cast<Owner**>(luaL_checkudata(L, 1, kOwnerMeta));
  // The box is nulled before anything is deleted, so a second run, by hand or by the collector,
  // finds null and frees nothing.
  Owner* owner = *box;
  *box = nullptr;
  if (!owner) return 0;
  for (Pattern* p : owner->patterns) DeletePattern(p);
  for (RMessage* r : owner->rmessages) delete r;
  // The environment goes after the readers, since an RMessage keeps pointers to its type and
  // environment.
  delete owner->env;
  delete owner;
  return 0;
}

int NewOwner(lua_State* L) {
  Env* env = CheckEnv(L, 1);
  // The box holds null until the Owner exists, so a collection after the metatable is set but
  // before that finds nothing to free.
  auto** box = static_cast<Owner**>(lua_newuserdata(L, sizeof(Owner*)));
  *box = nullptr;
  // The metatable is filled in on the first call only. Later calls get the registered one pushed,
  // so the stack is the same either way.
  if (luaL_newmetatable(L, kOwnerMeta)) {
    lua_pushcfunction(L, OwnerCollect);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  *box = new Owner();
  (*box)->env = env;
  return 1;
}

int AddPattern(lua_State* L) {
  Owner* owner = CheckOwner(L, 1);
  // From here the owner deletes the pattern. It must not be added twice or also deleted by the
  // script, or it would be freed twice.
  owner->patterns.push_back(static_cast<Pattern*>(CheckHandle(L, 2)));
  return 0;
}

int AddRMessage(lua_State* L) {
  Owner* owner = CheckOwner(L, 1);
  // The same transfer as for patterns: an added reader must not go to _rmessage_delete as well.
  owner->rmessages.push_back(static_cast<RMessage*>(CheckHandle(L, 2)));
  return 0;
}

// ---- readers

int RMessageNew(lua_State* L) {
  Env* env = CheckEnv(L, 1);
  const Message* type = env->message(luaL_checkstring(L, 2));
  const unsigned char* data = nullptr;
  size_t size = 0;
  // Checked before the type, so a bad data argument raises even when the type name is unknown.
  if (!ToData(L, 3, data, size)) luaL_error(L, "Need a string or userdata");
  if (!type) return 0;
  std::unique_ptr<RMessage> msg = RMessage::Parse(*env, *type, data, size);
  if (!msg) return 0;
  // release() hands the reader to the script, which must either delete it or add it to an owner.
  lua_pushlightuserdata(L, msg.release());
  return 1;
}

int RMessageDelete(lua_State* L) {
  delete static_cast<RMessage*>(CheckHandle(L, 1));
  return 0;
}

// The field named at 2 and the value at the index at 3 (0-based), or the
// field alone with value null when that occurrence is absent.
struct Read {
  const RMessage* msg;
  const Field* field;
  const RValue* value;
};

Read Lookup(lua_State* L) {
  const auto* msg = static_cast<const RMessage*>(CheckHandle(L, 1));
  const Field* f = msg->type->field(luaL_checkstring(L, 2));
  const lua_Integer index = luaL_optinteger(L, 3, 0);
  const RValue* v = nullptr;
  if (f) {
    const std::vector<RValue>* list = msg->find(f);
    // A negative index or one past the end leaves the value null, and the getters then fall back
    // to the field's default.
    if (list && index >= 0 && static_cast<size_t>(index) < list->size()) v = &(*list)[static_cast<size_t>(index)];
  }
  return {msg, f, v};
}

// The order is the stored value, then the field's default, then 0 for a name the type does not
// have.
uint64_t Bits(const Read& r) { return r.value ? r.value->bits : r.field ? r.field->defaultBits : 0; }

int RInteger(lua_State* L) {
  const Read r = Lookup(L);
  // Keeps the low 32 bits and reads them as signed: 0xFFFFFFFF gives -1.
  lua_pushinteger(L, static_cast<int32_t>(static_cast<uint32_t>(Bits(r))));
  return 1;
}

int RInt32(lua_State* L) {
  const Read r = Lookup(L);
  // The number itself travels as the pointer value; it is not an address. Going through uint32_t
  // keeps a negative value from spreading into the upper half.
  lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(Bits(r)))));
  return 1;
}

int RInt64(lua_State* L) {
  const Read r = Lookup(L);
  const uint64_t v = Bits(r);
  char b[8];
  // Least significant byte first, whatever the machine's byte order: 258 becomes 02 01 and six
  // zero bytes. WInt64 reads the same layout.
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  lua_pushlstring(L, b, 8);
  return 1;
}

int RInt52(lua_State* L) {
  const Read r = Lookup(L);
  // A Lua number holds integers exactly only up to 2^53; larger ones are rounded.
  lua_pushnumber(L, static_cast<lua_Number>(static_cast<int64_t>(Bits(r))));
  return 1;
}

int RUInt52(lua_State* L) {
  const Read r = Lookup(L);
  // Without the signed cast, a value with the top bit set stays positive here where RInt52 gives a
  // negative one.
  lua_pushnumber(L, static_cast<lua_Number>(Bits(r)));
  return 1;
}

int RReal(lua_State* L) {
  const Read r = Lookup(L);
  lua_pushnumber(L, r.value ? r.value->real : r.field ? r.field->defaultReal : 0);
  return 1;
}

int RString(lua_State* L) {
  const Read r = Lookup(L);
  if (!r.field) {
    lua_pushliteral(L, "");
    return 1;
  }
  if (r.field->enumType) {
    if (!r.value) {
      lua_pushstring(L, r.field->defaultString.c_str());
      return 1;
    }
    // A number the enum does not name is returned as a number, so the caller can receive either
    // type.
    auto it = r.field->enumType->byNumber.find(static_cast<int32_t>(r.value->bits));
    if (it != r.field->enumType->byNumber.end()) lua_pushstring(L, it->second.c_str());
    else lua_pushinteger(L, static_cast<int32_t>(r.value->bits));
    return 1;
  }
  const std::string& s = r.value ? r.value->str : r.field->defaultString;
  lua_pushlstring(L, s.data(), s.size());
  return 1;
}

int RMessageSub(lua_State* L) {
  const Read r = Lookup(L);
  if (!r.field || !r.field->message) {
    r.msg->env->lastError = "Invalid key for sub-message";
    lua_pushlightuserdata(L, nullptr);
    return 1;
  }
  // An absent sub-message yields the environment's empty instance, so a script can read defaults
  // through it without a null test. A present one belongs to its parent. Neither may be deleted by
  // the script.
  const RMessage* sub = r.value && r.value->message ? r.value->message.get() : &EmptyInstance(*r.msg->env, *r.field->message);
  lua_pushlightuserdata(L, const_cast<RMessage*>(sub));
  return 1;
}

int RSize(lua_State* L) {
  const auto* msg = static_cast<const RMessage*>(CheckHandle(L, 1));
  const Field* f = msg->type->field(luaL_checkstring(L, 2));
  const std::vector<RValue>* list = f ? msg->find(f) : nullptr;
  lua_pushinteger(L, list ? static_cast<lua_Integer>(list->size()) : 0);
  return 1;
}

// ---- writers

int WMessageNew(lua_State* L) {
  Env* env = CheckEnv(L, 1);
  const Message* type = env->message(luaL_checkstring(L, 2));
  if (!type) {
    // An unknown type gives a null handle, which CheckHandle turns into an error on first use.
    lua_pushlightuserdata(L, nullptr);
    return 1;
  }
  auto* w = new WMessage();
  w->env = env;
  w->type = type;
  lua_pushlightuserdata(L, w);
  return 1;
}

int WMessageDelete(lua_State* L) {
  delete static_cast<WMessage*>(CheckHandle(L, 1));
  return 0;
}

struct Write {
  WMessage* w;
  const Field* field;
};

Write WLookup(lua_State* L) {
  auto* w = static_cast<WMessage*>(CheckHandle(L, 1));
  // The field is null for an unknown name. The numeric setters then check their argument and write
  // nothing, while WString raises an error.
  return {w, w->type->field(luaL_checkstring(L, 2))};
}

int WInteger(lua_State* L) {
  const Write wr = WLookup(L);
  const int32_t n = static_cast<int32_t>(luaL_checkinteger(L, 3));
  // The value is cut to 32 bits and then sign-extended, so -1 reaches writeInt with all 64 bits
  // set.
  if (wr.field) wr.w->writeInt(*wr.field, static_cast<uint64_t>(static_cast<int64_t>(n)));
  return 0;
}

int WReal(lua_State* L) {
  const Write wr = WLookup(L);
  const double x = luaL_checknumber(L, 3);
  if (wr.field) wr.w->writeReal(*wr.field, x);
  return 0;
}

int WString(lua_State* L) {
  const Write wr = WLookup(L);
  size_t n = 0;
  const char* s = luaL_checklstring(L, 3, &n);
  const Field* f = wr.field;
  if (f && f->enumType) {
    // Enum fields are written by name. A name the enum lacks falls through to the error at the
    // end, as do unknown fields and fields that are neither string nor bytes.
    auto it = f->enumType->byName.find(std::string(s, n));
    if (it != f->enumType->byName.end()) {
      wr.w->writeInt(*f, static_cast<uint64_t>(static_cast<int64_t>(it->second)));
      return 0;
    }
  } else if (f && (f->type == kString || f->type == kBytes)) {
    wr.w->writeBytes(*f, s, n);
    return 0;
  }
  return luaL_error(L, "Write string error : %s", s);
}

int WMessageSub(lua_State* L) {
  const Write wr = WLookup(L);
  if (!wr.field || !wr.field->message) {
    lua_pushlightuserdata(L, nullptr);
    return 1;
  }
  lua_pushlightuserdata(L, wr.w->addMessage(*wr.field));
  return 1;
}

int WInt32(lua_State* L) {
  const Write wr = WLookup(L);
  if (!lua_islightuserdata(L, 3)) return luaL_error(L, "Need a lightuserdata for int32");
  // The counterpart of RInt32: the low 32 bits of the pointer value are the number.
  const auto v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lua_touserdata(L, 3)));
  if (wr.field) wr.w->writeInt(*wr.field, v);
  return 0;
}

int WInt64(lua_State* L) {
  const Write wr = WLookup(L);
  uint64_t v = 0;
  if (lua_type(L, 3) == LUA_TSTRING) {
    size_t n = 0;
    const char* s = lua_tolstring(L, 3, &n);
    if (n != 8) return luaL_error(L, "Need an 8 length string for int64");
    // Starts at the last byte because the first is the least significant: 02 01 followed by zeros
    // builds up to 258.
    for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[i]);
  } else if (lua_islightuserdata(L, 3)) {
    v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(lua_touserdata(L, 3)));
  } else {
    return luaL_error(L, "Need an int64 type");
  }
  if (wr.field) wr.w->writeInt(*wr.field, v);
  return 0;
}

// Clamps to the target's range, since casting a double outside it is undefined. For the unsigned
// case the caller must have ruled out negative numbers, as WUInt52 does.
uint64_t Saturate(double x, bool isUnsigned) {
  // Only NaN differs from itself; it is written as 0.
  if (x != x) return 0;
  // As a double this constant rounds to 2^64, so >= catches the first value that no longer fits.
  // The signed bound below rounds to 2^63 in the same way.
  if (isUnsigned) return x >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(x);
  if (x >= 9223372036854775807.0) return static_cast<uint64_t>(INT64_MAX);
  if (x <= -9223372036854775808.0) return static_cast<uint64_t>(INT64_MIN);
  return static_cast<uint64_t>(static_cast<int64_t>(x));
}

int WInt52(lua_State* L) {
  const Write wr = WLookup(L);
  const double x = luaL_checknumber(L, 3);
  // Fractions are cut toward zero: 2.9 is written as 2 and -2.9 as -2.
  if (wr.field) wr.w->writeInt(*wr.field, Saturate(x, false));
  return 0;
}

int WUInt52(lua_State* L) {
  const Write wr = WLookup(L);
  const double x = luaL_checknumber(L, 3);
  // Tested before the field, so a negative number raises even for an unknown field name.
  if (x < 0) {
    // Lua's own formatter has no %f; the message keeps C's six decimals.
    char text[64];
    // A huge value such as -1e300 prints more digits than fit; snprintf cuts the text at 63
    // characters.
    std::snprintf(text, sizeof text, "%f", x);
    return luaL_error(L, "negative number : %s passed to unsigned field", text);
  }
  if (wr.field) wr.w->writeInt(*wr.field, Saturate(x, true));
  return 0;
}

int WBuffer(lua_State* L) {
  auto* w = static_cast<WMessage*>(CheckHandle(L, 1));
  w->result.clear();
  w->serialize(w->result);
  // The pointer leads into the writer's own result. It holds until the writer is serialized again
  // or deleted, so the script must use the bytes before that.
  lua_pushlightuserdata(L, w->result.data());
  lua_pushinteger(L, static_cast<lua_Integer>(w->result.size()));
  return 2;
}

int WBufferString(lua_State* L) {
  auto* w = static_cast<WMessage*>(CheckHandle(L, 1));
  w->result.clear();
  w->serialize(w->result);
  // Lua makes its own copy, so this string outlives the writer, unlike the pointer from WBuffer.
  lua_pushlstring(L, w->result.data(), w->result.size());
  return 1;
}

// The null pair at the end is where luaL_register stops, so new entries go above it.
const luaL_Reg kFunctions[] = {
    {"_env_new", EnvNew},
    {"_env_register", EnvRegister},
    {"_env_type", EnvType},
    {"_env_enum_id", EnvEnumId},
    {"_last_error", LastError},
    {"_gc", NewOwner},
    {"_add_pattern", AddPattern},
    {"_add_rmessage", AddRMessage},
    {"_rmessage_new", RMessageNew},
    {"_rmessage_delete", RMessageDelete},
    {"_rmessage_integer", RInteger},
    {"_rmessage_int32", RInt32},
    {"_rmessage_int64", RInt64},
    {"_rmessage_int52", RInt52},
    {"_rmessage_uint52", RUInt52},
    {"_rmessage_real", RReal},
    {"_rmessage_string", RString},
    {"_rmessage_message", RMessageSub},
    {"_rmessage_size", RSize},
    {"_wmessage_new", WMessageNew},
    {"_wmessage_delete", WMessageDelete},
    {"_wmessage_integer", WInteger},
    {"_wmessage_real", WReal},
    {"_wmessage_string", WString},
    {"_wmessage_message", WMessageSub},
    {"_wmessage_int32", WInt32},
    {"_wmessage_int64", WInt64},
    {"_wmessage_int52", WInt52},
    {"_wmessage_uint52", WUInt52},
    {"_wmessage_buffer", WBuffer},
    {"_wmessage_buffer_string", WBufferString},
    {"_pattern_new", PatternNew},
    {"_pattern_delete", PatternDelete},
    {"_pattern_size", PatternSize},
    {"_pattern_pack", PatternPack},
    {"_pattern_unpack", PatternUnpack},
    {"_decode", DecodeInto},
    {nullptr, nullptr},
};

}  // namespace
}  // namespace luaproto::pbc

extern "C" int luaopen_protobuf_c(lua_State* L) {
  // The dot in the name makes luaL_register create a global table protobuf with the module as its
  // field c, besides the entry in package.loaded. The module table stays on the stack as the
  // result.
  luaL_register(L, "protobuf.c", luaproto::pbc::kFunctions);
  return 1;
}
