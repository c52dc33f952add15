// The event bus's two directions and the object monitors.
#include "shell/Event.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/EngineLog.h"
#include "shell/Dbg.h"
#include "shell/EngineScoped.h"

namespace TarnCore {

namespace {
// Carries named events between threads through two independent directions, out and in, each with
// its own listeners, queues and lock. Registering resolves a method by name and stores it as a
// Pair; firing queues one call per listener registered at that moment; processing, on the main
// thread, moves the queued calls to a private list and runs them in order. Only the out direction
// can be paused. The monitors at the end are separate: they give any address a re-entrant lock.
struct Pair {
  Event::Target obj;
  std::string funcname;
  Method method;
};

// One queued call. The listener record is shared, not copied: it is never
// changed after registration, so sharing it gives the same guarantee (a
// listener removed after firing is still called for that firing).
struct EventObj {
  std::shared_ptr<const Pair> info;
  std::shared_ptr<const VariantList> args;
};

// The lock guards events and fired, which any thread may touch; doing and generation go without it
// because only the main thread uses them.
struct Direction {
  explicit Direction(const char* name) : processName(name) {}
  const char* processName;
  std::mutex lock;
  std::unordered_map<std::string, std::vector<std::shared_ptr<const Pair>>> events;
  std::vector<EventObj> fired;
  std::deque<EventObj> doing;  // main thread only
  uint64_t generation = 0;     // bumped by clearFiredEvents, main thread only
};

Direction g_out{"processOutEvents"};
Direction g_in{"processInEvents"};
std::atomic<bool> g_isPauseOut{false};
bool g_resetRegistered = false;

// Called on registering and on processing, so the bus is tied to the engine before it holds or
// runs anything.
void ScopeToEngine() { ResetWithEngine(g_resetRegistered, [] { Event::clear(); }); }

bool RemoveOne(Direction& d, const std::string& eventname, const Event::Target& obj, const std::string& funcname) {
  std::lock_guard lock(d.lock);
  auto it = d.events.find(eventname);
  if (it == d.events.end()) return false;
  auto& list = it->second;
  for (auto p = list.begin(); p != list.end(); ++p)
    if ((*p)->obj == obj && (*p)->funcname == funcname) {
      list.erase(p);
      return true;
    }
  return false;
}

bool Register(Direction& d, const std::string& eventname, const Event::Target& obj, const std::string& funcname) {
  ScopeToEngine();
  // Dropping an equal entry first means that registering the same object and function twice leaves
  // one listener, now last in the order.
  RemoveOne(d, eventname, obj, funcname);
  Method method = obj ? obj->FindMethod(funcname) : Method{};
  if (!method) {
    Dbg::DEBUG_MSG("Event::register: " + (obj ? obj->ToString() : std::string("null")) + " not found method[" +
                   funcname + "]");
    return false;
  }
  auto pair = std::make_shared<const Pair>(Pair{obj, funcname, std::move(method)});
  std::lock_guard lock(d.lock);
  d.events[eventname].push_back(std::move(pair));
  return true;
}

// Walks each list from the back, so an erase never shifts an entry still to be visited: with three
// listeners the indexes run 2, 1, 0.
bool RemoveAll(Direction& d, const Event::Target& obj) {
  std::lock_guard lock(d.lock);
  for (auto& [name, list] : d.events)
    for (size_t i = list.size(); i-- > 0;)
      if (list[i]->obj == obj) list.erase(list.begin() + static_cast<long>(i));
  return true;
}

bool Has(Direction& d, const std::string& eventname) {
  std::lock_guard lock(d.lock);
  return d.events.count(eventname) != 0;
}

// An event without an entry is dropped, not kept for later listeners. Three listeners give three
// queued calls that share one argument list.
void Fire(Direction& d, const std::string& eventname, VariantList args) {
  auto shared = std::make_shared<const VariantList>(std::move(args));
  std::lock_guard lock(d.lock);
  auto it = d.events.find(eventname);
  if (it == d.events.end()) return;
  for (auto& pair : it->second) d.fired.push_back({pair, shared});
}

void Process(Direction& d, bool pausable) {
  ScopeToEngine();
  {
    std::lock_guard lock(d.lock);
    if (!d.fired.empty()) {
      // Taken over once per run, so an event that a listener fires waits for the next run instead
      // of extending this one.
      for (auto& call : d.fired) d.doing.push_back(std::move(call));
      d.fired.clear();
    }
  }
  while (!d.doing.empty()) {
    // Checked before every call, so a listener that pauses the bus stops the calls behind it; they
    // stay in doing for a later run.
    if (pausable && g_isPauseOut.load()) return;
    const uint64_t generation = d.generation;
    // A copy, because the listener may clear doing while it runs.
    EventObj call = d.doing.front();
    try {
      call.info->method(*call.args);
    } catch (...) {
      // The error is logged and the call still leaves the list, so one failing listener does not
      // block the rest.
      Dbg::ERROR_MSG(std::string("Event::") + d.processName + ": event=" + call.info->funcname + "\n" +
                     engine::EngineLog::Describe(std::current_exception()));
    }
    // A listener that cleared the fired calls has emptied this list already.
    if (generation == d.generation && !d.doing.empty()) d.doing.pop_front();
  }
}

void ClearFired(Direction& d) {
  {
    std::lock_guard lock(d.lock);
    d.fired.clear();
  }
  d.doing.clear();
  d.generation++;
}
}  // namespace

bool Event::registerOut(const std::string& e, const Target& o, const std::string& f) { return Register(g_out, e, o, f); }
bool Event::registerIn(const std::string& e, const Target& o, const std::string& f) { return Register(g_in, e, o, f); }
bool Event::deregisterOut(const std::string& e, const Target& o, const std::string& f) { return RemoveOne(g_out, e, o, f); }
bool Event::deregisterIn(const std::string& e, const Target& o, const std::string& f) { return RemoveOne(g_in, e, o, f); }
bool Event::deregisterOut(const Target& obj) { return RemoveAll(g_out, obj); }
bool Event::deregisterIn(const Target& obj) { return RemoveAll(g_in, obj); }
bool Event::hasRegisterOut(const std::string& e) { return Has(g_out, e); }
bool Event::hasRegisterIn(const std::string& e) { return Has(g_in, e); }

void Event::fireOut(const std::string& e, VariantList args) { Fire(g_out, e, std::move(args)); }
void Event::fireIn(const std::string& e, VariantList args) { Fire(g_in, e, std::move(args)); }
void Event::fireAll(const std::string& e, VariantList args) {
  // The in direction gets a copy because the out direction then takes the original.
  fireIn(e, args);
  fireOut(e, std::move(args));
}

void Event::processOutEvents() { Process(g_out, true); }
void Event::processInEvents() { Process(g_in, false); }

// Holds back processing only; events fired meanwhile still queue up.
void Event::pause() { g_isPauseOut.store(true); }
void Event::resume() { g_isPauseOut.store(false); }
bool Event::isPause() { return g_isPauseOut.load(); }

void Event::clearFiredEvents() {
  ClearFired(g_out);
  ClearFired(g_in);
  // Dropping the queued calls also ends a pause.
  g_isPauseOut.store(false);
}

void Event::clear() {
  for (Direction* d : {&g_out, &g_in}) {
    std::lock_guard lock(d->lock);
    d->events.clear();
  }
  // Runs after the loop has released both locks, since it takes them again and they are not
  // recursive.
  clearFiredEvents();
}

namespace {
struct Monitor {
  std::recursive_mutex mutex;
  int users = 0;
};
std::mutex g_monitorsLock;
std::map<const void*, std::unique_ptr<Monitor>> g_monitors;
}  // namespace

void Event::monitor_Enter(const void* obj) {
  Monitor* m;
  {
    std::lock_guard lock(g_monitorsLock);
    auto& slot = g_monitors[obj];
    if (!slot) slot = std::make_unique<Monitor>();
    // Counts waiting threads as well as the holder, so the monitor is not erased under a thread
    // still waiting for it.
    slot->users++;
    m = slot.get();
  }
  // Locked outside g_monitorsLock; otherwise a waiting thread would keep the holder from getting
  // through monitor_Exit.
  m->mutex.lock();
}

void Event::monitor_Exit(const void* obj) {
  std::lock_guard lock(g_monitorsLock);
  auto it = g_monitors.find(obj);
  if (it == g_monitors.end()) return;
  it->second->mutex.unlock();
  // Two nested enters by one thread count as two users, so the entry goes only at the second exit.
  if (--it->second->users == 0) g_monitors.erase(it);
}

}  // namespace TarnCore
