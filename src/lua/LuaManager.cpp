// The Lua manager over the host's LuaJIT state.
#include "lua/LuaManager.h"

#include <fstream>
#include <utility>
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

// Names are short: a plain scan beats a library call here.
bool HasDot(const char* name) {
  for (; *name; ++name)
    if (*name == '.') return true;
  return false;
}

// Puts the stack back to a given height however the call ends.
struct StackRestore {
  lua_State* L;
  int top;
  ~StackRestore() { lua_settop(L, top); }
};

// The blocks handles live in, kept for reuse once released: the framework
// fetches a handle, calls it once and drops it, over and over, so a short
// free list makes that allocation-free. Per thread, so a handle dropped on
// another thread cannot race the main thread's list.
struct FreeBlocks {
  static constexpr int kKeep = 8;
  struct Block {
    Block* next;
  };
  Block* head = nullptr;
  int count = 0;
  ~FreeBlocks() {
    while (head) {
      Block* b = head;
      head = b->next;
      ::operator delete(b);
    }
  }
};

template <size_t Size>
FreeBlocks& FreeBlocksOf() {
  static thread_local FreeBlocks blocks;
  return blocks;
}

template <class T>
struct RecycledAllocator {
  using value_type = T;
  RecycledAllocator() = default;
  template <class U>
  RecycledAllocator(const RecycledAllocator<U>&) {}
  T* allocate(size_t n) {
    static_assert(sizeof(T) >= sizeof(FreeBlocks::Block));
    if (n == 1) {
      FreeBlocks& blocks = FreeBlocksOf<sizeof(T)>();
      if (FreeBlocks::Block* b = blocks.head) {
        blocks.head = b->next;
        --blocks.count;
        return reinterpret_cast<T*>(b);
      }
    }
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) {
    if (n == 1) {
      FreeBlocks& blocks = FreeBlocksOf<sizeof(T)>();
      if (blocks.count < FreeBlocks::kKeep) {
        auto* b = reinterpret_cast<FreeBlocks::Block*>(p);
        b->next = blocks.head;
        blocks.head = b;
        ++blocks.count;
        return;
      }
    }
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const RecycledAllocator<U>&) const {
    return true;
  }
};
}  // namespace

// Registry references of the functions GetLuaFunction handed out lately,
// by function identity: fetching the same global again, the framework's
// usual pattern, makes no registry reference. A slot keeps its function
// alive until the slot is taken by another function, LuaGC or Close; a
// slot in use by a live handle is never taken (the newcomer then gets a
// handle of its own). Counted by the manager and by each live handle, so a
// handle may outlive the manager. Main thread only, like the state.
class LuaFunctionCache {
 public:
  static constexpr int kSlots = 32;
  struct Slot {
    const void* fn = nullptr;
    int ref = LUA_NOREF;
    int users = 0;
  };

  std::shared_ptr<luabind::LuaState> state;  // null once closed
  Slot slots[kSlots];

  // The slot of the function on top of L's stack (left there), counted as
  // used; -1 when the slot it maps to is in use by another function.
  int Acquire(lua_State* L) {
    const void* fn = lua_topointer(L, -1);
    auto bits = reinterpret_cast<uintptr_t>(fn);
    int i = static_cast<int>(((bits >> 4) ^ (bits >> 9)) & (kSlots - 1));
    Slot& s = slots[i];
    if (s.fn != fn) {
      if (s.users > 0) return -1;
      if (s.ref != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, s.ref);
      lua_pushvalue(L, -1);
      s.ref = luaL_ref(L, LUA_REGISTRYINDEX);
      s.fn = fn;
    }
    ++s.users;
    ++holders_;
    return i;
  }
  void Release(int slot) {
    --slots[slot].users;
    Unhold();
  }
  bool IsOpen() const { return state && state->IsOpen(); }
  // Lets go of the slots no handle uses.
  void Flush() {
    lua_State* L = IsOpen() ? state->L() : nullptr;
    for (Slot& s : slots) {
      if (s.users > 0 || s.ref == LUA_NOREF) continue;
      if (L) luaL_unref(L, LUA_REGISTRYINDEX, s.ref);
      s.fn = nullptr;
      s.ref = LUA_NOREF;
    }
  }
  // The state goes away: handles still held read as not alive.
  void Detach() {
    Flush();
    state.reset();
  }
  void Unhold() {
    if (--holders_ == 0) delete this;
  }

 private:
  int holders_ = 1;  // the manager
};

std::string LuaManager::ChunkPath(const std::string& name) {
  return "Lua/" + (EndsWithLua(name) ? name : name + ".lua");
}

LuaFunction::LuaFunction(std::shared_ptr<luabind::LuaRef> ref) : ref_(std::move(ref)) {}

LuaFunction::LuaFunction(const std::shared_ptr<luabind::LuaState>& state, int index) { own_.emplace(state, index); }

LuaFunction::~LuaFunction() {
  if (cache_) cache_->Release(slot_);  // own_ and ref_ go with the members
}

const luabind::LuaRef* LuaFunction::Ref() const { return own_ ? &*own_ : ref_.get(); }

void LuaFunction::Dispose() {
  if (auto* cache = std::exchange(cache_, nullptr)) return cache->Release(slot_);  // the only holding
  own_.reset();
  ref_.reset();
}

std::shared_ptr<luabind::LuaRef> LuaFunction::ref() const {
  if (ref_) return ref_;
  if (cache_) {
    if (!cache_->IsOpen()) return nullptr;
    lua_State* L = cache_->state->L();
    lua_rawgeti(L, LUA_REGISTRYINDEX, cache_->slots[slot_].ref);
    auto shared = std::make_shared<luabind::LuaRef>(cache_->state, -1);
    lua_pop(L, 1);
    return shared;
  }
  if (!own_ || !own_->Push()) return nullptr;
  auto shared = std::make_shared<luabind::LuaRef>(own_->state(), -1);
  lua_pop(own_->L(), 1);
  return shared;
}

