// The named event bus, in two directions, "out" and "in". Listeners register
// a target and a method name under an event name; firing, from any thread,
// queues one call per listener registered at that moment; the main thread
// runs the queued calls once per frame (in-events, then out-events).
//
// Each direction has its own lock, guarding its listeners and its fired
// list; no operation holds both, and calls run outside every lock, so a
// listener may fire, register or deregister freely.
#pragma once

#include <memory>
#include <string>

#include "core/MethodTarget.h"
#include "core/Variant.h"

namespace TarnCore {

class Event {
 public:
  using Target = std::shared_ptr<MethodTarget>;

  static bool registerOut(const std::string& eventname, const Target& obj, const std::string& funcname);
  static bool registerIn(const std::string& eventname, const Target& obj, const std::string& funcname);
  static bool deregisterOut(const std::string& eventname, const Target& obj, const std::string& funcname);
  static bool deregisterIn(const std::string& eventname, const Target& obj, const std::string& funcname);
  static bool deregisterOut(const Target& obj);
  static bool deregisterIn(const Target& obj);
  static bool hasRegisterOut(const std::string& eventname);
  static bool hasRegisterIn(const std::string& eventname);

  static void fireOut(const std::string& eventname, VariantList args);
  static void fireIn(const std::string& eventname, VariantList args);
  static void fireAll(const std::string& eventname, VariantList args);

  static void processOutEvents();
  static void processInEvents();

  static void pause();
  static void resume();
  static bool isPause();
  static void clearFiredEvents();
  static void clear();

  // The lock of any object, by identity (re-entrant on one thread).
  static void monitor_Enter(const void* obj);
  static void monitor_Exit(const void* obj);
};

}  // namespace TarnCore
