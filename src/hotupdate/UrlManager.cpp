// UrlManager: the build configuration, the server data and the
// configuration exchange.
#include "hotupdate/UrlManager.h"

#include <chrono>
#include <memory>

#include <fmt/format.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/EngineLocal.h"
#include "core/InstanceManager.h"
#include "core/Json.h"
#include "core/LogUtil.h"
#include "net/HTTPRequest.h"
#include "net/HttpData.h"
#include "net/ParseUtil.h"
#include "resources/FileUtils.h"
#include "resources/PathConst.h"
#include "resources/PathUtil.h"

#ifndef TARN_HOTUPDATE_ORIGIN
// Used when the build defines no origin of its own. GetUpdateUrl appends "/hot_update/" directly,
// so the value must end at the host or port, without a trailing slash.
#define TARN_HOTUPDATE_ORIGIN "https://update.example.invalid"
#endif

TarnCore::UrlManager* InstanceManager::Url() { return Property<TarnCore::UrlManager>(UrlName); }

namespace TarnCore {

namespace {

// One per engine, so an override made in one engine's run does not reach another. Both fields
// change only through SetAcceptedOrigin, after the new value has passed IsAcceptedOrigin.
struct OriginState {
  std::string origin = TARN_HOTUPDATE_ORIGIN;
  std::string configurationService;  // empty: the build's sdkUrl
};
EngineLocal<OriginState> g_origin;

// An absent configuration text and an empty one look the same to callers: both come out as "".
std::string Text(const std::optional<std::string>& value) { return value ? *value : std::string(); }

// Server data is stored as JSON text, so a string still has its quotes: "1.4.2" is kept as seven
// characters and comes out as five. Every quote in the text goes, not just the outer pair.
std::string WithoutQuotes(std::string text) {
  std::erase(text, '"');
  return text;
}

// Parses json into doc under the bounded-JSON rule; false with the reason
// when it is not such JSON or its top is not an object.
bool ParseBoundedObject(std::string_view json, rapidjson::Document& doc, std::string* error) {
  std::string why;
  if (!ParseJson(json, doc, &why)) {
    if (error) *error = "it is not JSON (" + why + ")";
    return false;
  }
  if (!doc.IsObject()) {
    if (error) *error = "its top-level value is not a JSON object";
    return false;
  }
  return true;
}

std::string JsonText(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

bool IsLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 as a dotted quad.
  int parts = 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = host.find('.', start);
    std::string_view part = host.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos) return false;
    if (std::stoi(std::string(part)) > 255) return false;
    if (parts == 0 && part != "127") return false;
    ++parts;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts == 4;
}

}  // namespace

// ---- Build configuration ------------------------------------------------------

void UrlManager::OnInitUrl() {
  const std::string path = PathUtil::Combine(PathUtil::AppContentPath(), PathConst::GAME_CONFIG_FILE_NAME);
  auto data = FileUtils::Instance().GetDataFromFile(path);
  // A missing file is no error and leaves no log line; only a file that is there but does not
  // parse is logged. The member is replaced as a whole after a successful parse, so a bad file
  // cannot leave it half filled.
  if (!data) return;
  std::string text(data->begin(), data->end());
  std::string error;
  auto config = ServerConfig::FromJson(text, &error);
  if (!config) {
    LogUtil::LogError(fmt::format("{} is not a server configuration ({}); the defaults stay", path, error));
    return;
  }
  m_serverConfig = std::move(*config);
  LogUtil::Log("jsonStr  " + text);
}

// ---- Configuration exchange -----------------------------------------------------

