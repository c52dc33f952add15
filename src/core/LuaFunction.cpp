// The function handle's calls and the cache's slots.
#include "core/LuaFunction.h"

#include <stdexcept>
#include <utility>

#include "core/LuaFunctionCache.h"
#include "core/LuaValues.h"
#include "luabind/LuaState.h"

namespace TarnCore {

namespace {
// Puts the stack back to a given height however the call ends.
struct StackRestore {
  lua_State* L;
  int top;
  // Runs during exception unwinding too, dropping whatever lies above top.
  ~StackRestore() { lua_settop(L, top); }
};
}  // namespace

LuaFunction::LuaFunction(std::shared_ptr<luabind::LuaRef> ref) : ref_(std::move(ref)) {}

LuaFunction::LuaFunction(const std::shared_ptr<luabind::LuaState>& state, int index) { own_.emplace(state, index); }

LuaFunction::~LuaFunction() {
  // Release may delete the cache if this was its last holder, so cache_ must not be used
  // afterwards.
  if (cache_) cache_->Release(slot_);  // own_ and ref_ go with the members
}

// Null for a cached handle as well as a disposed one, so callers look at cache_ first.
const luabind::LuaRef* LuaFunction::Ref() const { return own_ ? &*own_ : ref_.get(); }

void LuaFunction::Dispose() {
  // cache_ is cleared before the release, so a second Dispose or the destructor cannot count the
  // slot down twice.
  if (auto* cache = std::exchange(cache_, nullptr)) return cache->Release(slot_);  // the only holding
  own_.reset();
  ref_.reset();
}

// A handle without a shared reference makes a new one on each call. It is independent of the cache
// slot, so it stays usable after the slot is given to another function.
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

// Leaves the handler at the returned index and the function right above it, and the caller pushes
// the arguments next. From a height of 3 with two arguments, the handler is at 4, the function at
// 5 and the arguments at 6 and 7.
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
  // The Lua API does not grow the stack on a push, so room for the arguments, handler and function
  // is reserved first.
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
  // A cached handle whose state has closed takes the other branch, where PushForCall throws.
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
  // Set up before the arguments are pushed, so a failure in converting them, in the call or in
  // reading the results also restores the height.
  StackRestore restore{L, handler - 1};
  for (auto& a : args) PushVariant(L, a);
  state->CallWithHandler(handler, nargs, LUA_MULTRET);
  VariantList results;
  // The results replace the function and its arguments above the handler. With the handler at 4
  // and two results, top is 6 and the loop reads 5 and 6.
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
  // No results were requested, so this removes the handler.
  lua_settop(state->L(), handler - 1);
}

bool LuaFunction::IsAlive() const {
  // A slot in use is never given to another function, so an open state is all a cached handle
  // needs.
  if (cache_) return cache_->IsOpen();
  const luabind::LuaRef* r = Ref();
  return r && r->IsValid();
}

}  // namespace TarnCore
