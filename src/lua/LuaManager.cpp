// The Lua manager over the host's LuaJIT state.
#include "lua/LuaManager.h"

#include <algorithm>
#include <fstream>
#include <utility>
#include <sstream>

#include <lua.hpp>

#include "core/InstanceManager.h"
#include "core/LuaFunctionCache.h"
#include "core/LuaValues.h"
#include "engine/EngineLog.h"
#include "engine/SceneObject.h"
#include "lua/LuaEntryPoints.h"
#include "lua/LuaHostLua.h"
#include "luabind/Binding.h"
#include "luabind/Frame.h"
#include "luabind/Libraries.h"
#include "luabind/LuaRef.h"
#include "luabind/LuaState.h"
#include "resources/FileUtils.h"
#include "resources/PathUtil.h"

namespace TarnCore {

// One flag for the whole process, which scripts reach as a static field; OnCreate sets it back to
// false.
bool LuaManager::isDebugLua = false;

namespace {
// Binary mode keeps the bytes as they are on disk. An empty file gives an empty string; only a
// file that cannot be opened gives nullopt.
std::optional<std::string> ReadPlainFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The size is tested first because size() - 4 would wrap around for shorter names. The match is
// case-sensitive.
bool EndsWithLua(const std::string& name) {
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".lua") == 0;
}

std::optional<std::string> ReadThroughLocator(const std::string& path) {
  auto data = FileUtils::Instance().GetDataFromFile(path);
  if (!data) return std::nullopt;
  return std::string(data->begin(), data->end());
}

// Calls the function already on the stack with args and takes it off again. With the function at
// index 5, base is 4; three results then lie at 5 to 7 and the stack is cut back to 4.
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

// The blocks handles live in, kept for reuse once released: the framework
// fetches a handle, calls it once and drops it, over and over, so a short
// free list makes that allocation-free. Per thread, so a handle dropped on
// another thread cannot race the main thread's list.
struct FreeBlocks {
  // At most this many blocks are kept per block size and thread; a ninth goes back to the heap.
  static constexpr int kKeep = 8;
  // The link is stored in the released block itself, so the list needs no memory of its own.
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

// One list per block size, so a block taken from it always fits the type asked for.
template <size_t Size>
FreeBlocks& FreeBlocksOf() {
  static thread_local FreeBlocks blocks;
  return blocks;
}

// For std::allocate_shared, which rebinds the allocator to its own type holding the count and the
// object together. That is why it converts from any other U, and why the size that picks the list
// is not sizeof(LuaFunction).
template <class T>
struct RecycledAllocator {
  using value_type = T;
  RecycledAllocator() = default;
  template <class U>
  RecycledAllocator(const RecycledAllocator<U>&) {}
  T* allocate(size_t n) {
    static_assert(sizeof(T) >= sizeof(FreeBlocks::Block));
    // Only single objects are recycled; arrays go straight to the heap here and in deallocate.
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
      // The block joins the list of the thread that frees it, whichever thread allocated it. This
      // works because every block comes from the global operator new.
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
  // Always equal, as the allocator has no state: what one instance allocated, any other may free.
  template <class U>
  bool operator==(const RecycledAllocator<U>&) const {
    return true;
  }
};
}  // namespace

// "Main" and "Main.lua" both give "Lua/Main.lua". Dots inside a name are not turned into slashes.
std::string LuaManager::ChunkPath(const std::string& name) {
  return "Lua/" + (EndsWithLua(name) ? name : name + ".lua");
}

void LuaManager::OnCreate() {
  loader_ = ReadThroughLocator;
  lua_ = std::make_shared<luabind::LuaState>();
  // Handles from GetLuaFunction carry this raw pointer, so the cache is not deleted here; the
  // destructor lets go of it through Detach and Unhold.
  if (!functions_) functions_ = new LuaFunctionCache();
  functions_->state = lua_;
  lua_State* L = lua_->L();
  luabind::OpenNativeLibraries(L, [](const std::string& line) { engine::EngineLog::Info(line); });
  isDebugLua = false;
  lua_settop(L, 0);
  // Must come before Install, which puts the described classes into the state.
  RegisterLuaHostLua();  // the classes of this layer and those below it
  luabind::Install(L);
  routines_ = luabind::Routines::Install(lua_, this);
  // The places a module was looked for: its chunk path in every root.
  auto places = [](const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& root : FileUtils::Instance().SearchPathArray())
      out.push_back(PathUtil::Combine(root, ChunkPath(name)));
    // Without any search root the bare chunk path is listed, so the list is never empty.
    if (out.empty()) out.push_back(ChunkPath(name));
    return out;
  };
  // The loader captures this, so the state must be closed before the manager goes; OnDestroy does
  // that through Close.
  lua_->SetLoader([this](const std::string& name) { return ReadChunk(name); }, places);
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

// The cast holds because InitStart stores nothing but a LuaLoop in loop_.
luabind::LuaLoop* LuaManager::loop() const { return static_cast<luabind::LuaLoop*>(loop_.get()); }

void LuaManager::InitStart() {
  if (!lua_) throw std::logic_error("InitStart: the Lua state is closed");
  if (started_) {
    engine::EngineLog::Warning("LuaManager.InitStart: the scripts have started already");
    return;
  }
  // Set before any script runs, so a second call only warns, even if Main.lua threw halfway, and
  // Main never runs twice.
  started_ = true;
  luabind::LoadBaseScript(*lua_);
  DoFile(LuaEntry::MainFile);
  auto main = GetLuaFunction(LuaEntry::Main);
  if (!main) throw std::runtime_error("InitStart: Main.lua defines no global function Main");
  main->Call();
  main->Dispose();
  // Added only after Main has returned: no frame event reaches the scripts before their setup is
  // done, and if Main throws there is no loop.
  auto* loop = sceneObject()->AddComponent<luabind::LuaLoop>();
  loop->SetState(lua_);
  loop_ = loop;
}

// May be called repeatedly, as by a script and then by OnDestroy; each step copes with what is
// already gone. The loop, the routines and the function cache are let go while the state is still
// open.
void LuaManager::Close() {
  if (auto* loop = static_cast<luabind::LuaLoop*>(loop_.get())) {
    loop->SetState(nullptr);  // raises nothing from now on
    engine::Destroy(loop);
  }
  loop_ = nullptr;
  routines_.reset();
  if (functions_) functions_->Detach();
  if (!lua_) return;
  // Closed explicitly, because handles or others may still share the LuaState object, and
  // resetting this pointer alone would not end it.
  lua_->Close();
  lua_.reset();
}

void LuaManager::Reopen() {
  Close();
  started_ = false;
  OnCreate();
}

void LuaManager::DoFile(const std::string& filename) {
  if (!lua_) throw std::logic_error("DoFile: the Lua state is closed");
  std::string chunkName = ChunkPath(filename);
  auto code = ReadChunk(filename);
  if (!code) {  // the fallback: the name as a plain file
    // The chunk name follows the file really read, so script errors point to it.
    chunkName = EndsWithLua(filename) ? filename : filename + ".lua";
    code = ReadPlainFile(chunkName);
  }
  if (!code) throw LuaException("cannot open " + ChunkPath(filename), "");
  lua_->DoString(*code, chunkName);
}

// On true the function is left on top of the stack for the caller to call or pop; on false the
// stack is as it was and a warning is logged.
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

// Walks the name part by part from the globals table: "HandlerDownloadByStep.EndDownloadByStep"
// fetches the table first, then its field.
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
    // Drops the table just searched, so the walk keeps one value on the stack however many parts
    // the name has.
    lua_remove(L, -2);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (lua_isfunction(L, -1)) return true;
  lua_settop(L, top);
  engine::EngineLog::Warning("Lua function " + name + " not exists");
  return false;
}

// nullopt means there is no such function; a function that returned nothing gives an empty list.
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
  // Takes the function off the stack on every way out, exceptions included; until then it stays
  // there for Acquire and for the handle made without a slot.
  struct Pop {
    lua_State* L;
    ~Pop() { lua_pop(L, 1); }
  } pop{L};
  int slot = functions_->Acquire(L);
  // No slot was to be had, so the handle is made without the cache.
  if (slot < 0) return std::make_shared<LuaFunction>(lua_, -1);
  try {
    return std::allocate_shared<LuaFunction>(RecycledAllocator<LuaFunction>(),
                                             LuaFunction::CacheSlot{functions_, slot});
  } catch (...) {
    // No handle exists yet to give the slot back, so it is released here before the exception goes
    // on.
    functions_->Release(slot);
    throw;
  }
}