void UrlManager::RequestServerData(ServerDataCall done) {
  const std::string url = GetSDKUrl() + "/game/config";
  auto data = std::make_shared<HttpData>(url);
  data->isEncrypt = false;
  data->timeout = 5000;
  data->method("POST");
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  data->AddPostData("combine_channel_identify", GetChannelIdentify());
  data->AddPostData("game_identify", GetGameIdentify());
  // Rounds milliseconds to the nearest second: 1499 gives 1, 1500 gives 2.
  data->AddPostData("time", std::to_string((now + 500) / 1000));

  // The request may outlive this manager, so the callback tests the reference before storing
  // anything. With the manager gone, a good answer stores nothing, yet done still runs and is told
  // of success.
  engine::Ref<UrlManager> self(this);
  auto request = std::make_shared<HTTPRequest>(data, [self, url, done = std::move(done)](const HTTPResponse& response) {
    ServerDataResult result;
    auto fail = [&](ServerDataResult::Kind kind, std::string text) {
      result.kind = kind;
      result.text = std::move(text);
    };
    rapidjson::Document doc;
    std::string why;
    // The checks go from the outside in: transport, empty body, JSON object, presence of "code".
    // Each relies on the ones before it, and the first that fails decides the kind. The document
    // is declared outside the chain because the last branch still reads it.
    if (response.Failed()) {
      fail(ServerDataResult::Kind::RequestFailed, *response.Error());
    } else if (response.GetResponseText().empty()) {
      fail(ServerDataResult::Kind::EmptyBody, "");
    } else if (!ParseBoundedObject(response.GetResponseText(), doc, &why)) {
      fail(ServerDataResult::Kind::BadAnswer, fmt::format("the answer of {} is refused: {}", url, why));
    } else if (!doc.HasMember("code")) {
      fail(ServerDataResult::Kind::BadAnswer, fmt::format("the answer of {} has no \"code\"", url));
    } else {
      std::int32_t code = 0;
      // A conversion that throws leaves code at 0. The result.Ok() tests below keep that 0 from
      // replacing the BadAnswer just recorded with CodeNotOne.
      try {
        code = ParseUtil::GetJsonValue<std::int32_t>(doc, "code");
      } catch (const std::exception& error) {
        fail(ServerDataResult::Kind::BadAnswer, fmt::format("the answer of {} has a \"code\" that is not an integer ({})", url, error.what()));
      }
      if (result.Ok() && code != 1) {
        fail(ServerDataResult::Kind::CodeNotOne, Text(ParseUtil::GetJsonValue<std::optional<std::string>>(doc, "code")));
      } else if (result.Ok() && !(doc.HasMember("data") && doc["data"].IsObject())) {
        fail(ServerDataResult::Kind::BadAnswer, fmt::format("the answer of {} has code 1 but no \"data\" object", url));
      } else if (result.Ok() && self) {
        self->ParseServerJson(doc);
      }
    }
    if (!result.Ok()) LogUtil::LogWarning(fmt::format("server configuration failed: {}", result.text));
    // Called after the data is stored, so the caller can ask for the update version or the
    // forced-update address at once. An empty done is allowed.
    if (done) done(result);
  });
  request->Start();
}

// ---- Server data -------------------------------------------------------------------

void UrlManager::ParseServerJson(const rapidjson::Value& jsonData) {
  if (!jsonData.IsObject()) return;
  auto data = jsonData.FindMember("data");
  // The shape is checked again here because scripts or tests may come in through ParseServerText,
  // which only makes sure that the top level is an object.
  if (data == jsonData.MemberEnd() || !data->value.IsObject()) return;
  for (const auto& member : data->value.GetObject())
    AddServerData(std::string(member.name.GetString(), member.name.GetStringLength()), JsonText(member.value));
}

bool UrlManager::ParseServerText(std::string_view json, std::string* error) {
  rapidjson::Document doc;
  std::string why;
  if (!ParseBoundedObject(json, doc, &why)) {
    if (error) *error = why;
    return false;
  }
  ParseServerJson(doc);
  return true;
}

// emplace leaves an existing key alone. If "hot_version" is stored as "1.4" and a second exchange
// answers "1.5", this manager goes on giving "1.4".
void UrlManager::AddServerData(const std::string& key, const std::string& value) { m_serverUrlDic.emplace(key, value); }

std::string UrlManager::GetServerData(const std::string& key) const {
  auto it = m_serverUrlDic.find(key);
  return it == m_serverUrlDic.end() ? std::string() : it->second;
}

// ---- Identities and URLs -----------------------------------------------------------

