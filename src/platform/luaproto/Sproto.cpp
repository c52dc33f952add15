// The Lua face of "sproto.core". Results are always copied into new Lua
// strings, so the scratch buffers kept between calls are never seen by a
// script.
#include "luaproto/Sproto.h"

#include <atomic>
#include <cstdio>
#include <string>

#include <lua.hpp>

#include "luaproto/SprotoCodec.h"
#include "luaproto/SprotoSchema.h"

namespace {

using luaproto::sproto::Kind;
using luaproto::sproto::Schema;
using luaproto::sproto::Type;

// Exposes sproto schemas and their codec to Lua. Schemas and types cross over as light userdata,
// which Lua does not collect, so a schema from NewProto lives until DeleteProto. A script gets a
// type from QueryType or Protocol, passes it to Encode or Decode, and may run the bytes through
// Pack and Unpack. SaveProto and LoadProto share schemas between Lua states through process-wide
// slots, whose number is set here.
constexpr int kSlots = 16;
// Schemas shared by every state of the process (loadproto), never freed here.
std::atomic<Schema*> g_slots[kSlots];

// One set per thread, so states on different threads do not overwrite each other's output. Being
// static, the buffers also survive a Lua error that jumps out of an encode.
thread_local std::string t_encodeBuffer;
thread_local std::string t_packBuffer;
thread_local std::string t_unpackBuffer;

Schema* CheckSchema(lua_State* L, int index) {
  void* p = lua_touserdata(L, index);
  if (!p) luaL_argerror(L, index, "Need a sproto object");
  return static_cast<Schema*>(p);
}

// A data argument: a string, or a userdata followed by its size. Gives the
// index of the first argument after it.
int CheckData(lua_State* L, int index, const unsigned char*& data, size_t& size) {
  // lua_type tells a real string from a number, so a number is refused instead of converted.
  // Userdata at index 2 takes its size from index 3 and gives 4 as the next index; a null pointer
  // passes only with size 0.
  switch (lua_type(L, index)) {
    case LUA_TSTRING:
      data = reinterpret_cast<const unsigned char*>(lua_tolstring(L, index, &size));
      return index + 1;
    case LUA_TUSERDATA:
    case LUA_TLIGHTUSERDATA: {
      data = static_cast<const unsigned char*>(lua_touserdata(L, index));
      const lua_Integer n = luaL_checkinteger(L, index + 1);
      if (n < 0) luaL_argerror(L, index + 1, "negative size");
      if (!data && n > 0) luaL_argerror(L, index, "Need a string or userdata");
      size = static_cast<size_t>(n);
      return index + 2;
    }
    default: luaL_error(L, "Need a string or userdata"); return index;
  }
}

int NewProto(lua_State* L) {
  size_t size = 0;
  const char* bin = luaL_checklstring(L, 1, &size);
  std::unique_ptr<Schema> schema = luaproto::sproto::LoadSchema(bin, size);
  if (!schema) return 0;
  lua_pushlightuserdata(L, schema.release());
  return 1;
}

int DeleteProto(lua_State* L) {
  if (!lua_isuserdata(L, 1)) luaL_argerror(L, 1, "Need a sproto object");
  // g_slots is left as it is, so a saved schema must not be deleted while a slot can still hand it
  // out. A null pointer is accepted and does nothing.
  delete static_cast<Schema*>(lua_touserdata(L, 1));
  return 0;
}

const char* KindName(const luaproto::sproto::Field& f) {
  switch (f.kind) {
    case Kind::Integer: return "integer";
    case Kind::Boolean: return "boolean";
    case Kind::String: return f.binary ? "binary" : "string";
    case Kind::Double: return "double";
    case Kind::Struct: return f.type->name.c_str();
  }
  return "?";
}

int DumpProto(lua_State* L) {
  const Schema* schema = CheckSchema(L, 1);
  std::printf("=== %d types ===\n", static_cast<int>(schema->types.size()));
  for (const auto& type : schema->types) {
    std::printf("%s\n", type->name.c_str());
    for (const auto& f : type->fields) {
      std::printf("\t%s (%d) %s%s", f.name.c_str(), f.tag, f.array ? "*" : "", KindName(f));
      if (f.decimal) std::printf("(%d)", f.decimal);
      if (f.keyField) std::printf(" key[%d] %s", f.key, f.keyField->name.c_str());
      if (f.map) std::printf(" map");
      std::printf("\n");
    }
  }
  std::printf("=== %d protocol ===\n", static_cast<int>(schema->protocols.size()));
  for (const auto& p : schema->protocols) {
    std::printf("\t%s (%d) request:%s", p.name.c_str(), p.tag, p.request ? p.request->name.c_str() : "(null)");
    if (p.response) std::printf(" response:%s", p.response->name.c_str());
    else if (p.confirm) std::printf(" response nil");
    std::printf("\n");
  }
  return 0;
}

int QueryType(lua_State* L) {
  const Schema* schema = CheckSchema(L, 1);
  const char* name = luaL_checkstring(L, 2);
  const Type* type = schema->find(name);
  if (!type) return 0;
  lua_pushlightuserdata(L, const_cast<Type*>(type));
  return 1;
}

int Encode(lua_State* L) {
  const Type* type = static_cast<const Type*>(lua_touserdata(L, 1));
  if (!type) {
    // Protocol gives a null handle for a response that is only a confirmation; it encodes to an
    // empty string. The second argument must be an explicit nil, as a left-out one has type
    // LUA_TNONE and raises.
    luaL_checktype(L, 2, LUA_TNIL);
    lua_pushliteral(L, "");
    return 1;
  }
  luaL_checktype(L, 2, LUA_TTABLE);
  luaproto::sproto::Encode(L, *type, 2, t_encodeBuffer);
  lua_pushlstring(L, t_encodeBuffer.data(), t_encodeBuffer.size());
  return 1;
}

int Decode(lua_State* L) {
  const Type* type = static_cast<const Type*>(lua_touserdata(L, 1));
  if (!type) return 0;
  const unsigned char* data = nullptr;
  size_t size = 0;
  CheckData(L, 2, data, size);
  // A table given last is filled; otherwise a new one.
  if (!lua_istable(L, lua_gettop(L))) lua_newtable(L);
  const int t = lua_gettop(L);
  const size_t used = luaproto::sproto::Decode(L, *type, data, size, t);
  // Drops whatever lies above the table, so the two results are the table and then the count
  // Decode returned.
  lua_settop(L, t);
  lua_pushinteger(L, static_cast<lua_Integer>(used));
  return 2;
}

int Pack(lua_State* L) {
  const unsigned char* data = nullptr;
  size_t size = 0;
  CheckData(L, 1, data, size);
  luaproto::sproto::Pack(data, size, t_packBuffer);
  lua_pushlstring(L, t_packBuffer.data(), t_packBuffer.size());
  return 1;
}

int Unpack(lua_State* L) {
  const unsigned char* data = nullptr;
  size_t size = 0;
  CheckData(L, 1, data, size);
  if (!luaproto::sproto::Unpack(data, size, t_unpackBuffer)) luaL_error(L, "Invalid unpack stream");
  lua_pushlstring(L, t_unpackBuffer.data(), t_unpackBuffer.size());
  return 1;
}

void PushType(lua_State* L, const Type* type) {
  if (type) lua_pushlightuserdata(L, const_cast<Type*>(type));
  else lua_pushnil(L);
}

int Protocol(lua_State* L) {
  const Schema* schema = CheckSchema(L, 1);
  const luaproto::sproto::Protocol* p = nullptr;
  const int kind = lua_type(L, 2);
  // The actual Lua type decides: the string "12" is looked up as a name, not a tag. The first
  // result is the other key, a name for a tag or a tag for a name.
  if (kind == LUA_TNUMBER) {
    p = schema->protocolByTag(static_cast<int64_t>(lua_tonumber(L, 2)));
  } else if (kind == LUA_TSTRING) {
    p = schema->protocolByName(lua_tostring(L, 2));
  } else {
    return luaL_argerror(L, 2, "Should be number or string");
  }
  if (!p) return 0;
  if (kind == LUA_TNUMBER) lua_pushstring(L, p->name.c_str());
  else lua_pushinteger(L, p->tag);
  PushType(L, p->request);
  if (p->response) lua_pushlightuserdata(L, const_cast<Type*>(p->response));
  else if (p->confirm) lua_pushlightuserdata(L, nullptr);
  else lua_pushnil(L);
  return 3;
}

int SlotIndex(lua_State* L, int index) {
  const lua_Integer slot = luaL_optinteger(L, index, 0);
  // Slots run from 0 to 15, and a missing argument means 0. The test comes before the narrowing to
  // int, which could turn a large value into a valid index.
  if (slot < 0 || slot >= kSlots) luaL_error(L, "Invalid global slot index %d", static_cast<int>(slot));
  return static_cast<int>(slot);
}

int SaveProto(lua_State* L) {
  Schema* schema = CheckSchema(L, 1);
  // Replaces the pointer without freeing the earlier schema. The default atomic ordering makes
  // everything written to the schema before this store visible to a thread that loads it.
  g_slots[SlotIndex(L, 2)].store(schema);
  return 0;
}

int LoadProto(lua_State* L) {
  const int slot = SlotIndex(L, 1);
  Schema* schema = g_slots[slot].load();
  if (!schema) luaL_error(L, "nil sproto at index %d", slot);
  lua_pushlightuserdata(L, schema);
  return 1;
}

int Default(lua_State* L) {
  const Type* type = static_cast<const Type*>(lua_touserdata(L, 1));
  if (!type) return luaL_argerror(L, 1, "Need a sproto_type object");
  luaproto::sproto::PushDefault(L, *type);
  return 1;
}

const luaL_Reg kFunctions[] = {
    {"newproto", NewProto},   {"deleteproto", DeleteProto}, {"dumpproto", DumpProto}, {"querytype", QueryType},
    {"encode", Encode},       {"decode", Decode},           {"pack", Pack},           {"unpack", Unpack},
    {"protocol", Protocol},   {"saveproto", SaveProto},     {"loadproto", LoadProto}, {"default", Default},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int luaopen_sproto_core(lua_State* L) {
  lua_newtable(L);
  // With a null name, luaL_register fills the table on top of the stack and stops at the {nullptr,
  // nullptr} entry of kFunctions.
  luaL_register(L, nullptr, kFunctions);
  return 1;
}
