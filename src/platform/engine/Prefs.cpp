// Preferences in <device>/prefs.json: {"key": value}, texts as JSON strings,
// integers as JSON integers, floats as JSON reals. Written through on every
// change by writing a sibling file and renaming it over the old one.
#include "engine/Prefs.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "engine/Json.h"
#include "engine/EngineState.h"

namespace engine {

// A missing file silently leaves the store empty, as on a first run. A file that doesn't parse is
// logged and stays on disk until the next Save replaces it.
PrefsStore::PrefsStore(std::filesystem::path file) : file_(std::move(file)) {
  std::ifstream in(file_, std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  rapidjson::Document doc;
  const std::string json = text.str();
  // ParseJson returns a reason, so an empty string means success. The IsObject test also turns
  // away valid JSON of another shape, such as [1].
  if (!ParseJson(doc, json.data(), json.size()).empty() || !doc.IsObject()) {
    EngineLog::Error("prefs: " + file_.string() + " does not parse; starting with no preferences");
    return;
  }
  for (auto& m : doc.GetObject()) {
    std::string key(m.name.GetString(), m.name.GetStringLength());
    // The order matters because IsNumber is also true for integers: 3 loads as int, 3.0 as float,
    // and 3000000000, too big for int, as float. Booleans, nulls and nested values are skipped, so
    // the next Save drops them from the file.
    if (m.value.IsString()) values_[key] = std::string(m.value.GetString(), m.value.GetStringLength());
    else if (m.value.IsInt()) values_[key] = m.value.GetInt();
    else if (m.value.IsNumber()) values_[key] = static_cast<float>(m.value.GetDouble());
  }
}

void PrefsStore::Save() const {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  for (auto& [key, value] : values_) {
    w.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
    // The JSON form carries the type: a float 2 is written as 2.0, so it loads as a float again
    // and not as an int.
    if (auto* s = std::get_if<std::string>(&value)) w.String(s->c_str(), static_cast<rapidjson::SizeType>(s->size()));
    else if (auto* i = std::get_if<int>(&value)) w.Int(*i);
    else w.Double(std::get<float>(value));
  }
  w.EndObject();
  auto tmp = file_;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(buffer.GetString(), static_cast<std::streamsize>(buffer.GetSize()));
    // Flushing here brings write errors out before the rename, so a failed write leaves the old
    // file in place.
    if (!out.flush()) {
      EngineLog::Error("prefs: cannot write " + tmp.string());
      return;
    }
  }
  std::error_code ec;
  // With the error_code overload a failure is logged, not thrown; the values in memory keep the
  // change.
  std::filesystem::rename(tmp, file_, ec);
  if (ec) EngineLog::Error("prefs: cannot replace " + file_.string() + ": " + ec.message());
}

namespace {
PrefsStore& Store() { return *Engine::Current().state().prefs; }

// T comes from the fallback and must match the stored type exactly. After SetInt("a", 5),
// GetFloat("a", 1) gives 1, although HasKey("a") is true.
template <class T>
T Get(const std::string& key, T fallback) {
  auto& v = Store().values();
  auto it = v.find(key);
  if (it == v.end()) return fallback;
  if (auto* p = std::get_if<T>(&it->second)) return *p;
  return fallback;
}

// Setting a key replaces its old value whatever type that had, then rewrites the whole file.
template <class T>
void Set(const std::string& key, T value) {
  Store().values()[key] = std::move(value);
  Store().Save();
}
}  // namespace

bool Prefs::HasKey(const std::string& key) { return Store().values().count(key) != 0; }
std::string Prefs::GetString(const std::string& key, const std::string& fallback) { return Get(key, fallback); }
int Prefs::GetInt(const std::string& key, int fallback) { return Get(key, fallback); }
float Prefs::GetFloat(const std::string& key, float fallback) { return Get(key, fallback); }
void Prefs::SetString(const std::string& key, const std::string& value) { Set(key, value); }
void Prefs::SetInt(const std::string& key, int value) { Set(key, value); }
void Prefs::SetFloat(const std::string& key, float value) { Set(key, value); }
void Prefs::DeleteKey(const std::string& key) {
  // erase returns 0 for an unknown key, which saves a pointless write.
  if (Store().values().erase(key)) Store().Save();
}
void Prefs::DeleteAll() {
  Store().values().clear();
  Store().Save();
}

}  // namespace engine
