// The host's LuaJIT state and its protected calls.
#include "luabind/LuaState.h"

#include <algorithm>

#include <lua.hpp>

#include "luabind/Binding.h"
#include "luabind/LuaException.h"
#include "luabind/LuaRef.h"
#include "luabind/TextChunks.h"

namespace luabind {

namespace {
// Message handler of every protected call: the error message with the
// traceback of the failing place, split apart again by PCall.
int Traceback(lua_State* L) {
  const char* msg = lua_tostring(L, 1);
  if (!msg) {
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) msg = lua_tostring(L, -1);
    else msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  }
  lua_pushstring(L, msg);
  luaL_traceback(L, L, nullptr, 1);
  return 2;
}

// A chunk that does not compile has no traceback: the message says where.
[[noreturn]] void ThrowTop(lua_State* L, int base) {
  std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "unknown Lua error";
  lua_settop(L, base);
  throw LuaException(message, std::string());
}
}  // namespace

namespace {
const char* const kStateKey = "luabind.state";
}

LuaState::LuaState() : L_(luaL_newstate()) {
  if (!L_) throw std::runtime_error("cannot create a Lua state (out of memory)");
  luaL_openlibs(L_);
  InstallTextOnlyLoaders(L_);
  lua_pushlightuserdata(L_, this);
  lua_setfield(L_, LUA_REGISTRYINDEX, kStateKey);
  // The handler returns two values but lua_pcall keeps only the first: pack
  // message and traceback into one string with a separator we split on.
  lua_pushcfunction(L_, [](lua_State* L) -> int {
    Traceback(L);
    lua_pushstring(L, "\x1f");
    lua_insert(L, -2);
    lua_concat(L, 3);
    return 1;
  });
  handlerRef_ = luaL_ref(L_, LUA_REGISTRYINDEX);
}

std::shared_ptr<LuaState> LuaState::From(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kStateKey);
  auto* self = static_cast<LuaState*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return self ? self->weak_from_this().lock() : nullptr;
}

void LuaState::LoadChunk(const std::string& code, const std::string& chunkName) {
  if (!L_) throw std::logic_error("the Lua state is closed");
  int base = lua_gettop(L_);
  if (LoadTextChunk(L_, code.data(), code.size(), ("@" + chunkName).c_str()) != 0) ThrowTop(L_, base);
}

bool LuaState::LoadModule(const std::string& name) {
  if (!loader_) return false;
  auto code = loader_(name);
  if (!code) return false;
  LoadChunk(*code, name);
  return true;
}

namespace {

// The names a module is asked for: as given, then with its dots as folders
// (a trailing ".lua" stays an extension).
std::vector<std::string> CandidateNames(const std::string& name) {
  std::vector<std::string> names{name};
  const bool lua = name.size() > 4 && name.compare(name.size() - 4, 4, ".lua") == 0;
  std::string folders = lua ? name.substr(0, name.size() - 4) : name;
  if (folders.find('.') == std::string::npos) return names;
  std::replace(folders.begin(), folders.end(), '.', '/');
  names.push_back(lua ? folders + ".lua" : folders);
  return names;
}

}  // namespace

// package.loaders entry: the chunk, or a message for require's "not found" list.
int LuaState::Searcher(lua_State* L) {
  auto* self = static_cast<LuaState*>(lua_touserdata(L, lua_upvalueindex(1)));
  std::string name = luaL_checkstring(L, 1);
  std::string error;
  try {
    std::string tried;
    for (const std::string& candidate : CandidateNames(name)) {
      std::optional<std::string> code = self->loader_ ? self->loader_(candidate) : std::nullopt;
      if (code) {
        if (LoadTextChunk(L, code->data(), code->size(), ("@" + candidate).c_str()) == 0) return 1;
        error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "cannot compile " + candidate;
        lua_pop(L, 1);
        break;
      }
      if (self->places_) {
        for (const std::string& place : self->places_(candidate)) tried += "\n\tno file '" + place + "'";
      } else {
        tried += "\n\tno script '" + candidate + "' through the file locator";
      }
    }
    if (error.empty()) {
      lua_pushlstring(L, tried.data(), tried.size());
      return 1;
    }
  } catch (const std::exception& e) {
    error = std::string("error loading module '") + name + "': " + e.what();
  } catch (...) {
    error = std::string("error loading module '") + name + "': " + ThrownObjectText();
  }
  lua_pushlstring(L, error.data(), error.size());
  return lua_error(L);
}

