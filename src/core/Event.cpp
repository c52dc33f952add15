// The event bus's two directions and the object monitors.
#include "core/Event.h"

#include <atomic>
#include <map>
#include <string_view>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/Dbg.h"
#include "core/EngineLocal.h"
#include "engine/EngineLog.h"

namespace TarnCore {

namespace {
struct Pair {
  Event::Target obj;
  std::string funcname;
  Method method;
};

// One queued call. It points at the listener record instead of copying it:
// a record never changes after registration, and a removed one is retired,
// not freed, until the drain has run every call fired before its removal;
// so a listener removed after firing is still called for that firing. (A
// counted reference per call would make every firing thread write the same
// counter, which costs a fifth of the bus's throughput under contention.)
struct EventObj {
  const Pair* info;
  std::shared_ptr<const VariantList> args;
};

// Event names are hashed before the lock is taken, so the critical section
// of a firing is a table probe and an append.
struct HashedName {
  std::string_view name;
  size_t hash;
  explicit HashedName(std::string_view n) : name(n), hash(std::hash<std::string_view>()(n)) {}
};
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view n) const { return std::hash<std::string_view>()(n); }
  size_t operator()(const std::string& n) const { return std::hash<std::string_view>()(n); }
  size_t operator()(const HashedName& n) const { return n.hash; }
};
struct NameEqual {
  using is_transparent = void;
  static std::string_view View(const HashedName& n) { return n.name; }
  static std::string_view View(std::string_view n) { return n; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return View(a) == View(b);
  }
};

struct Direction {
  explicit Direction(const char* name) : processName(name) {}
  const char* processName;
  std::mutex lock;
  std::unordered_map<std::string, std::vector<std::shared_ptr<const Pair>>, NameHash, NameEqual> events;
  std::vector<EventObj> fired;
  std::vector<std::shared_ptr<const Pair>> retired;  // removed, maybe still queued
  // Taken calls not yet run, from doingHead on; main thread only. A vector
  // with a head index lets the drain take a whole fired list by one swap.
  std::vector<EventObj> doing;
  size_t doingHead = 0;
  uint64_t generation = 0;  // bumped by clearFiredEvents, main thread only
};

// The directions live for the process: socket and worker threads fire into
// them at any time, so a fresh engine empties them under their locks (the
// scope's destructor) instead of destroying them.
Direction g_out{"processOutEvents"};
Direction g_in{"processInEvents"};
std::atomic<bool> g_isPauseOut{false};

struct EngineScope {
  ~EngineScope() {
    Event::clear();
    for (Direction* d : {&g_out, &g_in}) {
      std::lock_guard lock(d->lock);
      d->retired.clear();  // nothing is queued or running any more
    }
  }
};
EngineLocal<EngineScope> g_scope;

void ScopeToEngine() { g_scope.Get(); }

bool RemoveOne(Direction& d, const std::string& eventname, const Event::Target& obj, const std::string& funcname) {
  std::lock_guard lock(d.lock);
  auto it = d.events.find(eventname);
  if (it == d.events.end()) return false;
  auto& list = it->second;
  for (auto p = list.begin(); p != list.end(); ++p)
    if ((*p)->obj == obj && (*p)->funcname == funcname) {
      d.retired.push_back(std::move(*p));
      list.erase(p);
      return true;
    }
  return false;
}

bool Register(Direction& d, const std::string& eventname, const Event::Target& obj, const std::string& funcname) {
  ScopeToEngine();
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

bool RemoveAll(Direction& d, const Event::Target& obj) {
  std::lock_guard lock(d.lock);
  for (auto& [name, list] : d.events)
    for (size_t i = list.size(); i-- > 0;)
      if (list[i]->obj == obj) {
        d.retired.push_back(std::move(list[i]));
        list.erase(list.begin() + static_cast<long>(i));
      }
  return true;
}

bool Has(Direction& d, const std::string& eventname) {
  std::lock_guard lock(d.lock);
  return d.events.count(eventname) != 0;
}

void Fire(Direction& d, const std::string& eventname, VariantList args) {
  auto shared = std::make_shared<const VariantList>(std::move(args));
  const HashedName key(eventname);
  std::lock_guard lock(d.lock);
  auto it = d.events.find(key);
  if (it == d.events.end()) return;
  for (auto& pair : it->second) d.fired.push_back({pair.get(), shared});
}

void Process(Direction& d, bool pausable) {
  ScopeToEngine();
  // Records retired before this point are referenced, if at all, only by
  // calls taken now; they can go once those have run.
  std::vector<std::shared_ptr<const Pair>> releasable;
  {
    std::lock_guard lock(d.lock);
    releasable.swap(d.retired);
    if (!d.fired.empty()) {
      if (d.doingHead == d.doing.size()) {
        d.doing.clear();
        d.doingHead = 0;
        d.doing.swap(d.fired);
      } else {
        for (auto& call : d.fired) d.doing.push_back(std::move(call));
        d.fired.clear();
      }
    }
  }
  while (d.doingHead < d.doing.size()) {
    if (pausable && g_isPauseOut.load()) {
      std::lock_guard lock(d.lock);
      for (auto& r : releasable) d.retired.push_back(std::move(r));
      return;
    }
    const uint64_t generation = d.generation;
    EventObj call = std::move(d.doing[d.doingHead]);
    try {
      call.info->method(*call.args);
    } catch (...) {
      Dbg::ERROR_MSG(std::string("Event::") + d.processName + ": event=" + call.info->funcname + "\n" +
                     engine::EngineLog::Describe(std::current_exception()));
    }
    // A listener that cleared the fired calls has emptied this list already.
    if (generation == d.generation) d.doingHead++;
  }
  d.doing.clear();
  d.doingHead = 0;
}

void ClearFired(Direction& d) {
  {
    std::lock_guard lock(d.lock);
    d.fired.clear();
  }
  d.doing.clear();
  d.doingHead = 0;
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
  fireIn(e, args);
  fireOut(e, std::move(args));
}

void Event::processOutEvents() { Process(g_out, true); }
void Event::processInEvents() { Process(g_in, false); }

void Event::pause() { g_isPauseOut.store(true); }
void Event::resume() { g_isPauseOut.store(false); }
bool Event::isPause() { return g_isPauseOut.load(); }

void Event::clearFiredEvents() {
  ClearFired(g_out);
  ClearFired(g_in);
  g_isPauseOut.store(false);
}

void Event::clear() {
  for (Direction* d : {&g_out, &g_in}) {
    std::lock_guard lock(d->lock);
    for (auto& [name, list] : d->events)
      for (auto& pair : list) d->retired.push_back(std::move(pair));
    d->events.clear();
  }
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
    slot->users++;
    m = slot.get();
  }
  m->mutex.lock();
}

void Event::monitor_Exit(const void* obj) {
  std::lock_guard lock(g_monitorsLock);
  auto it = g_monitors.find(obj);
  if (it == g_monitors.end()) return;
  it->second->mutex.unlock();
  if (--it->second->users == 0) g_monitors.erase(it);
}

}  // namespace TarnCore
