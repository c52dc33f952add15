// Text dictionaries handed across the C boundary: made and filled by the
// caller (CDictionaryMake, CDictionaryAdd) or made by a service
// (CAccountGetAllSyncParam), and read with a cursor that yields opaque keys.
//
// Handles, cursors and keys are ids in one table, never addresses. Callers do
// not release them (there is no release function), so the table forgets the
// oldest entries beyond a fixed number; an id that was forgotten, or that was
// never ours, is simply not found and reads as empty. The cost is that a
// caller holding a handle across thousands of newer ones loses it; the
// bridge reads each dictionary at once, so it never does.
#include <map>
#include <variant>

#include "internal.h"
#include "vantcore_control.h"

namespace vantcore {
namespace {

constexpr size_t kMaxLive = 4096;

using Pairs = std::vector<std::pair<std::string, Text>>;

struct Dictionary {
  Pairs pairs;
};

struct Cursor {
  uint64_t dictionary;
  Pairs snapshot;
  size_t next = 0;
};

struct Key {
  uint64_t cursor;
  size_t index;  // of the pair in the cursor's snapshot
  std::string text;
};

using Entry = std::variant<Dictionary, Cursor, Key>;

struct Table {
  std::map<uint64_t, Entry> entries;  // ordered by id, so the oldest is first
  uint64_t nextId = 1;
};

Table& TheTable() {
  static Table table;
  return table;
}

uint64_t IdOf(const void* handle) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)); }
void* HandleOf(uint64_t id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }

void* Add(Entry entry) {
  Table& table = TheTable();
  uint64_t id = table.nextId++;
  table.entries.emplace(id, std::move(entry));
  while (table.entries.size() > kMaxLive) table.entries.erase(table.entries.begin());
  return HandleOf(id);
}

template <typename T>
T* Find(const void* handle) {
  auto it = TheTable().entries.find(IdOf(handle));
  if (it == TheTable().entries.end()) return nullptr;
  return std::get_if<T>(&it->second);
}

// The cursor, when it belongs to that dictionary.
Cursor* CursorOf(const void* dict, const void* cursor) {
  Cursor* found = Find<Cursor>(cursor);
  return found != nullptr && found->dictionary == IdOf(dict) ? found : nullptr;
}

}  // namespace

void DictionaryReset() { TheTable() = Table{}; }

void* DictionaryFrom(const std::vector<std::pair<std::string, std::string>>& pairs) {
  Dictionary dictionary;
  for (const auto& [key, value] : pairs) dictionary.pairs.emplace_back(key, value);
  return Add(std::move(dictionary));
}

}  // namespace vantcore

using namespace vantcore;

extern "C" {

VANTCORE_API void* CDictionaryMake(void) {
  Guard guard(StateLock());
  void* handle = Add(Dictionary{});
  Journal("CDictionaryMake");
  return handle;
}

VANTCORE_API void CDictionaryAdd(void* dict, const char* key, const char* value) {
  Guard guard(StateLock());
  Journal("CDictionaryAdd", {Arg::Handle(dict), key, value});
  Dictionary* dictionary = Find<Dictionary>(dict);
  if (dictionary == nullptr || key == nullptr) return;
  dictionary->pairs.emplace_back(key, CopyText(value));
}

VANTCORE_API void* CDictionayAllKeys(void* dict) {
  Guard guard(StateLock());
  Journal("CDictionayAllKeys", {Arg::Handle(dict)});
  Dictionary* dictionary = Find<Dictionary>(dict);
  if (dictionary == nullptr) return nullptr;
  return Add(Cursor{IdOf(dict), dictionary->pairs});
}

VANTCORE_API int32_t CDictionayHasNext(void* dict, void* cursor) {
  Guard guard(StateLock());
  Journal("CDictionayHasNext", {Arg::Handle(dict), Arg::Handle(cursor)});
  Cursor* found = CursorOf(dict, cursor);
  return found != nullptr && found->next < found->snapshot.size() ? 1 : 0;
}

VANTCORE_API void* CDictionayNextKey(void* dict, void* cursor) {
  Guard guard(StateLock());
  Journal("CDictionayNextKey", {Arg::Handle(dict), Arg::Handle(cursor)});
  Cursor* found = CursorOf(dict, cursor);
  if (found == nullptr || found->next >= found->snapshot.size()) return nullptr;
  size_t index = found->next++;
  std::string text = found->snapshot[index].first;
  return Add(Key{IdOf(cursor), index, std::move(text)});  // may forget old entries: found is not used after
}

VANTCORE_API char* Safe2String(void* key) {
  Guard guard(StateLock());
  Journal("Safe2String", {Arg::Handle(key)});
  Key* found = Find<Key>(key);
  return found == nullptr ? nullptr : GiveText(std::string_view(found->text));
}

VANTCORE_API char* CDictionayNextStringValue(void* dict, void* cursor, void* key) {
  Guard guard(StateLock());
  Journal("CDictionayNextStringValue", {Arg::Handle(dict), Arg::Handle(cursor), Arg::Handle(key)});
  Key* found = Find<Key>(key);
  if (found == nullptr) return nullptr;
  // The pair the key was taken from: repeated keys keep their own values.
  Cursor* from = CursorOf(dict, cursor);
  if (from != nullptr && found->cursor == IdOf(cursor)) return GiveText(from->snapshot[found->index].second);
  Dictionary* dictionary = Find<Dictionary>(dict);
  if (dictionary == nullptr) return nullptr;
  for (auto it = dictionary->pairs.rbegin(); it != dictionary->pairs.rend(); ++it) {
    if (it->first == found->text) return GiveText(it->second);
  }
  return nullptr;
}

VANTCORE_API int32_t vantcore_control_live_handles(void) {
  Guard guard(StateLock());
  return static_cast<int32_t>(TheTable().entries.size());
}

}  // extern "C"
