// The JSON form of the version records: writers that emit the members in field
// order, readers that take members in any order and keep the defaults of
// those that are missing or (in a stored record) of another JSON type. A
// server's record is read typed: a member of the wrong type would otherwise
// turn silently into its default, and a default appVersion sends a client to
// the forced update.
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
  // N includes the literal's closing NUL: "hash" has N = 5 and is written with length 4.
  w.Key(key, N - 1);
}

template <std::size_t N>
void Put(Writer& w, const char (&key)[N], const std::string& value) {
  Key(w, key);
  w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}
template <std::size_t N>
void Put(Writer& w, const char (&key)[N], const std::optional<std::string>& value) {
  // An absent text is written as "", not as null or left out, so reading the JSON back gives an
  // empty text that is present.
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

// Both arrays are written even when empty, so each entry has the same six members.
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
  // A pointer to member names the list in whichever AssetTotalInfo it is applied to, so one table
  // serves all manifests, const or not.
  std::vector<AssetInfo> AssetTotalInfo::*list;
};
// No prefix begins another, so the order of the rows does not affect the result. Case and the
// slash count: "Config/a.json" belongs to configAsset, "config/a.json" and "Configs/a.json" to no
// list. The keys must equal those in ListNamed, or a line from SingleEntryJson would be read back
// without its entry.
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
  // Comparing the lengths first keeps memcmp within both texts and stops a key from matching a
  // longer name that begins with it.
  std::size_t n = std::strlen(key);
  return name.GetStringLength() == n && std::memcmp(name.GetString(), key, n) == 0;
}

// Each reader takes a value of its type and says whether it was one.
bool Get(const Value& v, std::string& out) {
  if (!v.IsString()) return false;
  out.assign(v.GetString(), v.GetStringLength());
  return true;
}
bool Get(const Value& v, std::optional<std::string>& out) {
  if (!v.IsString()) return false;
  out.emplace(v.GetString(), v.GetStringLength());
  return true;
}
bool Get(const Value& v, std::int32_t& out) {
  if (!v.IsInt()) return false;
  out = v.GetInt();
  return true;
}
bool Get(const Value& v, std::int64_t& out) {
  if (!v.IsInt64()) return false;
  out = v.GetInt64();
  return true;
}
bool Get(const Value& v, std::optional<std::int64_t>& out) {
  if (!v.IsInt64()) return false;
  out = v.GetInt64();
  return true;
}
bool Get(const Value& v, bool& out) {
  if (!v.IsBool()) return false;
  out = v.GetBool();
  return true;
}

// What a JSON value is, for the message of a member of the wrong type.
const char* KindOf(const Value& v) {
  if (v.IsString()) return "a string";
  if (v.IsBool()) return "a boolean";
  if (v.IsNull()) return "null";
  if (v.IsObject()) return "an object";
  if (v.IsArray()) return "an array";
  if (v.IsInt64()) return "an integer";
  if (v.IsNumber()) return v.IsUint64() ? "an integer beyond 64 bits" : "a number with a fraction or exponent";
  return "another value";
}

// The manifest is the one large record (100,000 entries and more), so it is
// read straight from the parser's events into the records, without building
// a document first. The rules are those of the small records: members in any
// order, other members and values of another JSON type skipped, non-object
// list elements skipped.
class ManifestReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ManifestReader> {
 public:
  // typed: a known member or list element of the wrong JSON type makes
  // the record unreadable, with the first such place in TypeError().
  ManifestReader(AssetTotalInfo& total, bool typed) : total_(total), typed_(typed) {}
  bool RootIsObject() const { return sawRoot_; }
  const std::string& TypeError() const { return typeError_; }

