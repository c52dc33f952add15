// The per-frame driver, the routines and the base script.
#include "luabind/Frame.h"

#include <string>

#include <lua.hpp>

#include "engine/Time.h"
#include "luabind/Binding.h"
#include "luabind/LuaException.h"
#include "luabind/LuaRef.h"
#include "luabind/LuaState.h"

namespace luabind {

namespace {
// Kept in Lua: adding and removing handlers is the scripts' own business and
// a table walk per event is the cheapest dispatch there is. Removal marks the
// handle, so a walk in progress skips it; the lists are compacted after.
const char* const kBaseScript = R"lua(
local FrameEvents = {}
local lists = { {}, {}, {} }  -- update, late update, fixed update
local dirty = { false, false, false }

local function add(event, fn, owner)
  if type(fn) ~= "function" then
    error("FrameEvents: expected a function, got " .. type(fn), 3)
  end
  local h = { event = event, fn = fn, owner = owner }
  local list = lists[event]
  list[#list + 1] = h
  return h
end

function FrameEvents.AddUpdate(fn, owner) return add(1, fn, owner) end
function FrameEvents.AddLateUpdate(fn, owner) return add(2, fn, owner) end
function FrameEvents.AddFixedUpdate(fn, owner) return add(3, fn, owner) end

function FrameEvents.Remove(h)
  if type(h) == "table" and lists[h.event] and not h.removed then
    h.removed = true
    dirty[h.event] = true
  end
end

function FrameEvents.Count(event)
  local n = 0
  for _, h in ipairs(lists[event] or {}) do if not h.removed then n = n + 1 end end
  return n
end

function FrameEvents.__raise(event, dt)
  local list = lists[event]
  local n = #list
  for i = 1, n do
    local h = list[i]
    if not h.removed then
      if h.owner ~= nil then h.fn(h.owner, dt) else h.fn(dt) end
    end
  end
  if dirty[event] then
    local kept = {}
    for _, h in ipairs(list) do if not h.removed then kept[#kept + 1] = h end end
    lists[event] = kept
    dirty[event] = false
  end
end

_G.FrameEvents = FrameEvents
)lua";

// Counting starts at 1 so that the 0 which Install passes for StartRoutine and StopRoutine matches
// no wait.
enum WaitKind { kSeconds = 1, kNextFrame, kFixedStep, kEndOfFrame };
}  // namespace

// Has to run before LuaLoop::SetState, which looks up the FrameEvents global this chunk defines. A
// failing chunk throws LuaException.
void LoadBaseScript(LuaState& state) { state.DoString(kBaseScript, "luabind/base.lua"); }

// Looks up FrameEvents.__raise once and keeps it as a reference, so a frame needs no lookup by
// name. The old reference is dropped first: with a null or closed state, or no such function,
// raise_ stays empty and Raise does nothing.
void LuaLoop::SetState(std::shared_ptr<LuaState> state) {
  state_ = std::move(state);
  raise_.reset();
  if (!state_ || !state_->IsOpen()) return;
  lua_State* L = state_->L();
  lua_getglobal(L, "FrameEvents");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "__raise");
    if (lua_isfunction(L, -1)) raise_ = std::make_shared<LuaRef>(state_, -1);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

// event is the position in the base script's lists: 1 update, 2 late update, 3 fixed update. One
// protected call covers all handlers of the event, so the first error skips the rest and leaves
// here as a LuaException.
void LuaLoop::Raise(int event, float dt) {
  if (!raise_ || !raise_->Push()) return;
  lua_State* L = raise_->L();
  lua_pushinteger(L, event);
  lua_pushnumber(L, dt);
  state_->PCall(2, 0);
}

void LuaLoop::OnUpdate() { Raise(1, engine::Time::DeltaTime()); }
void LuaLoop::OnLateUpdate() { Raise(2, engine::Time::DeltaTime()); }
void LuaLoop::OnFixedUpdate() { Raise(3, engine::Time::FixedDeltaTime()); }

// -- routines ----------------------------------------------------------------

namespace {
const char* const kRoutinesKey = "luabind.routines";

// Upvalue 1 is a bare pointer that owns nothing, so the object Install returns must outlive every
// script call to these functions.
Routines* Self(lua_State* L) { return static_cast<Routines*>(lua_touserdata(L, lua_upvalueindex(1))); }

// The parameters are taken by value because the coroutine outlives the call that made it. The weak
// pointer lets Routines be destroyed during a wait; the wait then ends without resuming anything.
engine::Routine WaitThenResume(std::weak_ptr<Routines> routines, const void* key, int kind, float seconds,
                               void (*resume)(Routines&, const void*)) {
  switch (kind) {
    case kSeconds: co_await engine::Seconds{seconds}; break;
    case kFixedStep: co_await engine::NextFixedStep{}; break;
    case kEndOfFrame: co_await engine::EndOfFrame{}; break;
    default: co_await engine::NextFrame{}; break;
  }
  if (auto r = routines.lock()) resume(*r, key);
}
}  // namespace

std::shared_ptr<Routines> Routines::Install(const std::shared_ptr<LuaState>& state, engine::Component* runner) {
  auto self = std::shared_ptr<Routines>(new Routines());
  self->state_ = state;
  self->runner_ = runner;
  lua_State* L = state->L();
  lua_newtable(L);  // thread -> true while it runs (keeps it alive)
  lua_setfield(L, LUA_REGISTRYINDEX, kRoutinesKey);
  struct Fn {
    const char* name;
    lua_CFunction fn;
    int kind;
  };
  const Fn fns[] = {{"StartRoutine", Start, 0},           {"StopRoutine", Stop, 0},
                    {"WaitForSeconds", Wait, kSeconds},   {"WaitForNextFrame", Wait, kNextFrame},
                    {"WaitForFixedUpdate", Wait, kFixedStep}, {"WaitForEndOfFrame", Wait, kEndOfFrame}};
  for (const Fn& f : fns) {
    // Each closure carries two upvalues: the Routines pointer, read by Self, and the wait kind,
    // which lets one Wait function serve four globals.
    lua_pushlightuserdata(L, self.get());
    lua_pushinteger(L, f.kind);
    lua_pushcclosure(L, f.fn, 2);
    lua_setglobal(L, f.name);
  }
  return self;
}

// Creates a thread, marks it in the routines table and runs it at once through Resume. The mark
// must precede the run, because Wait refuses threads without it. The thread is returned even if fn
// finished without waiting.
int Routines::Start(lua_State* L) {
  Routines* self = Self(L);
  luaL_checktype(L, 1, LUA_TFUNCTION);
  int nargs = lua_gettop(L) - 1;
  lua_State* co = lua_newthread(L);
  lua_getfield(L, LUA_REGISTRYINDEX, kRoutinesKey);
  lua_pushvalue(L, -2);
  lua_pushboolean(L, 1);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  lua_insert(L, 1);             // thread, fn, args...
  // For StartRoutine(f, 10, 20) nargs is 2, so three values move to the new thread and only the
  // thread itself stays here as the result.
  lua_xmove(L, co, nargs + 1);  // fn and args onto the thread
  const void* key = co;
  std::string error;
  try {
    self->Resume(key, nargs);
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = ThrownObjectText();
  }
  // The Lua error is raised after the catch blocks have ended, so the jump does not leave from
  // inside a C++ handler.
  if (!error.empty()) {
    lua_pushlstring(L, error.data(), error.size());
    return lua_error(L);
  }
  return 1;  // the thread
}

// Cancels the pending wait, then removes both things that keep the thread alive: its registry
// reference and its mark. A routine that never waited or has already finished has no entry in
// waits_, so only the mark is cleared.
int Routines::Stop(lua_State* L) {
  Routines* self = Self(L);
  if (lua_type(L, 1) != LUA_TTHREAD) return 0;
  const void* key = lua_tothread(L, 1);
  bool itself = key == static_cast<const void*>(L);
  auto it = self->waits_.find(key);
  if (it != self->waits_.end()) {
    // A routine stopping itself runs inside the engine routine that resumed
    // it: that one ends by itself once this thread yields for good.
    if (!itself)
      if (auto* runner = self->runner_.get()) runner->StopRoutine(it->second.wait);
    luaL_unref(L, LUA_REGISTRYINDEX, it->second.threadRef);
    self->waits_.erase(it);
  }
  lua_getfield(L, LUA_REGISTRYINDEX, kRoutinesKey);
  lua_pushvalue(L, 1);
  lua_pushnil(L);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  if (itself) return lua_yield(L, 0);  // never resumed: the thread is collected
  return 0;
}

int Routines::Wait(lua_State* L) {
  Routines* self = Self(L);
  int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
  // lua_pushthread returns 1 on the main thread, which cannot yield.
  if (lua_pushthread(L)) {
    return luaL_error(L, "%s must be called inside a routine (see StartRoutine)",
                      kind == kSeconds ? "WaitForSeconds" : "a wait");
  }
  lua_getfield(L, LUA_REGISTRYINDEX, kRoutinesKey);
  lua_pushvalue(L, -2);
  lua_rawget(L, -2);
  bool ours = lua_toboolean(L, -1);
  // Drops the thread, the table and the looked-up mark, so that the script's own argument is back
  // on top.
  lua_pop(L, 3);
  if (!ours) return luaL_error(L, "waits work only in routines started with StartRoutine");
  float seconds = kind == kSeconds ? static_cast<float>(luaL_checknumber(L, 1)) : 0.0f;
  std::string error;
  try {
    self->Schedule(L, kind, seconds);
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = ThrownObjectText();
  }
  if (!error.empty()) {
    lua_pushlstring(L, error.data(), error.size());
    return lua_error(L);
  }
  // The resume is scheduled before the yield because lua_yield must be the function's last act.
  // Resume later passes no values, so the wait returns nothing to the script.
  return lua_yield(L, 0);
}

void Routines::Schedule(const void* key, int kind, float seconds) {
  auto* runner = runner_.get();
  if (!runner) throw std::logic_error("routines: the component that runs them was destroyed");
  auto& entry = waits_[key];
  // A threadRef of 0 means this is the routine's first wait; later waits reuse the entry and its
  // reference. The map is keyed by the thread's address, so the thread must stay alive while the
  // entry exists.
  if (!entry.threadRef) {
    auto state = state_.lock();
    lua_State* L = state->L();
    lua_pushthread(static_cast<lua_State*>(const_cast<void*>(key)));
    lua_xmove(static_cast<lua_State*>(const_cast<void*>(key)), L, 1);
    entry.threadRef = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  // The lambda is written inside a member so that it may call the private Resume, and it captures
  // nothing so that it converts to a plain function pointer.
  entry.wait = runner->StartRoutine(WaitThenResume(weak_from_this(), key, kind, seconds,
                                                   [](Routines& r, const void* k) { r.Resume(k, 0); }));
}

// Runs the thread until it yields, returns or fails. After a yield the bookkeeping stays as it is;
// otherwise the entry, the reference and the mark are removed. Start calls it with the script's
// arguments, a finished wait with none.
void Routines::Resume(const void* key, int nargs) {
  auto state = state_.lock();
  // The thread's memory belongs to the state, so key must not be used once that is closed.
  if (!state || !state->IsOpen()) return;
  auto* co = static_cast<lua_State*>(const_cast<void*>(key));
  int status = lua_resume(co, nargs);
  if (status == LUA_YIELD) return;  // waiting again; Wait scheduled it
  // Finished or failed: forget it.
  lua_State* L = state->L();
  auto it = waits_.find(key);
  if (it != waits_.end()) {
    luaL_unref(L, LUA_REGISTRYINDEX, it->second.threadRef);
    waits_.erase(it);
  }
  std::string message, traceback;
  if (status != 0) {
    // An error value that is neither string nor number, such as a table, has no text and gets the
    // fixed message. Message and traceback are copied now because the thread's stack is cleared
    // below.
    message = lua_tostring(co, -1) ? lua_tostring(co, -1) : "error in a routine";
    luaL_traceback(L, co, nullptr, 0);
    traceback = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
  }
  lua_getfield(L, LUA_REGISTRYINDEX, kRoutinesKey);
  lua_pushthread(co);
  lua_xmove(co, L, 1);
  lua_pushnil(L);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  lua_settop(co, 0);
  // Thrown last, so a failed routine is already forgotten when the error reaches Start, which
  // turns it into a Lua error, or the engine routine that resumed it.
  if (status != 0) throw LuaException(message, traceback);
}

}  // namespace luabind
