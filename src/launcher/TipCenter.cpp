// The tip texts: reading the table, looking a text up.
#include "launcher/TipCenter.h"

#include <fmt/format.h>

#include "core/EngineLocal.h"
#include "core/LogUtil.h"
#include "core/Json.h"
#include "launcher/DefaultContent.h"
#include "resources/ResourceLoad.h"

namespace TarnCore {

namespace {

// Loads a table of texts and answers lookups by key and language. InitTips empties the map and
// passes one source to ReadTable, which stores the usable entries; GetTipStr then searches by key
// and by language mark, and Format fills in the argument. Before InitTips has run, lookups give
// empty text.
constexpr const char* kTableName = "Json/TipsConfig";
constexpr const char* kDefaultTable = "res/Json/TipsConfig.json";

EngineLocal<TipCenter> g_tips;

// Why an element of "tips" cannot be an entry; empty when it can.
std::string Unusable(const rapidjson::Value& element) {
  if (!element.IsObject()) return "is not an object";
  auto name = element.FindMember("name");
  if (name == element.MemberEnd() || !name->value.IsString()) return "has no string \"name\"";
  // One bad member rejects the whole entry: {"name":"a","en":"Hi","size":3} loses its "en" too.
  // ReadTable relies on this when it calls GetString unchecked.
  for (const auto& member : element.GetObject())
    if (!member.value.IsString())
      return fmt::format("\"{}\" has a member \"{}\" that is not a string", name->value.GetString(),
                         member.name.GetString());
  return {};
}

}  // namespace

TipCenter& TipCenter::Instance() { return *g_tips; }

void TipCenter::InitTips() {
  tipsMap.clear();
  engine::TextAsset* asset = ResourceLoad::LoadJson(kTableName, true);
  if (asset) {
    ReadTable(asset->text(), kTableName);
    return;
  }
  if (auto builtIn = DefaultContentFile(kDefaultTable)) {
    LogUtil::LogWarning(std::string("no text table ") + kTableName + " among the resources; the framework's own is read");
    ReadTable(*builtIn, std::string("the framework's ") + kTableName);
  }
}

void TipCenter::ReadTable(std::string_view json, const std::string& where) {
  rapidjson::Document doc;
  std::string why;
  if (!ParseJsonText(json, doc, why)) {
    LogUtil::LogWarning(fmt::format("text table {} is not read: {}", where, why));
    return;
  }
  // The order matters: HasMember needs an object, and doc["tips"] needs the member to exist.
  if (!doc.IsObject() || !doc.HasMember("tips") || !doc["tips"].IsArray()) {
    LogUtil::LogWarning(fmt::format("text table {} has no \"tips\" array", where));
    return;
  }
  int index = 0;
  for (const auto& element : doc["tips"].GetArray()) {
    // Counted before any skip, so warnings give the zero-based position in the array.
    const int at = index++;
    if (std::string problem = Unusable(element); !problem.empty()) {
      LogUtil::LogWarning(fmt::format("text table {}: entry {} {}; it is skipped", where, at, problem));
      continue;
    }
    std::string key = element["name"].GetString();
    // A later duplicate is dropped whole, not merged: if the first has only "en" and the second
    // only "zh_cn", the Chinese lookup gives "".
    if (tipsMap.contains(key)) continue;  // the first entry of a key wins
    auto& texts = tipsMap[key];
    for (const auto& member : element.GetObject())
      texts.emplace(std::string(member.name.GetString(), member.name.GetStringLength()),
                    std::string(member.value.GetString(), member.value.GetStringLength()));
  }
}

std::string TipCenter::GetTipStr(const std::string& key) const {
  auto entry = tipsMap.find(key);
  if (entry == tipsMap.end()) return {};
  // The mark is asked for at each lookup, so a language change needs no new read.
  auto text = entry->second.find(ResourceLoad::GetLanguageMark());
  return text == entry->second.end() ? std::string() : text->second;
}

std::string TipCenter::GetTipStr(const std::string& key, const std::string& arg) const {
  return Format(GetTipStr(key), arg);
}

std::string TipCenter::Format(std::string text, const std::string& arg) {
  // Stepping past the inserted text keeps an arg containing "{0}" from looping forever: "{0}/{0}"
  // with "a{0}" becomes "a{0}/a{0}".
  for (size_t at = 0; (at = text.find("{0}", at)) != std::string::npos; at += arg.size()) text.replace(at, 3, arg);
  return text;
}

}  // namespace TarnCore