std::string UrlManager::GetGameIdentify() const { return Text(m_serverConfig.gameIdentify); }
std::string UrlManager::GetChannelIdentify() const { return Text(m_serverConfig.channelIdentify); }
std::string UrlManager::GetGameUrl() const { return Text(m_serverConfig.gameUrl); }
std::string UrlManager::GetAccountUrl() const { return GetGameUrl(); }
// An override from SetConfigurationService wins over the build's sdkUrl. Empty means there is
// none, and since an empty origin is refused, a set override can be replaced but not taken back
// through that setter.
std::string UrlManager::GetSDKUrl() const {
  if (!g_origin->configurationService.empty()) return g_origin->configurationService;
  return Text(m_serverConfig.sdkUrl);
}
std::string UrlManager::GetGameKey() const { return Text(m_serverConfig.gameKey); }
std::string UrlManager::GetSource() const { return Text(m_serverConfig.source); }

// A release build depends on the exchange: until "hot_version" is stored the version is "". Other
// builds read theirs from the build configuration and need no server data.
std::string UrlManager::GetUpdateVersion() const {
  if (!m_serverConfig.release) return Text(m_serverConfig.test_Version);
  return WithoutQuotes(GetServerData("hot_version"));
}

// With game key "demo" and version "1.4" the path is /hot_update/demo_1.4/. The trailing slash
// lets callers append a file name directly.
std::string UrlManager::GetUpdateUrl(bool) const {
  return HotUpdateOrigin() + "/hot_update/" + GetGameKey() + "_" + GetUpdateVersion() + "/";
}

std::string UrlManager::GetForceUpdateUrl() const { return WithoutQuotes(GetServerData("force_update_url")); }

// Compares JSON text, so the number must be written exactly as 1: a value of 1.0 is stored as
// "1.0" and does not match.
bool UrlManager::GetIsShowUpdateView() const { return GetServerData("updateinfo") == "1"; }

// ---- Hot-update origin -------------------------------------------------------------

std::string UrlManager::HotUpdateOrigin() { return g_origin->origin; }

namespace {
// Sets slot to origin when it is accepted; what names it in the refusal.
bool SetAcceptedOrigin(const std::string& origin, const char* what, std::string& slot, std::string* error) {
  // The slot is written only after the check, so a refused origin leaves the one in use untouched.
  std::string why;
  if (!UrlManager::IsAcceptedOrigin(origin, &why)) {
    if (error) *error = std::string(what) + " \"" + origin + "\" is refused: " + why;
    return false;
  }
  slot = origin;
  return true;
}
}  // namespace

bool UrlManager::SetHotUpdateOrigin(const std::string& origin, std::string* error) {
  return SetAcceptedOrigin(origin, "hot-update origin", g_origin->origin, error);
}

bool UrlManager::SetConfigurationService(const std::string& origin, std::string* error) {
  return SetAcceptedOrigin(origin, "configuration service", g_origin->configurationService, error);
}

bool UrlManager::IsAcceptedOrigin(std::string_view origin, std::string* why) {
  // Always returns false, so each check below can refuse and leave in one statement. The reason is
  // dropped when the caller passes no string for it.
  auto refuse = [why](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  bool https = origin.starts_with("https://");
  if (!https && !origin.starts_with("http://")) return refuse("it must start with https:// (or http:// for loopback)");
  std::string_view authority = origin.substr(https ? 8 : 7);
  if (authority.empty()) return refuse("it has no host");
  // The loop reads unsigned char because a signed one would turn bytes from 0x80 up negative, and
  // they would then count as control characters. An "@" is refused because the text before it
  // would be user information and the real host would come after it.
  for (unsigned char c : authority)
    if (c <= 0x20 || c == 0x7f || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\')
      return refuse("it must be a scheme and a host (and port) only, with no path or trailing slash");
  std::string_view host = authority;
  std::size_t colon = authority.rfind(':');
  // A colon separates a port only when no "]" follows it. In "[::1]" the last colon lies inside
  // the brackets, so the whole text is the host; in "[::1]:8080" the last colon comes after them
  // and gives port 8080.
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    std::string_view port = authority.substr(colon + 1);
    // The limit of five digits comes before std::stoi, so the largest value converted is 99999,
    // which fits an int.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoi(std::string(port)) == 0 || std::stoi(std::string(port)) > 65535)
      return refuse("its port is not a number from 1 to 65535");
    host = authority.substr(0, colon);
  }
  if (host.empty()) return refuse("it has no host");
  if (!https && !IsLoopbackHost(host)) return refuse("http:// is accepted only for loopback hosts");
  return true;
}

}  // namespace TarnCore