  bool StartObject() {
    if (skip_ == 0 && at_ != At::Top && !Fits(Want::Object)) return Mismatch("an object") && Skip();
    if (skip_ > 0 || !Wanted(Open::Object)) return Skip();
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool StartArray() {
    if (skip_ == 0 && at_ != At::Top && !Fits(Want::Array)) return Mismatch("an array") && Skip();
    if (skip_ > 0 || !Wanted(Open::Array)) return Skip();
    return true;
  }
  bool EndArray(rapidjson::SizeType) { return Close(); }

  bool Key(const char* str, rapidjson::SizeType length, bool) {
    if (skip_ > 0) return true;
    std::string_view key(str, length);
    switch (at_) {
      case At::Root: list_ = ListNamed(key, &listKey_); break;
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
    if (!Fits(Want::String)) return Mismatch("a string");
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
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return Other("an integer beyond 64 bits");
    return Number(static_cast<std::int64_t>(u), false);
  }
  // Every other scalar is of a type no manifest member has.
  bool Null() { return Other("null"); }
  bool Bool(bool) { return Other("a boolean"); }
  bool Double(double) { return Other("a number with a fraction or exponent"); }
  bool Default() { return Other("another value"); }

 private:
  // The reader's position, moved only by containers the records want; all others are counted in
  // skip_ instead. For {"allLuaAsset":[{"depends":["a"]}]} it goes Top, Root, List, Info, Depends,
  // and back the same way as the containers close.
  enum class At { Top, Root, List, Info, Resources, Resource, Depends };
  enum class Open { Object, Array };
  enum class Field { None, BundleName, Resources, Hash, Depends, FileSize, Level, ResourceName, ResourcePath };

  std::vector<AssetInfo>* ListNamed(std::string_view key, const char** name) {
    for (const ListField& field : kListFields) {
      if (key == field.key) {
        *name = field.key;
        return &(total_.*field.list);
      }
    }
    return nullptr;
  }

  // What the place being read holds: a value of any type, or one of these.
  enum class Want { Any, Object, Array, String, Integer, Int32 };
  Want Expected() const {
    switch (at_) {
      case At::Root: return list_ ? Want::Array : Want::Any;
      case At::List: return Want::Object;
      case At::Info:
        switch (field_) {
          case Field::BundleName:
          case Field::Hash: return Want::String;
          case Field::Resources:
          case Field::Depends: return Want::Array;
          case Field::FileSize: return Want::Integer;
          case Field::Level: return Want::Int32;
          default: return Want::Any;
        }
      case At::Resources: return Want::Object;
      case At::Resource: return field_ == Field::None ? Want::Any : Want::String;
      case At::Depends: return Want::String;
      default: return Want::Any;
    }
  }
  bool Fits(Want got) const {
    if (!typed_) return true;
    const Want want = Expected();
    return want == Want::Any || want == got || (want == Want::Int32 && got == Want::Integer);
  }
  static const char* WantText(Want want) {
    switch (want) {
      case Want::Object: return "an object";
      case Want::Array: return "an array";
      case Want::String: return "a string";
      case Want::Integer: return "an integer";
      case Want::Int32: return "a 32-bit integer";
      default: return "a value";
    }
  }
  static const char* FieldText(Field field) {
    switch (field) {
      case Field::BundleName: return "bundleName";
      case Field::Resources: return "resources";
      case Field::Hash: return "hash";
      case Field::Depends: return "depends";
      case Field::FileSize: return "fileSize";
      case Field::Level: return "level";
      case Field::ResourceName: return "ResourceName";
      case Field::ResourcePath: return "ResourcePath";
      default: return "?";
    }
  }
  // Where the reader is, as "allLuaAsset[2].fileSize".
  std::string Place() const {
    std::string place = listKey_ ? listKey_ : "?";
    if (at_ == At::Root) return place;
    if (at_ == At::List) return place + "[" + std::to_string(list_->size()) + "]";
    place += "[" + std::to_string(list_->size() - 1) + "]";
    if (at_ == At::Info) return place + "." + FieldText(field_);
    if (at_ == At::Depends) return place + ".depends[" + std::to_string(info_->depends.size()) + "]";
    if (at_ == At::Resources) return place + ".resources[" + std::to_string(info_->resources.size()) + "]";
    return place + ".resources[" + std::to_string(info_->resources.size() - 1) + "]." + FieldText(field_);
  }
  // Notes the first value of the wrong type and reads on, skipping it: a
  // text that is not JSON, or nested too deep, is still reported as such.
  bool Mismatch(const char* got) {
    if (typeError_.empty()) typeError_ = Place() + " is " + got + ", not " + WantText(Expected());
    return true;
  }
  // A scalar that no typed place holds.
  bool Other(const char* got) {
    if (skip_ == 0 && at_ != At::Top && !Fits(Want::Any)) return Mismatch(got);
    return Scalar();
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
        // Remembered for FromJson, which uses it to tell a damaged object from text that never was
        // one.
        sawRoot_ = true;
        at_ = At::Root;
        return true;
      case At::Root:
        // The array must follow one of the four list keys; an object under such a key is skipped.
        if (open != Open::Array || list_ == nullptr) return false;
        at_ = At::List;
        return true;
      case At::List:
        if (open != Open::Object) return false;
        // The entry is added before its members are known, so an empty object yields an entry with
        // default values. info_ stays valid while the entry is being filled, since its list grows
        // again only at the next entry.
        info_ = &list_->emplace_back();
        at_ = At::Info;
        return true;
      case At::Info:
        if (open != Open::Array) return false;
        // The array is entered without clearing what is there, so a repeated "depends" or
        // "resources" member adds to the earlier one, whereas a repeated text or number replaces
        // it.
        if (field_ == Field::Resources) at_ = At::Resources;
        else if (field_ == Field::Depends) at_ = At::Depends;
        else return false;
        return true;
      case At::Resources:
        if (open != Open::Object) return false;
        info_->resources.emplace_back();
        at_ = At::Resource;
        // Drops the Resources left by the outer key, because within a resource String takes every
        // field other than None and ResourceName as ResourcePath.
        field_ = Field::None;
        return true;
      default:
        return false;
    }
  }

  bool Skip() {
    // An array at the top level ends the parse at once instead of being skipped.
    if (at_ == At::Top) return NotAnObject();
    // Counts open containers, so the matching end is found without a stack: for an unknown member
    // with the value [[1],{}] it runs 1, 2, 1, 2, 1, 0, and at 0 normal reading resumes where it
    // left off.
    ++skip_;
    return true;
  }

  bool Close() {
    // An end event within a skipped value belongs to a container that Skip counted, so at_ must
    // not move for it.
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    switch (at_) {
      case At::Root: at_ = At::Top; break;
      // Forgetting the list means that only a new list key can open an array again.
      case At::List: at_ = At::Root; list_ = nullptr; break;
      case At::Info: at_ = At::List; break;
      case At::Resources:
      case At::Depends: at_ = At::Info; field_ = Field::None; break;
      case At::Resource: at_ = At::Resources; break;
      default: break;
    }
    return true;
  }

  // False stops the parser, so a scalar fails the parse only as the top-level value; anywhere else
  // it is passed over and no field changes.
  bool Scalar() { return skip_ > 0 || at_ != At::Top || NotAnObject(); }

  bool Number(std::int64_t value, bool fitsInt32) {
    if (skip_ > 0) return true;
    if (at_ == At::Top) return NotAnObject();
    if (!Fits(Want::Integer)) return Mismatch("an integer");
    if (typed_ && !fitsInt32 && Expected() == Want::Int32) return Mismatch("an integer beyond 32 bits");
    if (at_ == At::Info && field_ == Field::FileSize) info_->fileSize = value;
    else if (at_ == At::Info && field_ == Field::Level && fitsInt32) info_->level = static_cast<std::int32_t>(value);
    return true;
  }

  // The false makes the parser stop with an error of its own; FromJson replaces that error's text
  // because no root object was seen.
  bool NotAnObject() { return false; }

  AssetTotalInfo& total_;
  const bool typed_;
  std::string typeError_;
  const char* listKey_ = nullptr;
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
  // ParseJson has filled in the reason when it fails, so only the wrong top-level type needs one
  // here.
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
  // Only these four members are taken over; updateNotice, isReleaseOk and assetFileSize keep the
  // values this object had.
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
  if (gameKey) Put(w, "gameKey", *gameKey);
  if (releaseVersion) Put(w, "releaseVersion", *releaseVersion);
  if (!contentTotalHash.empty()) Put(w, "contentTotalHash", contentTotalHash);
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

namespace {

std::optional<AppInfo> ReadAppInfo(std::string_view json, std::string* error, bool typed) {
  rapidjson::Document doc;
  if (!ParseObject(json, doc, error)) return std::nullopt;
  AppInfo info;
  for (const auto& m : doc.GetObject()) {
    bool fits = true;
    const char* type = "a string";
    if (Is(m.name, "appVersion")) fits = Get(m.value, info.appVersion);
    else if (Is(m.name, "assetTotalHash")) fits = Get(m.value, info.assetTotalHash);
    else if (Is(m.name, "curLevel")) fits = Get(m.value, info.curLevel), type = "a 32-bit integer";
    else if (Is(m.name, "curLanguage")) {
      std::int32_t language = static_cast<std::int32_t>(info.curLanguage);
      fits = Get(m.value, language), type = "a 32-bit integer";
      info.curLanguage = static_cast<LanguageType>(language);
    } else if (Is(m.name, "updateNotice")) fits = Get(m.value, info.updateNotice);
    else if (Is(m.name, "isReleaseOk")) fits = Get(m.value, info.isReleaseOk), type = "a boolean";
    else if (Is(m.name, "assetFileSize")) fits = Get(m.value, info.assetFileSize), type = "an integer";
    else if (Is(m.name, "gameKey")) fits = Get(m.value, info.gameKey);
    else if (Is(m.name, "releaseVersion")) fits = Get(m.value, info.releaseVersion), type = "an integer";
    else if (Is(m.name, "contentTotalHash")) fits = Get(m.value, info.contentTotalHash);
    if (!fits && typed) {
      if (error)
        *error = std::string(m.name.GetString(), m.name.GetStringLength()) + " is " + KindOf(m.value) + ", not " +
                 type;
      return std::nullopt;
    }
  }
  return info;
}

}  // namespace

std::optional<AppInfo> AppInfo::FromJson(std::string_view json, std::string* error) {
  return ReadAppInfo(json, error, false);
}

std::optional<AppInfo> AppInfo::FromServerJson(std::string_view json, std::string* error) {
  return ReadAppInfo(json, error, true);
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
  // The pointer leads into this object itself, not to a copy; ListNumber relies on that when it
  // compares addresses. It stays good as long as the object lives and is not moved elsewhere.
  return field ? &(this->*field->list) : nullptr;
}

const std::vector<AssetInfo>* AssetTotalInfo::ListFor(std::string_view name) const {
  const ListField* field = ListFieldFor(name);
  return field ? &(this->*field->list) : nullptr;
}

std::string AssetTotalInfo::SingleEntryJson(const AssetInfo& entry) {
  const ListField* field = ListFieldFor(entry.bundleName);
  // The empty text is the sign for a name of no list and cannot be mistaken for a record;
  // ManifestJournal::Append turns it into an exception.
  if (!field) return std::string();
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  // The key is a plain pointer here, so the Key helper, which needs a literal's array type, does
  // not apply and the writer measures the length itself.
  w.Key(field->key);
  w.StartArray();
  Write(w, entry);
  w.EndArray();
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::optional<AssetTotalInfo> AssetTotalInfo::FromJson(std::string_view json, std::string* error) {
  return ReadManifest(json, error, false);
}

std::optional<AssetTotalInfo> AssetTotalInfo::FromServerJson(std::string_view json, std::string* error) {
  return ReadManifest(json, error, true);
}

std::optional<AssetTotalInfo> AssetTotalInfo::ReadManifest(std::string_view json, std::string* error, bool typed) {
  AssetTotalInfo total;
  ManifestReader handler(total, typed);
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
  if (!handler.TypeError().empty()) {
    if (error) *error = handler.TypeError();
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
  // The one member that can be left out: absent and empty are treated alike, and neither is
  // written.
  if (releaseKey && !releaseKey->empty()) Put(w, "releaseKey", releaseKey);
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::optional<ServerConfig> ServerConfig::FromJson(std::string_view json, std::string* error) {
  rapidjson::Document doc;
  if (!ParseObject(json, doc, error)) return std::nullopt;
  ServerConfig config;
  // As in AppInfo::FromJson, unknown names are passed over and a value of the wrong type leaves
  // the member at its default.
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