int LuaFunction::PushForCall(int nargs, luabind::LuaState*& state) const {
  const luabind::LuaRef* r = nullptr;
  if (cache_) {
    if (!cache_->IsOpen()) throw std::logic_error("the Lua function was released or its state closed");
    state = cache_->state.get();
  } else {
    r = Ref();
    if (!r || !r->IsValid()) throw std::logic_error("the Lua function was released or its state closed");
    state = r->state().get();
  }
  lua_State* L = state->L();
  int handler = lua_gettop(L) + 1;
  if (!lua_checkstack(L, nargs + 2)) throw std::runtime_error("Lua stack overflow");
  lua_rawgeti(L, LUA_REGISTRYINDEX, state->handlerRef());
  if (r) r->Push();
  else lua_rawgeti(L, LUA_REGISTRYINDEX, cache_->slots[slot_].ref);
  return handler;
}

VariantList LuaFunction::Call(const VariantList& args) const {
  const int nargs = static_cast<int>(args.size());
  luabind::LuaState* state = nullptr;
  int handler;
  if (cache_ && cache_->IsOpen()) {  // the handle GetLuaFunction gave: pushed inline
    state = cache_->state.get();
    lua_State* L = state->L();
    handler = lua_gettop(L) + 1;
    if (!lua_checkstack(L, nargs + 2)) throw std::runtime_error("Lua stack overflow");
    lua_rawgeti(L, LUA_REGISTRYINDEX, state->handlerRef());
    lua_rawgeti(L, LUA_REGISTRYINDEX, cache_->slots[slot_].ref);
  } else {
    handler = PushForCall(nargs, state);
  }
  lua_State* L = state->L();
  StackRestore restore{L, handler - 1};
  for (auto& a : args) PushVariant(L, a);
  state->CallWithHandler(handler, nargs, LUA_MULTRET);
  VariantList results;
  int top = lua_gettop(L);
  if (top > handler) {
    results.reserve(static_cast<size_t>(top - handler));
    for (int i = handler + 1; i <= top; ++i) results.push_back(ToVariant(L, i));
  }
  return results;
}

void LuaFunction::Call0() const {
  luabind::LuaState* state = nullptr;
  int handler = PushForCall(0, state);
  state->CallWithHandler(handler, 0, 0);
  lua_settop(state->L(), handler - 1);
}

bool LuaFunction::IsAlive() const {
  if (cache_) return cache_->IsOpen();
  const luabind::LuaRef* r = Ref();
  return r && r->IsValid();
}

void LuaManager::OnCreate() {
  loader_ = ReadThroughLocator;
  lua_ = std::make_shared<luabind::LuaState>();
  if (!functions_) functions_ = new LuaFunctionCache();
  functions_->state = lua_;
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

LuaManager::~LuaManager() {
  if (functions_) {
    functions_->Detach();
    functions_->Unhold();
  }
}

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
  if (functions_) functions_->Detach();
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

bool LuaManager::PushGlobalFunction(const char* funcName) {
  if (!lua_) return false;
  lua_State* L = lua_->L();
  if (HasDot(funcName)) return PushDottedFunction(funcName);
  lua_getfield(L, LUA_GLOBALSINDEX, funcName);  // the common case: no walk, no allocation
  if (lua_isfunction(L, -1)) return true;
  lua_pop(L, 1);
  engine::EngineLog::Warning(std::string("Lua function ") + funcName + " not exists");
  return false;
}

bool LuaManager::PushDottedFunction(const std::string& name) {
  lua_State* L = lua_->L();
  int top = lua_gettop(L);
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  size_t start = 0;
  for (;;) {
    size_t dot = name.find('.', start);
    std::string part = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!lua_istable(L, -1)) break;
    lua_getfield(L, -1, part.c_str());
    lua_remove(L, -2);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (lua_isfunction(L, -1)) return true;
  lua_settop(L, top);
  engine::EngineLog::Warning("Lua function " + name + " not exists");
  return false;
}

std::optional<VariantList> LuaManager::CallFunction(const std::string& funcName, const VariantList& args) {
  if (!PushGlobalFunction(funcName.c_str())) return std::nullopt;
  return CallTop(lua_, args);
}

std::shared_ptr<LuaFunction> LuaManager::GetLuaFunction(const std::string& funcName) {
  return GetLuaFunction(funcName.c_str());
}

std::shared_ptr<LuaFunction> LuaManager::GetLuaFunction(const char* funcName) {
  if (!PushGlobalFunction(funcName)) return nullptr;
  lua_State* L = lua_->L();
  struct Pop {
    lua_State* L;
    ~Pop() { lua_pop(L, 1); }
  } pop{L};
  int slot = functions_->Acquire(L);
  if (slot < 0) return std::make_shared<LuaFunction>(lua_, -1);
  try {
    return std::allocate_shared<LuaFunction>(RecycledAllocator<LuaFunction>(),
                                             LuaFunction::CacheSlot{functions_, slot});
  } catch (...) {
    functions_->Release(slot);
    throw;
  }
}

void LuaManager::CallIfPresent(const std::string& funcName, const VariantList& args) {
  if (auto fn = GetLuaFunction(funcName)) {
    if (args.empty()) fn->Call0();
    else fn->Call(args);
    fn->Dispose();
  }
}

void LuaManager::LuaGC() {
  if (!lua_) return;
  functions_->Flush();
  lua_gc(lua_->L(), LUA_GCCOLLECT, 0);
}

}  // namespace TarnCore
