// The single Lua state of the game, as a registered manager ("LuaManager").
//
// At creation the state is made, the native Lua libraries are opened, the
// Lua-visible API is installed and the routine helpers are given this
// manager as the component that runs their waits; no script runs. InitStart
// starts the scripts: the binding layer's base script, "Main.lua", its
// function "Main" once, then the per-frame driver.
//
// Scripts are read by the chunk loader: "Lua/" + name, ".lua" appended
// unless present, through the file locator (update directory, expansion
// file, package). DoFile and require both use it; when it has nothing, the
// binding layer's own fallback applies (a plain file for DoFile, the
// standard package.path search for require).
//
// Every call into Lua is protected: a Lua error comes back as a LuaException
// with the Lua message and traceback, after the Lua stack was restored.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/BaseManager.h"
#include "core/Variant.h"
#include "engine/Object.h"
#include "lua/LuaException.h"
#include "luabind/LuaRef.h"

namespace luabind {
class LuaState;
class LuaLoop;
class Routines;
}  // namespace luabind

namespace TarnCore {

class LuaFunctionCache;

// A handle on a Lua function. Call it, then Dispose it (or let it go).
class LuaFunction {
 public:
  explicit LuaFunction(std::shared_ptr<luabind::LuaRef> ref);
  // Takes the function at index of the state's stack, held inline.
  LuaFunction(const std::shared_ptr<luabind::LuaState>& state, int index);
  // What GetLuaFunction hands out: a slot of the manager's function cache,
  // so a handle fetched, called and released makes no registry reference
  // and no heap allocation.
  struct CacheSlot {
    LuaFunctionCache* cache;
    int slot;
  };
  explicit LuaFunction(CacheSlot slot) : cache_(slot.cache), slot_(slot.slot) {}
  ~LuaFunction();
  LuaFunction(const LuaFunction&) = delete;
  LuaFunction& operator=(const LuaFunction&) = delete;

  VariantList Call(const VariantList& args = {}) const;
  // Calls without arguments and drops the results: no allocation.
  void Call0() const;
  void Dispose();
  bool IsAlive() const;
  // A shared reference to the same function (null once disposed).
  std::shared_ptr<luabind::LuaRef> ref() const;

 private:
  const luabind::LuaRef* Ref() const;
  // Pushes the traceback handler and the function (or throws when the
  // handle was released or its state closed); the handler's index.
  int PushForCall(int nargs, luabind::LuaState*& state) const;
  std::optional<luabind::LuaRef> own_;
  std::shared_ptr<luabind::LuaRef> ref_;
  LuaFunctionCache* cache_ = nullptr;
  int slot_ = -1;
};

class LuaManager : public BaseManager {
 public:
  // Reads a script by its relative path ("Lua/ui/login.lua"); nullopt when
  // there is none. The default reads through FileUtils.
  using ChunkLoader = std::function<std::optional<std::string>(const std::string& path)>;

  // A flag for the scripts, readable and writable from Lua; false once the
  // libraries are open. The framework never reads it.
  static bool isDebugLua;

  // "Lua/" + name, ".lua" appended unless the name ends with it.
  static std::string ChunkPath(const std::string& name);

  void InitStart();
  void DoFile(const std::string& filename);
  // The function's results; nullopt when no global function has that name.
  // A dotted name ("A.B") is looked up through tables.
  std::optional<VariantList> CallFunction(const std::string& funcName, const VariantList& args = {});
  // Null when no global function has that name.
  std::shared_ptr<LuaFunction> GetLuaFunction(const std::string& funcName);
  std::shared_ptr<LuaFunction> GetLuaFunction(const char* funcName);
  // Also lets go of cached handles nobody holds, so functions the scripts
  // have replaced can be collected.
  void LuaGC();
  void Close();

  ~LuaManager() override;

  // Calls a global function if it exists and drops the results: the life-
  // cycle notifications use it (fresh handle, one call, released).
  void CallIfPresent(const std::string& funcName, const VariantList& args = {});

  const std::shared_ptr<luabind::LuaState>& lua() const { return lua_; }
  luabind::LuaLoop* loop() const;
  bool started() const { return started_; }
  void SetChunkLoader(ChunkLoader loader) { loader_ = std::move(loader); }

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  std::optional<std::string> ReadChunk(const std::string& name);
  bool PushGlobalFunction(const char* funcName);
  bool PushDottedFunction(const std::string& name);

  std::shared_ptr<luabind::LuaState> lua_;
  std::shared_ptr<luabind::Routines> routines_;
  engine::Ref<engine::Object> loop_;
  ChunkLoader loader_;
  LuaFunctionCache* functions_ = nullptr;  // shared with live handles
  bool started_ = false;
};

}  // namespace TarnCore
