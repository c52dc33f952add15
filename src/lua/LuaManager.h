// The single Lua state of the game, as a registered manager ("LuaManager").
//
// At creation the state is made, the native Lua libraries are opened, every
// class registered with the binding layer so far is installed (the host's
// own and those of the layers below it, which it registers itself; start-up
// registers the whole API before it creates the manager) and the routine
// helpers are given this manager as the component that runs their waits;
// no script runs. InitStart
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
#include "core/LuaFunction.h"
#include "core/Variant.h"
#include "engine/Object.h"
#include "lua/LuaException.h"

namespace luabind {
class LuaState;
class LuaLoop;
class Routines;
}  // namespace luabind

namespace TarnCore {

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
  // Closes the state and makes a fresh one, as at creation: the scripts can
  // be started again (a relaunch after a rollback).
  void Reopen();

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
