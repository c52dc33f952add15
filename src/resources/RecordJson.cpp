// The JSON form of the version records: writers that emit the members in field
// order, readers that take members in any order and keep the defaults of
// those that are missing or of another JSON type.
#include <cstdint>
#include <cstring>
#include <limits>

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/Json.h"
#include "resources/AppInfo.h"
#include "resources/AssetTotalInfo.h"
#include "resources/ServerConfig.h"

namespace TarnCore {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;
using Value = rapidjson::Value;

// ---- Writing --------------------------------------------------------------

// Keys are literals: their length is known without a strlen per member.
template <std::size_t N>
void Key(Writer& w, const char (&key)[N]) {
  w.Key(key, N - 1);
}

template <std::size_t N>
void Put(Writer& w, const char (&key)[N], const std::string& value) {
  Key(w, key);
  w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}
template <std::size_t N>
void Put(Writer& w, const char (&key)[N], const std::optional<std::string>& value) {
  Put(w, key, value ? *value : std::string());
}
template <std::size_t N>
void Put(Writer& w, const char (&key)[N], std::int32_t value) {
  Key(w, key);
  w.Int(value);
}
template <std::size_t N>
void Put(Writer& w, const char (&key)[N], std::int64_t value) {
  Key(w, key);
  w.Int64(value);
}
template <std::size_t N>
void Put(Writer& w, const char (&key)[N], bool value) {
  Key(w, key);
  w.Bool(value);
}

void Write(Writer& w, const AssetResource& r) {
  w.StartObject();
  Put(w, "ResourceName", r.ResourceName);
  Put(w, "ResourcePath", r.ResourcePath);
  w.EndObject();
}

void Write(Writer& w, const AssetInfo& a) {
  w.StartObject();
  Put(w, "bundleName", a.bundleName);
  Key(w, "resources");
  w.StartArray();
  for (const auto& r : a.resources) Write(w, r);
  w.EndArray();
  Put(w, "hash", a.hash);
  Key(w, "depends");
  w.StartArray();
  for (const auto& d : a.depends) w.String(d.data(), static_cast<rapidjson::SizeType>(d.size()));
  w.EndArray();
  Put(w, "fileSize", a.fileSize);
  Put(w, "level", a.level);
  w.EndObject();
}

template <std::size_t N>
void PutList(Writer& w, const char (&key)[N], const std::vector<AssetInfo>& list) {
  Key(w, key);
  w.StartArray();
  for (const auto& a : list) Write(w, a);
  w.EndArray();
}

// Which list a file belongs to: its name's first folder.
struct ListField {
  std::string_view prefix;
  const char* key;
  std::vector<AssetInfo> AssetTotalInfo::*list;
};
constexpr ListField kListFields[] = {
    {"res/", "allAssetBundles", &AssetTotalInfo::allAssetBundles},
    {"Config/", "configAsset", &AssetTotalInfo::configAsset},
    {"Lua/", "allLuaAsset", &AssetTotalInfo::allLuaAsset},
    {"Release/", "needReleaseAsset", &AssetTotalInfo::needReleaseAsset},
};

const ListField* ListFieldFor(std::string_view name) {
  for (const ListField& field : kListFields)
    if (name.size() >= field.prefix.size() && name.compare(0, field.prefix.size(), field.prefix) == 0) return &field;
  return nullptr;
}

// ---- Reading --------------------------------------------------------------

bool Is(const Value& name, const char* key) {
  std::size_t n = std::strlen(key);
  return name.GetStringLength() == n && std::memcmp(name.GetString(), key, n) == 0;
}

void Get(const Value& v, std::string& out) {
  if (v.IsString()) out.assign(v.GetString(), v.GetStringLength());
}
void Get(const Value& v, std::optional<std::string>& out) {
  if (v.IsString()) out.emplace(v.GetString(), v.GetStringLength());
}
void Get(const Value& v, std::int32_t& out) {
  if (v.IsInt()) out = v.GetInt();
}
void Get(const Value& v, std::int64_t& out) {
  if (v.IsInt64()) out = v.GetInt64();
}
void Get(const Value& v, bool& out) {
  if (v.IsBool()) out = v.GetBool();
}

// The manifest is the one large record (100,000 entries and more), so it is
// read straight from the parser's events into the records, without building
// a document first. The rules are those of the small records: members in any
// order, other members and values of another JSON type skipped, non-object
// list elements skipped.
class ManifestReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ManifestReader> {
 public:
  explicit ManifestReader(AssetTotalInfo& total) : total_(total) {}
  bool RootIsObject() const { return sawRoot_; }