void LuaState::SetLoader(Loader loader, Places places) {
  loader_ = std::move(loader);
  places_ = std::move(places);
  if (searcherInstalled_ || !L_) return;
  searcherInstalled_ = true;
  lua_getglobal(L_, "package");
  lua_getfield(L_, -1, "loaders");
  // The preload searcher stays first; ours replaces the path searchers.
  for (int i = static_cast<int>(lua_objlen(L_, -1)); i >= 2; --i) {
    lua_pushnil(L_);
    lua_rawseti(L_, -2, i);
  }
  lua_pushlightuserdata(L_, this);
  lua_pushcclosure(L_, Searcher, 1);
  lua_rawseti(L_, -2, 2);
  lua_pop(L_, 1);
  // Nor does anything else that reads package.path look in the host's folders.
  lua_pushliteral(L_, "");
  lua_setfield(L_, -2, "path");
  lua_pushliteral(L_, "");
  lua_setfield(L_, -2, "cpath");
  lua_pop(L_, 1);
}

LuaState::~LuaState() { Close(); }

void LuaState::Close() {
  if (L_) {
    lua_close(L_);
    L_ = nullptr;
  }
}

void LuaState::PushHandler() const { lua_rawgeti(L_, LUA_REGISTRYINDEX, handlerRef_); }

void LuaState::ThrowCallError(int handler) {
  size_t n = 0;
  const char* s = lua_tolstring(L_, -1, &n);
  std::string text = s ? std::string(s, n) : std::string("unknown Lua error");
  lua_settop(L_, handler - 1);
  auto cut = text.find('\x1f');
  if (cut == std::string::npos) throw LuaException(text, std::string());
  throw LuaException(text.substr(0, cut), text.substr(cut + 1));
}

void LuaState::PCall(int nargs, int nresults) {
  if (!L_) throw std::logic_error("the Lua state is closed");
  int funcIndex = lua_gettop(L_) - nargs;
  // One handler closure for the life of the state: pushing it is a lookup.
  PushHandler();
  lua_insert(L_, funcIndex);
  CallWithHandler(funcIndex, nargs, nresults);
  lua_remove(L_, funcIndex);
}

void LuaState::DoString(const std::string& code, const std::string& chunkName) {
  if (!L_) throw std::logic_error("the Lua state is closed");
  LoadChunk(code, chunkName);
  PCall(0, 0);
}

LuaRef::LuaRef(std::shared_ptr<LuaState> state, int index) : LuaRef(state, state->L(), index) {}

LuaRef::LuaRef(std::shared_ptr<LuaState> state, lua_State* from, int index) : state_(std::move(state)) {
  identity_ = lua_topointer(from, index);
  lua_pushvalue(from, index);
  ref_ = luaL_ref(from, LUA_REGISTRYINDEX);
}

LuaRef::~LuaRef() {
  if (state_ && state_->IsOpen()) luaL_unref(state_->L(), LUA_REGISTRYINDEX, ref_);
}

bool LuaRef::IsValid() const { return state_ && state_->IsOpen() && ref_ != LUA_NOREF; }

bool LuaRef::Push() const {
  if (!IsValid()) return false;
  lua_rawgeti(state_->L(), LUA_REGISTRYINDEX, ref_);
  return true;
}

bool LuaRef::PushTo(lua_State* L) const {
  if (!IsValid()) return false;
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
  return true;
}

int LuaRef::LuaType() const {
  if (!Push()) return LUA_TNONE;
  int t = lua_type(state_->L(), -1);
  lua_pop(state_->L(), 1);
  return t;
}

lua_State* LuaRef::L() const { return state_ ? state_->L() : nullptr; }

std::string LuaRef::ToString() const {
  if (!IsValid()) return "(closed Lua value)";
  int t = LuaType();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s: %p", lua_typename(state_->L(), t), identity_);
  return buf;
}

}  // namespace luabind
