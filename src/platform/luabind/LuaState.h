// One LuaJIT state owned by the host, and the protected-call discipline every
// call into it follows: a message handler adds the Lua traceback, the stack
// is restored, and a Lua error comes back as a LuaException.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <lua.hpp>

namespace luabind {

class LuaState : public std::enable_shared_from_this<LuaState> {
 public:
  // Finds a module's bytes by the name asked for; nullopt when there is none.
  using Loader = std::function<std::optional<std::string>(const std::string& name)>;
  // Where the loader looked for a name (full paths, for the message of a
  // module that is not found).
  using Places = std::function<std::vector<std::string>(const std::string& name)>;

  // A fresh state with the standard libraries open.
  LuaState();
  // The LuaState that owns L (also for a coroutine of it); null for a state
  // made elsewhere or one whose owner is no longer shared.
  static std::shared_ptr<LuaState> From(lua_State* L);
  ~LuaState();
  LuaState(const LuaState&) = delete;
  LuaState& operator=(const LuaState&) = delete;

  lua_State* L() const { return L_; }
  bool IsOpen() const { return L_ != nullptr; }
  // Closes the state; references into it then read as invalid.
  void Close();

  // Runs a chunk from memory; chunkName is what errors and tracebacks show.
  void DoString(const std::string& code, const std::string& chunkName);
  // Calls the function below nargs arguments on the stack, protected; leaves
  // nresults results (LUA_MULTRET for all) or throws LuaException.
  void PCall(int nargs, int nresults);
  // The same discipline for callers that lay out the stack themselves and
  // so save PCall's shuffling: push the handler, then the function and its
  // arguments, then call CallWithHandler with the handler's index. On
  // success the handler is still there with the results above it; on an
  // error the stack is cut back to below the handler and LuaException
  // thrown.
  void PushHandler() const;
  // The registry reference of the handler, for callers that push it.
  int handlerRef() const { return handlerRef_; }
  void CallWithHandler(int handler, int nargs, int nresults) {
    if (lua_pcall(L_, nargs, nresults, handler) != 0) ThrowCallError(handler);
  }
  // Compiles code and pushes the chunk; throws LuaException when it does not
  // compile (the message says where).
  void LoadChunk(const std::string& code, const std::string& chunkName);

  // Makes loader the one file searcher of "require", right after the
  // preloaded modules. A name the loader does not know is asked for again
  // with its dots as folders ("Game.Player" as "Game/Player"), through the
  // same loader; the standard searchers of package.path and package.cpath
  // are dropped, so nothing is read from the host's folders. A module found
  // neither way is reported with every place the loader looked (places, or
  // the names asked for when places is empty). The loader also serves
  // LoadModule.
  void SetLoader(Loader loader, Places places = nullptr);
  // The module's chunk through the loader, compiled and pushed; false (and
  // nothing pushed) when the loader has no such module.
  bool LoadModule(const std::string& name);

 private:
  static int Searcher(lua_State* L);
  // The error on top as a LuaException, the stack cut back below handler.
  [[noreturn]] void ThrowCallError(int handler);
  lua_State* L_;
  Loader loader_;
  Places places_;
  bool searcherInstalled_ = false;
  int handlerRef_ = 0;
};

}  // namespace luabind
