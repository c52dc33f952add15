// AppInfo: the local version record, "appinfo.json". The package carries the
// build's own copy, the hot-update server one per version, and the update
// directory the writable one the client keeps current.
//
// JSON form of this and the other records (AssetTotalInfo, ServerConfig):
// one object, written compact with the members in field order; read with the
// members in any order, a missing member leaving its default, other members
// (and, in a stored record, members of the wrong JSON type) ignored. Text
// that is not a JSON object does not parse: FromJson gives nothing and says
// why in *error. A server's record is read with FromServerJson, which also
// refuses a member of the wrong type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "resources/LanguageType.h"

namespace TarnCore {

struct AppInfo {
  std::string appVersion = "1.6";  // compared for equality, never ordered
  std::string assetTotalHash;
  std::int32_t curLevel = 0;  // remote files of a higher level are deferred
  LanguageType curLanguage = LanguageType::Zh_cn;
  std::string updateNotice;
  bool isReleaseOk = false;  // the packaged release files were copied out
  std::int64_t assetFileSize = 2097152;
  // Which release a signed record belongs to: the game key and the version
  // it was packed as. Written only when present, so a record without them
  // keeps its old form. A signed client takes a server record only when
  // they name the folder it came from, and never a version lower than the
  // one it recorded as installed (the local record's releaseVersion).
  std::optional<std::string> gameKey;
  std::optional<std::int64_t> releaseVersion;
  // The total of the release whose files are installed, also when some of
  // its entries wait for a higher level (assetTotalHash is then left at the
  // last complete release, which is what a reader of the older form
  // compares). Written only when set; empty in records of that form.
  std::string contentTotalHash;

  // appVersion, assetTotalHash, curLevel and curLanguage; nothing else.
  void CopyFrom(const AppInfo& copyInfo);

  std::string ToJson() const;
  static std::optional<AppInfo> FromJson(std::string_view json, std::string* error = nullptr);
  // A server's record: as FromJson, except that a known member of the wrong
  // JSON type does not parse ("curLevel is a string, not a 32-bit integer").
  static std::optional<AppInfo> FromServerJson(std::string_view json, std::string* error = nullptr);
};

}  // namespace TarnCore