  bool StartObject() {
    if (skip_ > 0 || !Wanted(Open::Object)) return Skip();
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool StartArray() {
    if (skip_ > 0 || !Wanted(Open::Array)) return Skip();
    return true;
  }
  bool EndArray(rapidjson::SizeType) { return Close(); }

  bool Key(const char* str, rapidjson::SizeType length, bool) {
    if (skip_ > 0) return true;
    std::string_view key(str, length);
    switch (at_) {
      case At::Root: list_ = ListNamed(key); break;
      case At::Info: field_ = FieldNamed(key); break;
      case At::Resource:
        field_ = key.size() != 12                        ? Field::None
                 : key == "ResourceName"                 ? Field::ResourceName
                 : key == "ResourcePath"                 ? Field::ResourcePath
                                                         : Field::None;
        break;
      default: break;
    }
    return true;
  }

  bool String(const char* str, rapidjson::SizeType length, bool) {
    if (skip_ > 0) return true;
    if (at_ == At::Top) return NotAnObject();
    if (at_ == At::Depends) {
      info_->depends.emplace_back(str, length);
    } else if (at_ == At::Info && (field_ == Field::BundleName || field_ == Field::Hash)) {
      (field_ == Field::BundleName ? info_->bundleName : info_->hash).assign(str, length);
    } else if (at_ == At::Resource && field_ != Field::None) {
      AssetResource& r = info_->resources.back();
      (field_ == Field::ResourceName ? r.ResourceName : r.ResourcePath).assign(str, length);
    }
    return true;
  }

  // Numbers arrive by the smallest type that holds them, so an int32 field
  // takes Int and the Uint values that fit, an int64 field everything but
  // the Uint64 values beyond its range.
  bool Int(int i) { return Number(i, true); }
  bool Uint(unsigned u) { return Number(u, u <= static_cast<unsigned>(std::numeric_limits<int>::max())); }
  bool Int64(std::int64_t i) { return Number(i, false); }
  bool Uint64(std::uint64_t u) {
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return Scalar();
    return Number(static_cast<std::int64_t>(u), false);
  }
  // Every other scalar is of a type no manifest member has.
  bool Default() { return Scalar(); }

 private:
  enum class At { Top, Root, List, Info, Resources, Resource, Depends };
  enum class Open { Object, Array };
  enum class Field { None, BundleName, Resources, Hash, Depends, FileSize, Level, ResourceName, ResourcePath };

  std::vector<AssetInfo>* ListNamed(std::string_view key) {
    if (key == "allAssetBundles") return &total_.allAssetBundles;
    if (key == "allLuaAsset") return &total_.allLuaAsset;
    if (key == "configAsset") return &total_.configAsset;
    if (key == "needReleaseAsset") return &total_.needReleaseAsset;
    return nullptr;
  }
  // By length first: most keys are told apart without comparing bytes.
  static Field FieldNamed(std::string_view key) {
    switch (key.size()) {
      case 4: return key == "hash" ? Field::Hash : Field::None;
      case 5: return key == "level" ? Field::Level : Field::None;
      case 7: return key == "depends" ? Field::Depends : Field::None;
      case 8: return key == "fileSize" ? Field::FileSize : Field::None;
      case 9: return key == "resources" ? Field::Resources : Field::None;
      case 10: return key == "bundleName" ? Field::BundleName : Field::None;
      default: return Field::None;
    }
  }

  // Whether a container opened here is one the records want; if so, enters it.
  bool Wanted(Open open) {
    switch (at_) {
      case At::Top:
        if (open != Open::Object) return false;
        sawRoot_ = true;
        at_ = At::Root;
        return true;
      case At::Root:
        if (open != Open::Array || list_ == nullptr) return false;
        at_ = At::List;
        return true;
      case At::List:
        if (open != Open::Object) return false;
        info_ = &list_->emplace_back();
        at_ = At::Info;
        return true;
      case At::Info:
        if (open != Open::Array) return false;
        if (field_ == Field::Resources) at_ = At::Resources;
        else if (field_ == Field::Depends) at_ = At::Depends;
        else return false;
        return true;
      case At::Resources:
        if (open != Open::Object) return false;
        info_->resources.emplace_back();
        at_ = At::Resource;
        field_ = Field::None;
        return true;
      default:
        return false;
    }
  }

  bool Skip() {
    if (at_ == At::Top) return NotAnObject();
    ++skip_;
    return true;
  }

  bool Close() {
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    switch (at_) {
      case At::Root: at_ = At::Top; break;
      case At::List: at_ = At::Root; list_ = nullptr; break;
      case At::Info: at_ = At::List; break;
      case At::Resources:
      case At::Depends: at_ = At::Info; field_ = Field::None; break;
      case At::Resource: at_ = At::Resources; break;
      default: break;
    }
    return true;
  }

  bool Scalar() { return skip_ > 0 || at_ != At::Top || NotAnObject(); }

  bool Number(std::int64_t value, bool fitsInt32) {
    if (skip_ > 0) return true;
    if (at_ == At::Top) return NotAnObject();
    if (at_ == At::Info && field_ == Field::FileSize) info_->fileSize = value;
    else if (at_ == At::Info && field_ == Field::Level && fitsInt32) info_->level = static_cast<std::int32_t>(value);
    return true;
  }

  bool NotAnObject() { return false; }

  AssetTotalInfo& total_;
  At at_ = At::Top;
  int skip_ = 0;  // depth inside a value being skipped
  bool sawRoot_ = false;
  std::vector<AssetInfo>* list_ = nullptr;
  AssetInfo* info_ = nullptr;
  Field field_ = Field::None;
};

// Parses json into doc under the bounded-JSON rule; false with a reason
// when it is not such JSON or not an object.
bool ParseObject(std::string_view json, rapidjson::Document& doc, std::string* error) {
  if (!ParseJson(json, doc, error)) return false;
  if (!doc.IsObject()) {
    if (error) *error = "the top-level value is not a JSON object";
    return false;
  }
  return true;
}

}  // namespace

// ---- AppInfo --------------------------------------------------------------

void AppInfo::CopyFrom(const AppInfo& copyInfo) {
  appVersion = copyInfo.appVersion;
  assetTotalHash = copyInfo.assetTotalHash;
  curLevel = copyInfo.curLevel;
  curLanguage = copyInfo.curLanguage;
}

std::string AppInfo::ToJson() const {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  Put(w, "appVersion", appVersion);
  Put(w, "assetTotalHash", assetTotalHash);
  Put(w, "curLevel", curLevel);
  Put(w, "curLanguage", static_cast<std::int32_t>(curLanguage));
  Put(w, "updateNotice", updateNotice);
  Put(w, "isReleaseOk", isReleaseOk);
  Put(w, "assetFileSize", assetFileSize);
  if (!contentTotalHash.empty()) Put(w, "contentTotalHash", contentTotalHash);
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::optional<AppInfo> AppInfo::FromJson(std::string_view json, std::string* error) {
  rapidjson::Document doc;
  if (!ParseObject(json, doc, error)) return std::nullopt;
  AppInfo info;
  for (const auto& m : doc.GetObject()) {
    if (Is(m.name, "appVersion")) Get(m.value, info.appVersion);
    else if (Is(m.name, "assetTotalHash")) Get(m.value, info.assetTotalHash);
    else if (Is(m.name, "curLevel")) Get(m.value, info.curLevel);
    else if (Is(m.name, "curLanguage")) {
      std::int32_t language = static_cast<std::int32_t>(info.curLanguage);
      Get(m.value, language);
      info.curLanguage = static_cast<LanguageType>(language);
    } else if (Is(m.name, "updateNotice")) Get(m.value, info.updateNotice);
    else if (Is(m.name, "isReleaseOk")) Get(m.value, info.isReleaseOk);
    else if (Is(m.name, "assetFileSize")) Get(m.value, info.assetFileSize);
    else if (Is(m.name, "contentTotalHash")) Get(m.value, info.contentTotalHash);
  }
  return info;
}

// ---- AssetTotalInfo -------------------------------------------------------

std::string AssetTotalInfo::ToJson() const {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  PutList(w, "allAssetBundles", allAssetBundles);
  PutList(w, "allLuaAsset", allLuaAsset);
  PutList(w, "configAsset", configAsset);
  PutList(w, "needReleaseAsset", needReleaseAsset);
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::vector<AssetInfo>* AssetTotalInfo::ListFor(std::string_view name) {
  const ListField* field = ListFieldFor(name);
  return field ? &(this->*field->list) : nullptr;
}

const std::vector<AssetInfo>* AssetTotalInfo::ListFor(std::string_view name) const {
  const ListField* field = ListFieldFor(name);
  return field ? &(this->*field->list) : nullptr;
}

std::string AssetTotalInfo::SingleEntryJson(const AssetInfo& entry) {
  const ListField* field = ListFieldFor(entry.bundleName);
  if (!field) return std::string();
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  w.Key(field->key);
  w.StartArray();
  Write(w, entry);
  w.EndArray();
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::optional<AssetTotalInfo> AssetTotalInfo::FromJson(std::string_view json, std::string* error) {
  AssetTotalInfo total;
  ManifestReader handler(total);
  JsonDepthLimit<ManifestReader> limit(handler);
  // Parsed in place in a private copy: the parser then hands out each text
  // where it lies instead of first copying it aside.
  std::string buffer(json);
  rapidjson::Reader reader;
  rapidjson::InsituStringStream stream(buffer.data());
  // Recursive, which is faster than the iterative parser on the large
  // record; the depth limit stops it before it recurses too far.
  rapidjson::ParseResult result = reader.Parse<rapidjson::kParseInsituFlag>(stream, limit);
  if (!result) {
    if (error)
      *error = handler.RootIsObject() || limit.TooDeep() ? JsonParseFailure(result, limit.TooDeep())
                                                         : "the top-level value is not a JSON object";
    return std::nullopt;
  }
  return total;
}

// ---- ServerConfig ---------------------------------------------------------

std::string ServerConfig::ToJson() const {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  Put(w, "sdkUrl", sdkUrl);
  Put(w, "gameUrl", gameUrl);
  Put(w, "source", source);
  Put(w, "gameKey", gameKey);
  Put(w, "gameIdentify", gameIdentify);
  Put(w, "channelIdentify", channelIdentify);
  Put(w, "release", release);
  Put(w, "test_Version", test_Version);
  if (releaseKey && !releaseKey->empty()) Put(w, "releaseKey", releaseKey);
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::optional<ServerConfig> ServerConfig::FromJson(std::string_view json, std::string* error) {
  rapidjson::Document doc;
  if (!ParseObject(json, doc, error)) return std::nullopt;
  ServerConfig config;
  for (const auto& m : doc.GetObject()) {
    if (Is(m.name, "sdkUrl")) Get(m.value, config.sdkUrl);
    else if (Is(m.name, "gameUrl")) Get(m.value, config.gameUrl);
    else if (Is(m.name, "source")) Get(m.value, config.source);
    else if (Is(m.name, "gameKey")) Get(m.value, config.gameKey);
    else if (Is(m.name, "gameIdentify")) Get(m.value, config.gameIdentify);
    else if (Is(m.name, "channelIdentify")) Get(m.value, config.channelIdentify);
    else if (Is(m.name, "release")) Get(m.value, config.release);
    else if (Is(m.name, "test_Version")) Get(m.value, config.test_Version);
    else if (Is(m.name, "releaseKey")) Get(m.value, config.releaseKey);
  }
  return config;
}

}  // namespace TarnCore
