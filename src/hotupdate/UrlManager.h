// UrlManager: the URL registry. It combines the build's fixed server
// configuration ("gameconfig.json" in the application content) with the
// server data the configuration service answers at start-up, and hands out
// the URLs and identities the launcher, the update check and the scripts
// need. A manager of the registry (InstanceManager::Url, "UrlManager").
//
// The configuration exchange: RequestServerData POSTs, unencrypted,
//   {"combine_channel_identify":<channelIdentify>,"game_identify":<gameIdentify>,
//    "time":"<UTC seconds since 1970>"}
// to sdkUrl + "/game/config" (5 s, three attempts) and expects
//   {"code":1 (or "1"), "data":{...}}.
// Each member of "data" is stored as the JSON text of its value (a string
// keeps its quotes, a number is its digits); a key already stored keeps
// its first value. Known members: "hot_version" (the update version of a
// release build), "force_update_url", "updateinfo" (1 shows the update
// view). Answers nesting deeper than kMaxJsonDepth (core/Json.h) levels are refused.
//
// The hot-update origin (scheme and host, no trailing slash) is the build
// setting TARN_HOTUPDATE_ORIGIN; SetHotUpdateOrigin overrides it for this
// engine's run (a local server, a test). "http://" is accepted only for
// loopback hosts. SetConfigurationService does the same for the
// configuration service (sdkUrl), under the same rule.
//
// Main thread only; the exchange completes on the main thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <rapidjson/document.h>

#include "core/BaseManager.h"
#include "resources/ServerConfig.h"

namespace TarnCore {

// How a configuration exchange ended. text: the request's error text
// (RequestFailed), the code as sent (CodeNotOne), what was wrong with the
// answer, naming the URL (BadAnswer); empty otherwise.
struct ServerDataResult {
  enum class Kind { Success, RequestFailed, EmptyBody, CodeNotOne, BadAnswer };
  Kind kind = Kind::Success;
  std::string text;
  bool Ok() const { return kind == Kind::Success; }
};

class UrlManager : public BaseManager {
 public:
  using ServerDataCall = std::function<void(const ServerDataResult& result)>;

  // Reads the build configuration; without one (or with one that does not
  // parse) the defaults stay: release true, every text absent.
  void OnInitUrl();

  // Starts the configuration exchange; done runs once, on the main thread.
  // A failure stores nothing.
  void RequestServerData(ServerDataCall done);

  // Stores the members of jsonData's "data" object (nothing when it has
  // none). ParseServerText parses a JSON text first; false with the reason
  // when it is not a JSON object within the depth limit.
  void ParseServerJson(const rapidjson::Value& jsonData);
  bool ParseServerText(std::string_view json, std::string* error);
  void AddServerData(const std::string& key, const std::string& value);
  // The stored JSON text, or "" for a key never stored.
  std::string GetServerData(const std::string& key) const;

  std::string GetGameIdentify() const;
  std::string GetChannelIdentify() const;
  std::string GetGameUrl() const;
  std::string GetAccountUrl() const;  // gameUrl: there is no separate one
  std::string GetSDKUrl() const;
  std::string GetGameKey() const;
  std::string GetSource() const;
  // origin + "/hot_update/" + gameKey + "_" + version + "/"; the version is
  // "hot_version" without its quotes in a release build, test_Version
  // otherwise. bSecondUrl changes nothing: there is no backup endpoint.
  std::string GetUpdateUrl(bool bSecondUrl) const;
  // The version part of GetUpdateUrl's folder name.
  std::string GetUpdateVersion() const;
  std::string GetForceUpdateUrl() const;
  // "updateinfo" is the JSON number 1 (not the string "1").
  bool GetIsShowUpdateView() const;

  const ServerConfig& serverConfig() const { return m_serverConfig; }

  static std::string HotUpdateOrigin();
  // False, with the reason, when origin is not "https://host[:port]" or
  // "http://<loopback host>[:port]"; the origin in use stays.
  static bool SetHotUpdateOrigin(const std::string& origin, std::string* error = nullptr);
  static bool IsAcceptedOrigin(std::string_view origin, std::string* why);
  // GetSDKUrl answers origin instead of the build's sdkUrl from now on.
  static bool SetConfigurationService(const std::string& origin, std::string* error = nullptr);

 private:
  ServerConfig m_serverConfig;
  std::map<std::string, std::string> m_serverUrlDic;
};

}  // namespace TarnCore