// Look up, call, let go, with no handle in between: the framework's own
// calls into the scripts (pause, resume, the launcher's steps) need none, and
// a handle costs more than the call.
void LuaManager::CallIfPresent(const std::string& funcName, const VariantList& args) {
  if (!lua_) return;
  lua_State* L = lua_->L();
  const int handler = lua_gettop(L) + 1;
  const int nargs = static_cast<int>(args.size());
  if (!lua_checkstack(L, nargs + 2)) throw std::runtime_error("Lua stack overflow");
  struct Restore {
    lua_State* L;
    int top;
    ~Restore() { lua_settop(L, top); }
  } restore{L, handler - 1};
  lua_->PushHandler();
  // The length is known: the name goes in without a scan for its end, by
  // the same lookup (metamethods of the globals included) getfield does.
  // A plain loop looks for a dot: the names are short, and a call to the
  // library's search costs more than the scan.
  if (std::find(funcName.begin(), funcName.end(), '.') != funcName.end()) {
    if (!PushDottedFunction(funcName)) return;
  } else {
    lua_pushlstring(L, funcName.data(), funcName.size());
    lua_gettable(L, LUA_GLOBALSINDEX);
    if (!lua_isfunction(L, -1)) {
      engine::EngineLog::Warning("Lua function " + funcName + " not exists");
      return;
    }
  }
  for (auto& a : args) PushVariant(L, a);
  lua_->CallWithHandler(handler, nargs, 0);
}

void LuaManager::LuaGC() {
  if (!lua_) return;
  // Flushed before the full collection, so that what the cache lets go can be collected in the
  // same pass.
  functions_->Flush();
  lua_gc(lua_->L(), LUA_GCCOLLECT, 0);
}

}  // namespace TarnCore

// The registry's typed property for this manager lives with the manager.
TarnCore::LuaManager* InstanceManager::Lua() { return Property<TarnCore::LuaManager>(LuaName); }
