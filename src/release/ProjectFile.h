// ProjectFile: a game project's "tarn.json", the one file that says what the
// packer builds from the project's content. Every member:
//
//   gameKey          string  required  first part of the release folder
//                                      "<gameKey>_<version>"; letters, digits,
//                                      ".", "-", "_"
//   gameIdentify     string  required  sent to the configuration service
//   channelIdentify  string  required  sent to the configuration service
//   appVersion       string  required  the application build; a client of
//                                      another appVersion is told to replace
//                                      the application
//   version          string            the hot-update version (the release
//                                      folder's second part); `--version`
//                                      overrides it; same characters as gameKey
//   sdkUrl, gameUrl, source, release, test_Version
//                                      written to gameconfig.json as they are
//                                      (release defaults to true)
//   language         "zh_cn" | "en"    the language a fresh install starts in
//                                      (default "zh_cn")
//   installLevel     integer >= 0      the resource level of a fresh install:
//                                      files of a higher level are left out of
//                                      the package and fetched later (default 0)
//   updateNotice     string            the release's notice text
//   levels           [{"pattern", "level"}]   a file's level: the first
//                                      pattern that matches (default 0)
//   bundles          [{"pattern", "bundle"}]  the bundle of a file under res/:
//                                      the first pattern that matches; otherwise
//                                      its folder's bundle
//   expansion        [pattern]         packaged files that go into the
//                                      expansion file instead of the package
//   releaseKey       string            the publisher's Ed25519 public key
//                                      (resources/ReleaseSignature.h), written
//                                      to gameconfig.json: clients then take
//                                      only releases signed with its private
//                                      key (`tarn pack --sign`)
//
// Patterns are those of release/PathPattern.h. A member that is missing when
// required, of the wrong type or unknown (a misspelling) is an error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "release/PackError.h"
#include "resources/LanguageType.h"
#include "resources/ServerConfig.h"

namespace TarnRelease {

struct LevelRule {
  std::string pattern;
  std::int32_t level = 0;
};

struct BundleRule {
  std::string pattern;
  std::string bundle;  // a bundleName: "res/....abx"
};

struct ProjectFile {
  TarnCore::ServerConfig server;  // what gameconfig.json holds
  std::string appVersion;
  std::string version;  // empty when the file gives none
  TarnCore::LanguageType language = TarnCore::LanguageType::Zh_cn;
  std::int32_t installLevel = 0;
  std::string updateNotice;
  std::vector<LevelRule> levels;
  std::vector<BundleRule> bundles;
  std::vector<std::string> expansion;

  const std::string& gameKey() const { return *server.gameKey; }
  // The level of a project path by the level rules.
  std::int32_t LevelOf(std::string_view path) const;
  // The bundle a rule assigns to a path under res/, or nothing.
  std::optional<std::string> BundleRuleFor(std::string_view path) const;
  bool InExpansion(std::string_view path) const;
};

// Reads and checks the text of a project file; errors name fileName.
std::optional<ProjectFile> ParseProjectFile(std::string_view text, const std::string& fileName,
                                            std::vector<PackError>& errors);

// True when text can be a part of a folder name on every host: letters,
// digits, ".", "-", "_", and not "." or "..".
bool IsPlainNamePart(std::string_view text);

}  // namespace TarnRelease
