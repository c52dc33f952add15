// The plumbing every service of libvantcore uses: the state lock, text copies
// in and heap buffers out, the ordered store, the journal of service calls
// with its read-back, JSON output and the generic call bracket.
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "internal.h"
#include "vantcore_control.h"

namespace vantcore {

// Keeps null and "" apart: null becomes an empty optional, "" a present text of length 0.
Text CopyText(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

// Allocates one byte more than the text for the terminator, so "abc" takes 4 bytes. Returns null
// when the allocation fails.
char* GiveText(std::string_view text) {
  // malloc, not new: the caller releases the buffer with free().
  char* buffer = static_cast<char*>(std::malloc(text.size() + 1));
  if (buffer == nullptr) return nullptr;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return buffer;
}

// No text gives a null pointer, while an empty text gives a one-byte buffer that must still be
// freed.
char* GiveText(const Text& text) { return text ? GiveText(std::string_view(*text)) : nullptr; }

// The mutex is not recursive: code that already holds it must not call anything that locks it
// again, such as GiveJson.
std::mutex& StateLock() {
  static std::mutex lock;
  return lock;
}

// A null value removes the key and a null key is ignored. Replacing keeps the position: with a=1,
// b=2, setting a to 3 gives a=3, b=2, but removing a and setting it again puts it after b.
void Store::Set(const char* key, const char* value) {
  if (key == nullptr) return;
  for (auto it = pairs_.begin(); it != pairs_.end(); ++it) {
    if (it->first == key) {
      if (value == nullptr) {
        pairs_.erase(it);
      } else {
        it->second = value;
      }
      return;
    }
  }
  if (value != nullptr) pairs_.emplace_back(key, value);
}

Text Store::Get(const char* key) const {
  if (key == nullptr) return std::nullopt;
  for (const auto& [k, v] : pairs_) {
    if (k == key) return v;
  }
  return std::nullopt;
}

namespace {

struct JournalEntry {
  std::string function;
  std::vector<Arg> args;
};

struct JournalState {
  History<JournalEntry, 10000> entries;
  // Kept beside the entries so that a count is a lookup by name, not a walk through the history.
  std::unordered_map<std::string, int32_t> counts;
};

JournalState& TheJournal() {
  static JournalState journal;
  return journal;
}

}  // namespace

// Takes no lock; the service functions call it with the state lock held.
void Journal(const char* function, std::vector<Arg> args) {
  JournalState& journal = TheJournal();
  journal.entries.Add({function, std::move(args)});
  ++journal.counts[function];
}

void ResetJournal() {
  TheJournal().entries.Clear();
  TheJournal().counts.clear();
}

void Put(Json& json, const Text& text) {
  if (text) {
    // The length is passed along so that a text containing a zero character is written whole.
    json.String(text->c_str(), static_cast<rapidjson::SizeType>(text->size()));
  } else {
    json.Null();
  }
}

void Put(Json& json, const Arg& arg) {
  switch (arg.kind) {
    case Arg::Kind::Null: json.Null(); break;
    case Arg::Kind::Int: json.Int64(arg.number); break;
    case Arg::Kind::Text: json.String(arg.text.c_str(), static_cast<rapidjson::SizeType>(arg.text.size())); break;
    case Arg::Kind::Flag: json.Bool(arg.number != 0); break;
  }
}

void PutObject(Json& json, const Store& store) {
  json.StartObject();
  for (const auto& [key, value] : store.Pairs()) {
    json.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
    json.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
  }
  json.EndObject();
}

// The builder runs under the state lock and must not take it. The lock is released before the
// result is copied into the caller's buffer.
char* GiveJson(const std::function<void(Json&)>& build) {
  rapidjson::StringBuffer buffer;
  Json json(buffer);
  {
    Guard guard(StateLock());
    build(json);
  }
  return GiveText(std::string_view(buffer.GetString(), buffer.GetSize()));
}

void CallBracket::Begin() {
  if (open_) ++orderErrors_;  // the earlier bracket's parameters are lost
  open_ = true;
  params_.Clear();
}

void CallBracket::AddParam(const char* key, const char* value) {
  if (!open_) {
    ++orderErrors_;
    return;
  }
  params_.Set(key, value);
}

// Copies the parameters and leaves the bracket open, so a second Call before End records the same
// ones again. Outside a bracket nothing is recorded and an order error is counted.
void CallBracket::Call(const char* function) {
  if (!open_) {
    ++orderErrors_;
    return;
  }
  if (function == nullptr) return;
  calls_.Add({function, params_});
}

// Closes and clears even when nothing was open. For example, Begin, Begin, Call, End, End records
// one call and counts two order errors, from the second Begin and the last End.
void CallBracket::End() {
  if (!open_) ++orderErrors_;
  open_ = false;
  params_.Clear();
}

void CallBracket::Write(Json& json) const {
  json.StartObject();
  json.Key("calls");
  json.StartArray();
  for (const Record& call : calls_.Items()) {
    json.StartObject();
    json.Key("function");
    json.String(call.function.c_str());
    json.Key("params");
    PutObject(json, call.params);
    json.EndObject();
  }
  json.EndArray();
  json.Key("open");
  json.Bool(open_);
  json.Key("orderErrors");
  json.Int(orderErrors_);
  json.EndObject();
}

}  // namespace vantcore

using namespace vantcore;

extern "C" VANTCORE_API char* vantcore_control_journal(void) {
  return GiveJson([](Json& json) {
    json.StartArray();
    for (const JournalEntry& entry : TheJournal().entries.Items()) {
      json.StartObject();
      json.Key("function");
      json.String(entry.function.c_str());
      json.Key("args");
      json.StartArray();
      for (const Arg& arg : entry.args) Put(json, arg);
      json.EndArray();
      json.EndObject();
    }
    json.EndArray();
  });
}

extern "C" VANTCORE_API int32_t vantcore_control_call_count(const char* function) {
  if (function == nullptr) return 0;
  Guard guard(StateLock());
  // Uses find, since indexing with [] would add an entry for every name asked about.
  auto it = TheJournal().counts.find(function);
  return it == TheJournal().counts.end() ? 0 : it->second;
}
