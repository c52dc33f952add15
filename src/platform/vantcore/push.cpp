// The simulated local-notification service: notifications scheduled and
// cancelled by key, an other-info store and the generic call protocol. No
// notification is ever shown; the schedule is kept for read-back.
#include <algorithm>

#include "internal.h"
#include "vantcore_control.h"

namespace vantcore {
namespace {

// Content and time are kept as the caller's text, with NULL staying distinct from an empty string.
// Nothing here parses the time or interprets the two integers; they are stored and read back as
// given.
struct Notification {
  std::string key;
  Text content;
  Text time;
  int32_t pushType;
  int32_t repeatUnit;
};

struct PushState {
  bool prepared = false;
  Store otherInfo;
  CallBracket calls;
  // CPushLocalPush keeps keys unique by searching before it appends, and CPushCancelPush relies on
  // that by erasing a single match.
  std::vector<Notification> scheduled;  // scheduling order; one per key
  // Unlike the schedule, this may repeat a key: schedule "a", cancel it, then do both again, and
  // "a" is listed twice. Beyond 1000 entries the oldest goes first.
  History<std::string, 1000> cancelled;
};

PushState& State() {
  static PushState state;
  return state;
}

}  // namespace

// Assigning a fresh state clears the schedule, the cancellations, the other info and any open call
// bracket in one step. The function takes no lock, so the caller must already hold StateLock().
void PushReset() { State() = PushState{}; }
Store& PushOtherInfo() { return State().otherInfo; }
const CallBracket& PushCalls() { return State().calls; }

}  // namespace vantcore

using namespace vantcore;

extern "C" {

VANTCORE_API void CPushPrepare(void) {
  Guard guard(StateLock());
  Journal("CPushPrepare");
  State().prepared = true;
}

VANTCORE_API void CPushLocalPush(const char* key, const char* content, const char* time, int32_t pushType,
                                 int32_t repeatUnit) {
  Guard guard(StateLock());
  // Journalled before the key is checked, so a call that is then ignored still shows in the
  // journal.
  Journal("CPushLocalPush", {key, content, time, pushType, repeatUnit});
  if (key == nullptr) return;  // a notification nobody could cancel
  // Must stay below the NULL check, because building a std::string from a null pointer is
  // undefined behaviour.
  Notification notification{key, CopyText(content), CopyText(time), pushType, repeatUnit};
  auto& scheduled = State().scheduled;
  // The comparison is by text, since n.key is a std::string; two different pointers to equal text
  // name the same notification.
  auto it = std::find_if(scheduled.begin(), scheduled.end(), [&](const Notification& n) { return n.key == key; });
  // Scheduling "a", "b" and then "a" again leaves the order "a", "b", with the first entry
  // replaced whole, including fields that are now NULL.
  if (it != scheduled.end()) {
    *it = std::move(notification);  // rescheduling keeps its place
  } else {
    scheduled.push_back(std::move(notification));
  }
}

VANTCORE_API void CPushCancelPush(const char* key) {
  Guard guard(StateLock());
  Journal("CPushCancelPush", {key});
  if (key == nullptr) return;
  auto& scheduled = State().scheduled;
  auto it = std::find_if(scheduled.begin(), scheduled.end(), [&](const Notification& n) { return n.key == key; });
  // Cancelling a key that is not scheduled adds nothing to the cancelled list; only the journal
  // shows the attempt.
  if (it == scheduled.end()) return;
  scheduled.erase(it);
  State().cancelled.Add(key);
}

VANTCORE_API void CPushSetOtherInfo(const char* key, const char* value) {
  Guard guard(StateLock());
  Journal("CPushSetOtherInfo", {key, value});
  State().otherInfo.Set(key, value);
}

VANTCORE_API void CPushCallFuntionBegin(void) {
  Guard guard(StateLock());
  Journal("CPushCallFuntionBegin");
  State().calls.Begin();
}

VANTCORE_API void CPushAddFunctionParam(const char* key, const char* value) {
  Guard guard(StateLock());
  Journal("CPushAddFunctionParam", {key, value});
  State().calls.AddParam(key, value);
}

VANTCORE_API void CPushCallFunction(const char* functionName) {
  Guard guard(StateLock());
  Journal("CPushCallFunction", {functionName});
  State().calls.Call(functionName);
}

VANTCORE_API void CPushCallFunctionEnd(void) {
  Guard guard(StateLock());
  Journal("CPushCallFunctionEnd");
  State().calls.End();
}

VANTCORE_API char* vantcore_control_push_state(void) {
  // No Guard here: GiveJson takes StateLock() itself, and a std::mutex must not be locked twice by
  // one thread. For the same reason the lambda reads State() directly and must not call the
  // exported functions.
  return GiveJson([](Json& json) {
    const PushState& s = State();
    json.StartObject();
    json.Key("prepared");
    json.Bool(s.prepared);
    json.Key("scheduled");
    json.StartArray();
    for (const Notification& n : s.scheduled) {
      json.StartObject();
      json.Key("key");
      json.String(n.key.c_str());
      json.Key("content");
      Put(json, n.content);
      json.Key("time");
      Put(json, n.time);
      json.Key("pushType");
      json.Int(n.pushType);
      json.Key("repeatUnit");
      json.Int(n.repeatUnit);
      json.EndObject();
    }
    json.EndArray();
    json.Key("cancelled");
    json.StartArray();
    for (const std::string& key : s.cancelled.Items()) json.String(key.c_str());
    json.EndArray();
    json.EndObject();
  });
}

}  // extern "C"
