// One LuaJIT state owned by the host, and the protected-call discipline every
// call into it follows: a message handler adds the Lua traceback, the stack
// is restored, and a Lua error comes back as a LuaException.
#pragma once

#include <memory>
#include <string>

struct lua_State;

namespace luabind {

class LuaState {
 public:
  // A fresh state with the standard libraries open.
  LuaState();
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

 private:
  lua_State* L_;
};

}  // namespace luabind
