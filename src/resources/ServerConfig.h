// ServerConfig: the build's fixed server configuration, "gameconfig.json" in
// the application content. Texts the file does not give are absent (written
// as ""), except releaseKey, which is written only when given, so a build
// without one has the file it always had. JSON form as for AppInfo.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace TarnCore {

struct ServerConfig {
  std::optional<std::string> sdkUrl;  // configuration service base URL
  std::optional<std::string> gameUrl;
  std::optional<std::string> source;
  std::optional<std::string> gameKey;  // first part of the hot-update directory name
  std::optional<std::string> gameIdentify;
  std::optional<std::string> channelIdentify;
  bool release = true;  // true: the update version comes from the configuration service
  std::optional<std::string> test_Version;  // the update version when release is false
  // The publisher's Ed25519 public key (resources/ReleaseSignature.h): a
  // build that carries one takes the server's version record and manifest
  // only with a valid signature of each.
  std::optional<std::string> releaseKey;

  std::string ToJson() const;
  static std::optional<ServerConfig> FromJson(std::string_view json, std::string* error = nullptr);
};

}  // namespace TarnCore
