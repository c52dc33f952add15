// What the service files of libvantcore share: the one lock over all service
// state, copies of caller texts and heap buffers handed back, the ordered
// text store, the call journal, the generic call bracket, JSON read-backs and
// the callback thread. Each service keeps its own state in its own file and
// offers the reset and the named-callback firing that the control functions
// drive; this header declares those entry points too.
//
// One lock for everything, rather than one per service: calls are rare and
// short, a few services touch each other (account sync parameters become a
// dictionary), and a single lock leaves no lock order to get wrong. Callbacks
// never run under it, so a callback may call back into the library.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace vantcore {

using Text = std::optional<std::string>;

// A copy of a caller's text: NULL stays absent.
Text CopyText(const char* text);
// A fresh malloc buffer for the caller to free; absent gives NULL.
char* GiveText(const Text& text);
char* GiveText(std::string_view text);
inline char* GiveText(const std::string& text) { return GiveText(std::string_view(text)); }
// The pointer a callback receives for a text: NULL when absent.
inline const char* CStr(const Text& text) { return text ? text->c_str() : nullptr; }
inline bool IsEmpty(const char* text) { return text == nullptr || *text == '\0'; }

std::mutex& StateLock();
using Guard = std::lock_guard<std::mutex>;

// A keyed text store that remembers the order keys were first set in, so
// read-backs and dictionaries list pairs the way they were written. Linear
// search: stores hold a handful of keys.
class Store {
 public:
  // A NULL key is ignored; a NULL value removes the key.
  void Set(const char* key, const char* value);
  Text Get(const char* key) const;
  bool Has(const char* key) const { return Get(key).has_value(); }
  void Clear() { pairs_.clear(); }
  const std::vector<std::pair<std::string, std::string>>& Pairs() const { return pairs_; }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// One argument of a journalled call, or a named field of a share request.
struct Arg {
  enum class Kind { Null, Int, Text, Flag };
  Kind kind;
  int64_t number = 0;
  std::string text;

  Arg(int32_t value) : kind(Kind::Int), number(value) {}
  Arg(const char* value) : kind(value ? Kind::Text : Kind::Null), text(value ? value : "") {}
  // Function pointers and handles do not convert to text on purpose: these
  // two make the caller say what the pointer is.
  static Arg Flag(bool given) {
    Arg arg(0);
    arg.kind = Kind::Flag;
    arg.number = given ? 1 : 0;
    return arg;
  }
  static Arg Handle(const void* handle) {
    Arg arg(0);
    arg.number = static_cast<int64_t>(reinterpret_cast<uintptr_t>(handle));
    return arg;
  }
};

// Records one service call. Caller holds StateLock().
void Journal(const char* function, std::vector<Arg> args = {});
void ResetJournal();

using Json = rapidjson::Writer<rapidjson::StringBuffer>;
void Put(Json& json, const Text& text);
void Put(Json& json, const Arg& arg);
void PutObject(Json& json, const Store& store);
// Builds a JSON text under StateLock() and hands it out as a heap buffer.
char* GiveJson(const std::function<void(Json&)>& build);

// A bounded history: services keep the latest entries for read-backs only,
// so a long `tarn run` does not grow without end.
template <typename T, size_t Limit>
class History {
 public:
  void Add(T value) {
    items_.push_back(std::move(value));
    if (items_.size() > Limit) items_.pop_front();
  }
  void Clear() { items_.clear(); }
  T& Back() { return items_.back(); }
  const std::deque<T>& Items() const { return items_; }

 private:
  std::deque<T> items_;
};

// The generic call protocol: CallFuntionBegin, AddFunctionParam pairs,
// CallFunction, CallFunctionEnd. The bridge checks no order, so the service
// does: steps out of order are counted and otherwise ignored.
class CallBracket {
 public:
  void Begin();
  void AddParam(const char* key, const char* value);
  void Call(const char* function);
  void End();
  void Write(Json& json) const;

 private:
  struct Record {
    std::string function;
    Store params;
  };
  bool open_ = false;
  Store params_;
  History<Record, 1000> calls_;
  int32_t orderErrors_ = 0;
};

// The callback thread. Post() queues a call for the thread and returns at
// once; the thread runs queued calls one at a time, in posting order, with no
// lock of the library held.
void PostCallback(std::function<void()> call);
bool FlushCallbacks(std::chrono::milliseconds timeout);
// Drops queued calls and waits for a running one (unless called from it).
void DropCallbacks();

// Arguments of vantcore_control_fire.
struct FireArgs {
  int32_t code1;
  int32_t code2;
  Text text1;
  Text text2;
};
// -1: not this service's callback; 0: none registered; 1: queued.
enum FireResult { kFireUnknown = -1, kFireNotRegistered = 0, kFireQueued = 1 };

// Per-service entry points for the control functions. All expect StateLock().
void AccountReset();
int AccountFire(std::string_view name, const FireArgs& args);
bool AccountSetIntAnswer(std::string_view function, int32_t value);
bool AccountSetTextAnswer(std::string_view function, const char* text);
Store& AccountOtherInfo();
const CallBracket& AccountCalls();

void AdReset();
int AdFire(std::string_view name, const FireArgs& args);
Store& AdOtherInfo();

void AnalyticsReset();
bool AnalyticsSetTextAnswer(std::string_view function, const char* text);
Store& AnalyticsOtherInfo();

void PushReset();
Store& PushOtherInfo();
const CallBracket& PushCalls();

void ShareReset();

void VoiceReset();
int VoiceFire(std::string_view name, const FireArgs& args);
bool VoiceSetIntAnswer(std::string_view function, int32_t value);

void CrashReset();
void DeviceReset();

void DictionaryReset();
// A new dictionary holding the pairs, in order; returns its handle.
void* DictionaryFrom(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace vantcore
