// Text-only chunk loading for the host state and the scripts' loaders.
#include "luabind/TextChunks.h"

#include <cstring>
#include <string>

namespace luabind {

namespace {

// LuaJIT's own words for a chunk refused by its mode, and for bytecode
// after a "#" line (which it never loads); they name nothing.
constexpr const char* kWrongMode = "attempt to load chunk with wrong mode";
constexpr const char* kBytecodeAfterHeader = "cannot load malformed bytecode";

std::string DisplayName(const char* chunkName) {
  if (!chunkName) return "?";
  if (chunkName[0] == '@' || chunkName[0] == '=') return chunkName + 1;
  return chunkName;
}

// When the message on top is LuaJIT's mode refusal, puts one naming the
// chunk in its place.
void NameRefusal(lua_State* L, const std::string& name) {
  const char* message = lua_tostring(L, -1);
  if (!message || (std::strcmp(message, kWrongMode) != 0 && std::strcmp(message, kBytecodeAfterHeader) != 0)) return;
  lua_pop(L, 1);
  lua_pushfstring(L, "%s: %s", name.c_str(), kBinaryChunkRefused);
}

// Calls the original loader (upvalue 1) with the arguments rearranged by
// the caller, then names a refused chunk in its (nil, message) answer.
int CallOriginal(lua_State* L, int nargs, const std::string& name) {
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, -(nargs + 1));
  lua_call(L, nargs, 2);
  if (lua_isnil(L, -2)) NameRefusal(L, name);
  return 2;
}

// The name a string chunk goes by when none is given: the text itself, as
// the standard loaders do.
std::string ChunkNameArg(lua_State* L, int index, int chunkIndex) {
  if (lua_type(L, index) == LUA_TSTRING) return DisplayName(lua_tostring(L, index));
  if (lua_type(L, chunkIndex) == LUA_TSTRING) {
    std::string text = lua_tostring(L, chunkIndex);
    return text.size() > 40 ? text.substr(0, 40) + "..." : text;
  }
  return "=(load)";
}

// load(chunk [, chunkname [, mode [, env]]]): the mode is always "t".
int TextLoad(lua_State* L) {
  const int given = lua_gettop(L);
  const std::string name = ChunkNameArg(L, 2, 1);
  lua_settop(L, 4);
  lua_pushstring(L, "t");
  lua_replace(L, 3);
  if (given < 4) lua_settop(L, 3);
  return CallOriginal(L, lua_gettop(L), name);
}

// loadstring(s [, chunkname]).
int TextLoadString(lua_State* L) {
  luaL_checkstring(L, 1);
  const std::string name = ChunkNameArg(L, 2, 1);
  lua_settop(L, 2);
  lua_pushstring(L, "t");
  return CallOriginal(L, 3, name);
}

// loadfile([filename [, mode [, env]]]).
int TextLoadFile(lua_State* L) {
  const int given = lua_gettop(L);
  const std::string name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : "stdin";
  lua_settop(L, 3);
  lua_pushstring(L, "t");
  lua_replace(L, 2);
  if (given < 3) lua_settop(L, 2);
  return CallOriginal(L, lua_gettop(L), name);
}

// dofile([filename]): raises the loader's message, as the standard one does.
int TextDoFile(lua_State* L) {
  const char* file = luaL_optstring(L, 1, nullptr);
  lua_settop(L, 1);
  if (luaL_loadfilex(L, file, "t") != 0) {
    NameRefusal(L, file ? file : "stdin");
    return lua_error(L);
  }
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L) - 1;
}

void Wrap(lua_State* L, const char* global, lua_CFunction wrapper) {
  lua_getglobal(L, global);
  lua_pushcclosure(L, wrapper, 1);
  lua_setglobal(L, global);
}

}  // namespace

int LoadTextChunk(lua_State* L, const char* bytes, size_t size, const char* chunkName) {
  int rc = luaL_loadbufferx(L, bytes, size, chunkName, "t");
  if (rc != 0) NameRefusal(L, DisplayName(chunkName));
  return rc;
}

void InstallTextOnlyLoaders(lua_State* L) {
  Wrap(L, "load", &TextLoad);
  Wrap(L, "loadstring", &TextLoadString);
  Wrap(L, "loadfile", &TextLoadFile);
  lua_pushcfunction(L, &TextDoFile);
  lua_setglobal(L, "dofile");
}

}  // namespace luabind
