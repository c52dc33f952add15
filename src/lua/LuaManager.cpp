// The Lua manager over the host's LuaJIT state.
#include "lua/LuaManager.h"

#include <fstream>
#include <sstream>

#include <lua.hpp>

#include "engine/EngineLog.h"
#include "lua/LuaValues.h"
#include "luabind/LuaRef.h"
#include "luabind/LuaState.h"

namespace TarnCore {

namespace {
std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string WithLuaSuffix(const std::string& name) {
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".lua") == 0 ? name : name + ".lua";
}

VariantList CallTop(const std::shared_ptr<luabind::LuaState>& state, const VariantList& args) {
  lua_State* L = state->L();
  int base = lua_gettop(L) - 1;  // the function is on top
  if (!lua_checkstack(L, static_cast<int>(args.size()) + 1)) throw std::runtime_error("Lua stack overflow");
  for (auto& a : args) PushVariant(L, a);
  state->PCall(static_cast<int>(args.size()), LUA_MULTRET);
  VariantList results;
  for (int i = base + 1; i <= lua_gettop(L); ++i) results.push_back(ToVariant(state, i));
  lua_settop(L, base);
  return results;
}
}  // namespace

VariantList LuaFunction::Call(const VariantList& args) const {
  if (!ref_ || !ref_->Push()) throw std::logic_error("the Lua function was released or its state closed");
  return CallTop(ref_->state(), args);
}

bool LuaFunction::IsAlive() const { return ref_ && ref_->IsValid(); }

void LuaManager::OnCreate() {
  lua_ = std::make_shared<luabind::LuaState>();
  loader_ = ReadFile;
}

void LuaManager::OnDestroy() { Close(); }

void LuaManager::Close() {
  if (!lua_) return;
  lua_->Close();
  lua_.reset();
}

void LuaManager::DoFile(const std::string& filename) {
  if (!lua_) throw std::logic_error("DoFile: the Lua state is closed");
  std::string name = WithLuaSuffix(filename);
  auto code = loader_ ? loader_(name) : std::nullopt;
  if (!code) throw LuaException("cannot open " + name, "");
  lua_->DoString(*code, name);
}

bool LuaManager::PushGlobalFunction(const std::string& funcName) {
  if (!lua_) return false;
  lua_State* L = lua_->L();
  lua_getglobal(L, funcName.c_str());
  if (lua_isfunction(L, -1)) return true;
  lua_pop(L, 1);
  engine::EngineLog::Warning("Lua function " + funcName + " not exists");
  return false;
}

std::optional<VariantList> LuaManager::CallFunction(const std::string& funcName, const VariantList& args) {
  if (!PushGlobalFunction(funcName)) return std::nullopt;
  return CallTop(lua_, args);
}

std::shared_ptr<LuaFunction> LuaManager::GetLuaFunction(const std::string& funcName) {
  if (!PushGlobalFunction(funcName)) return nullptr;
  auto ref = std::make_shared<luabind::LuaRef>(lua_, -1);
  lua_pop(lua_->L(), 1);
  return std::make_shared<LuaFunction>(std::move(ref));
}

void LuaManager::CallIfPresent(const std::string& funcName, const VariantList& args) {
  if (auto fn = GetLuaFunction(funcName)) {
    fn->Call(args);
    fn->Dispose();
  }
}

void LuaManager::LuaGC() {
  if (lua_) lua_gc(lua_->L(), LUA_GCCOLLECT, 0);
}

}  // namespace TarnCore
