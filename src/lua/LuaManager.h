// The single Lua state of the game, as a registered manager. The state is
// created with the manager; DoFile runs a script through the chunk loader,
// CallFunction and GetLuaFunction reach the scripts' global functions. Every
// call into Lua is protected: a Lua error comes back as a LuaException with
// the Lua message and traceback, after the Lua stack was restored.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lua/LuaException.h"
#include "shell/BaseManager.h"
#include "shell/Variant.h"

namespace luabind {
class LuaState;
class LuaRef;
}  // namespace luabind

namespace TarnCore {

// A handle on a Lua function. Call it, then Dispose it (or let it go).
class LuaFunction {
 public:
  explicit LuaFunction(std::shared_ptr<luabind::LuaRef> ref) : ref_(std::move(ref)) {}
  VariantList Call(const VariantList& args = {}) const;
  void Dispose() { ref_.reset(); }
  bool IsAlive() const;

 private:
  std::shared_ptr<luabind::LuaRef> ref_;
};

class LuaManager : public BaseManager {
 public:
  // Finds a script's bytes by name (".lua" already appended); nullopt when
  // there is none. The default reads the name as a file path.
  using ChunkLoader = std::function<std::optional<std::string>(const std::string& name)>;

  void DoFile(const std::string& filename);
  // The function's results; nullopt when no global function has that name.
  std::optional<VariantList> CallFunction(const std::string& funcName, const VariantList& args = {});
  // Null when no global function has that name.
  std::shared_ptr<LuaFunction> GetLuaFunction(const std::string& funcName);
  void LuaGC();
  void Close();

  // Calls a global function if it exists and drops the results: the life-
  // cycle notifications use it (fresh handle, one call, released).
  void CallIfPresent(const std::string& funcName, const VariantList& args = {});

  const std::shared_ptr<luabind::LuaState>& lua() const { return lua_; }
  void SetChunkLoader(ChunkLoader loader) { loader_ = std::move(loader); }

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  bool PushGlobalFunction(const std::string& funcName);

  std::shared_ptr<luabind::LuaState> lua_;
  ChunkLoader loader_;
};

}  // namespace TarnCore
