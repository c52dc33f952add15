// The Lua manager over the host's LuaJIT state.
#include "lua/LuaManager.h"

#include <fstream>
#include <sstream>

#include <lua.hpp>

#include "engine/EngineLog.h"
#include "engine/SceneObject.h"
#include "lua/LuaApi.h"
#include "lua/LuaEntryPoints.h"
#include "lua/LuaValues.h"
#include "luabind/Binding.h"
#include "luabind/Frame.h"
#include "luabind/Libraries.h"
#include "luabind/LuaRef.h"
#include "luabind/LuaState.h"
#include "resources/FileUtils.h"

namespace TarnCore {

bool LuaManager::isDebugLua = false;

namespace {
std::optional<std::string> ReadPlainFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool EndsWithLua(const std::string& name) {
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".lua") == 0;
}

std::optional<std::string> ReadThroughLocator(const std::string& path) {
  auto data = FileUtils::Instance().GetDataFromFile(path);
  if (!data) return std::nullopt;
  return std::string(data->begin(), data->end());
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

std::string LuaManager::ChunkPath(const std::string& name) {
  return "Lua/" + (EndsWithLua(name) ? name : name + ".lua");
}

LuaFunction::LuaFunction(std::shared_ptr<luabind::LuaRef> ref) : ref_(std::move(ref)) {}

LuaFunction::LuaFunction(const std::shared_ptr<luabind::LuaState>& state, int index) { own_.emplace(state, index); }

const luabind::LuaRef* LuaFunction::Ref() const { return own_ ? &*own_ : ref_.get(); }

void LuaFunction::Dispose() {
  own_.reset();
  ref_.reset();
}

std::shared_ptr<luabind::LuaRef> LuaFunction::ref() const {
  if (ref_) return ref_;
  if (!own_ || !own_->Push()) return nullptr;
  auto shared = std::make_shared<luabind::LuaRef>(own_->state(), -1);
  lua_pop(own_->L(), 1);
  return shared;
}

VariantList LuaFunction::Call(const VariantList& args) const {
  const luabind::LuaRef* r = Ref();
  if (!r || !r->Push()) throw std::logic_error("the Lua function was released or its state closed");
  return CallTop(r->state(), args);
}

void LuaFunction::Call0() const {
  const luabind::LuaRef* r = Ref();
  if (!r || !r->Push()) throw std::logic_error("the Lua function was released or its state closed");
  r->state()->PCall(0, 0);
}

bool LuaFunction::IsAlive() const {
  const luabind::LuaRef* r = Ref();
  return r && r->IsValid();
}

void LuaManager::OnCreate() {
  loader_ = ReadThroughLocator;
  lua_ = std::make_shared<luabind::LuaState>();
  lua_State* L = lua_->L();
  luabind::OpenNativeLibraries(L, [](const std::string& line) { engine::EngineLog::Info(line); });
  isDebugLua = false;
  lua_settop(L, 0);
  RegisterLuaApi();
  luabind::Install(L);
  routines_ = luabind::Routines::Install(lua_, this);
  lua_->SetLoader([this](const std::string& name) { return ReadChunk(name); });
}

void LuaManager::OnDestroy() { Close(); }

std::optional<std::string> LuaManager::ReadChunk(const std::string& name) {
  return loader_ ? loader_(ChunkPath(name)) : std::nullopt;
}

luabind::LuaLoop* LuaManager::loop() const { return static_cast<luabind::LuaLoop*>(loop_.get()); }

void LuaManager::InitStart() {
  if (!lua_) throw std::logic_error("InitStart: the Lua state is closed");
  if (started_) {
    engine::EngineLog::Warning("LuaManager.InitStart: the scripts have started already");
    return;
  }
  started_ = true;
  luabind::LoadBaseScript(*lua_);
  DoFile(LuaEntry::MainFile);
  auto main = GetLuaFunction(LuaEntry::Main);
  if (!main) throw std::runtime_error("InitStart: Main.lua defines no global function Main");
  main->Call();
  main->Dispose();
  auto* loop = sceneObject()->AddComponent<luabind::LuaLoop>();
  loop->SetState(lua_);
  loop_ = loop;
}

void LuaManager::Close() {
  if (auto* loop = static_cast<luabind::LuaLoop*>(loop_.get())) {
    loop->SetState(nullptr);  // raises nothing from now on
    engine::Destroy(loop);
  }
  loop_ = nullptr;
  routines_.reset();
  if (!lua_) return;
  lua_->Close();
  lua_.reset();
}

void LuaManager::DoFile(const std::string& filename) {
  if (!lua_) throw std::logic_error("DoFile: the Lua state is closed");
  std::string chunkName = ChunkPath(filename);
  auto code = ReadChunk(filename);
  if (!code) {  // the fallback: the name as a plain file
    chunkName = EndsWithLua(filename) ? filename : filename + ".lua";
    code = ReadPlainFile(chunkName);
  }
  if (!code) throw LuaException("cannot open " + ChunkPath(filename), "");
  lua_->DoString(*code, chunkName);
}

bool LuaManager::PushGlobalFunction(const std::string& funcName) {
  if (!lua_) return false;
  lua_State* L = lua_->L();
  int top = lua_gettop(L);
  if (funcName.find('.') == std::string::npos) {  // the common case: no walk, no allocation
    lua_getfield(L, LUA_GLOBALSINDEX, funcName.c_str());
    if (lua_isfunction(L, -1)) return true;
    lua_settop(L, top);
    engine::EngineLog::Warning("Lua function " + funcName + " not exists");
    return false;
  }
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  size_t start = 0;
  for (;;) {
    size_t dot = funcName.find('.', start);
    std::string part = funcName.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!lua_istable(L, -1)) break;
    lua_getfield(L, -1, part.c_str());
    lua_remove(L, -2);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (lua_isfunction(L, -1)) return true;
  lua_settop(L, top);
  engine::EngineLog::Warning("Lua function " + funcName + " not exists");
  return false;
}

std::optional<VariantList> LuaManager::CallFunction(const std::string& funcName, const VariantList& args) {
  if (!PushGlobalFunction(funcName)) return std::nullopt;
  return CallTop(lua_, args);
}

std::shared_ptr<LuaFunction> LuaManager::GetLuaFunction(const std::string& funcName) {
  if (!PushGlobalFunction(funcName)) return nullptr;
  auto fn = std::make_shared<LuaFunction>(lua_, -1);
  lua_pop(lua_->L(), 1);
  return fn;
}

void LuaManager::CallIfPresent(const std::string& funcName, const VariantList& args) {
  if (auto fn = GetLuaFunction(funcName)) {
    if (args.empty()) fn->Call0();
    else fn->Call(args);
    fn->Dispose();
  }
}

void LuaManager::LuaGC() {
  if (lua_) lua_gc(lua_->L(), LUA_GCCOLLECT, 0);
}

}  // namespace TarnCore
