// The Lua-visible API of the networking subsystem: HTTP requests with their
// data and responses, the parse helpers, and the game-server connection,
// which scripts reach through reflection.
#include "net/NetLua.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/CoreLua.h"
#include "core/LuaFunction.h"
#include "core/LuaValues.h"
#include "engine/Camera.h"
#include "engine/Component.h"
#include "luabind/Binding.h"
#include "luabind/Callback.h"
#include "luabind/EngineTypes.h"
#include "net/HTTPRequest.h"
#include "net/HTTPResponse.h"
#include "net/HttpData.h"
#include "net/MinaClient.h"
#include "net/ParseUtil.h"
#include "uitk/Objects.h"

namespace TarnCore {

namespace {
using luabind::ClassBuilder;

// A separator is one character; a longer or empty text would be cut or
// read past silently.
char Sep(const std::string& sep) {
  // The size counts bytes, not letters: "," passes, while "" and a non-ASCII character such as
  // "é", two bytes in UTF-8, are both refused.
  if (sep.size() != 1) throw luabind::BindError("expected a one-character separator, got \"" + sep + "\"");
  return sep[0];
}

// Cameras reach scripts as engine components; any other component is refused
// here with a message saying what was wanted.
const engine::Camera* AsCamera(engine::Component* component) {
  // Tested before the cast, because dynamic_cast turns a null pointer into null again and a
  // missing camera would then be reported as a component of the wrong type.
  if (!component) throw luabind::BindError("a camera is required, got nil");
  auto* camera = dynamic_cast<engine::Camera*>(component);
  if (!camera) throw luabind::BindError("expected a camera component");
  return camera;
}

// Sep runs while the arguments are being prepared, so a bad separator raises BindError before any
// number is parsed; bad numbers raise ParseUtilError from ParseUtil itself. Surplus pieces are
// ignored: StringToVector2 on "1,2,3" with "," gives (1, 2), while StringToColor on the same text
// throws because it needs four. The AES lambdas build a string_view explicitly to select the text
// overload rather than the one taking Bytes.
void RegisterParseUtil() {
  ClassBuilder<ParseUtil>("TarnCore", "ParseUtil")
      .Static("StringToColor",
              [](std::string str, std::string sep) { return ParseUtil::StringToColor(str, Sep(sep)); })
      .Static("StringToVector3",
              [](std::string str, std::string sep) { return ParseUtil::StringToVector3(str, Sep(sep)); })
      .Static("StringToVector2",
              [](std::string str, std::string sep) { return ParseUtil::StringToVector2(str, Sep(sep)); })
      .Static("FormatFloat", &ParseUtil::FormatFloat)
      .Static("World2ViewPoint",
              [](engine::Component* camera, engine::Vector3 worldPoint) {
                // AsCamera has already thrown for a null camera, so the equivalent check inside
                // World2ViewPoint only matters to C++ callers.
                return ParseUtil::World2ViewPoint(AsCamera(camera), worldPoint);
              })
      // Payloads are Lua strings: bytes in, bytes out.
      .Static("AESEncrypt", [](std::string content) { return ParseUtil::AESEncrypt(std::string_view(content)); })
      .Static("AESDecipher", [](std::string datas) { return ParseUtil::AESDecipher(std::string_view(datas)); })
      .Static("World2UiObjPoint",
              [](engine::Component* camera, engine::Vector3 worldPoint, uitk::UiObject* target) {
                // Unlike the camera, target may be null and is passed on unchecked: the point is
                // then converted to the local coordinates of the toolkit's root. With a screen
                // height of 1080, a screen y of 200 becomes 880 before that conversion.
                return ParseUtil::World2UiObjPoint(AsCamera(camera), worldPoint, target);
              })
      .Constructor<>();
}

// Has no guard of its own against a second run; RegisterNetLua provides it. Accessors such as
// Error, Url and method use one name for reading and writing, so lambdas choose the overload by
// their argument list.
void RegisterClasses() {
  ClassBuilder<HTTPResponse>("TarnCore", "HTTPResponse")
      .Method("GetResponseText", &HTTPResponse::GetResponseText)
      .Constructor<>()
      .Property("data",
                [](HTTPResponse& r) -> std::optional<std::string> {
                  // Keeps a response without data distinct from one whose data is present but
                  // empty, which yields an empty string.
                  if (!r.data) return std::nullopt;
                  // Building from the iterator range keeps zero bytes: the bytes 65, 0, 66 give a
                  // string of length 3. The result is a copy, independent of later changes to the
                  // response.
                  return std::string(r.data->begin(), r.data->end());  // bytes as a Lua string
                })
      .WriteOnly<std::string>("Response", [](HTTPResponse& r, std::string text) { r.Response(std::move(text)); })
      .Property(
          "Error", [](HTTPResponse& r) { return r.Error(); },
          [](HTTPResponse& r, std::optional<std::string> v) { r.Error(std::move(v)); })
      .Property("Url", [](HTTPResponse& r) { return r.Url(); }, [](HTTPResponse& r, std::string v) { r.Url(v); });

  // body and IsPost have no setter here, and retryCount can be assigned but not read back.
  ClassBuilder<HttpData>("TarnCore", "HttpData")
      .Method("AddPostData", &HttpData::AddPostData)
      .Method("AddGetData", &HttpData::AddGetData)
      .Method("AddCandidateUrl", [](HttpData& d, std::string url) { d.AddCandidateUrl(std::move(url)); })
      .Method("CheckRetryUrl", &HttpData::CheckRetryUrl)
      .Method("GetCurUrl", [](HttpData& d) { return d.GetCurUrl(); })
      .Method("GetSB", [](HttpData& d) { return d.GetSB(); })
      .Constructor<std::string>()
      .Field("timeout", &HttpData::timeout)
      .Field("contentType", &HttpData::contentType)
      .Field("isEncrypt", &HttpData::isEncrypt)
      .WriteOnly<int32_t>("retryCount", [](HttpData& d, int32_t n) { d.retryCount(n); })
      .Property("body", [](HttpData& d) { return d.body(); })
      .Property("method", [](HttpData& d) { return d.method(); }, [](HttpData& d, std::string m) { d.method(m); })
      .Property("IsPost", [](HttpData& d) { return d.IsPost(); });

  // The status arrives as a double and the cast drops any fraction, so 404.0 becomes 404.
  // OnReadData receives a pointer into the lambda's own string, valid only until the call returns,
  // so bytes needed later must be copied.
  ClassBuilder<HTTPRequest>("TarnCore", "HTTPRequest")
      .Method("SetDownloadEvent", &HTTPRequest::SetDownloadEvent)
      .Method("Retry", &HTTPRequest::Retry)
      .Method("Start", &HTTPRequest::Start)
      .Method("OnWriteData", &HTTPRequest::OnWriteData)
      .Method("OnResponseEvent", [](HTTPRequest& r, double status) { return r.OnResponseEvent(static_cast<long>(status)); })
      .Method("OnReadData", [](HTTPRequest& r, std::string bytes) { r.OnReadData(bytes.data(), bytes.size()); })
      .Method("OnWriteTimeOut", &HTTPRequest::OnWriteTimeOut)
      .Method("OnWebException", &HTTPRequest::OnWebException)
      .Method("Clear", &HTTPRequest::Clear)
      .Method("OnDownloadEvent", &HTTPRequest::OnDownloadEvent)
      .Method("OnDoneEvent", &HTTPRequest::OnDoneEvent)
      .Static("CreateHttpRequest",
              [](std::shared_ptr<HttpData> data, std::shared_ptr<luabind::LuaRef> fn) {
                // Without a callback a null LuaFunction is passed, not a wrapper around a null
                // reference, so a plain null test tells the two cases apart.
                return HTTPRequest::CreateHttpRequest(std::move(data),
                                                      fn ? std::make_shared<LuaFunction>(std::move(fn)) : nullptr);
              })
      .Constructor<>()
      .Constant("ERR_EXCEPTION", HTTPRequest::ERR_EXCEPTION);
  // Called from here so that it falls under the same one-time guard as the other classes.
  RegisterParseUtil();

  // Not exposed by name: scripts reach the connection through Reflection.
  ClassBuilder<MinaClient>("TarnCore", "MinaClient")
      .Hidden()
      .Factory([] { return std::make_shared<MinaClient>(); })
      .Static("app", [] { return MinaClient::app(); })
      .Method("ConnectServer", &MinaClient::ConnectServer)
      .Method("SendClientCall",
              [](MinaClient& c, int32_t event, ArgList args) { c.SendClientCall(event, args.items); })
      .Method("SaveRequestToCache",
              [](MinaClient& c, int32_t event, ArgList args) { c.SaveRequestToCache(event, args.items); })
      .Method("SendRequestToCache", &MinaClient::SendRequestToCache)
      .Method("ClearRequestCache", &MinaClient::ClearRequestCache)
      .Method("OnEnterGameStatus", &MinaClient::OnEnterGameStatus)
      .Method("IsConnecting", &MinaClient::IsConnecting)
      .Method("Close", &MinaClient::Close);
}
}  // namespace

void RegisterNetLua() {
  // Stands outside the guard below, so it runs on every call and has to tolerate repetition.
  RegisterCoreLua();
  // The comma expression gives the void call a value to initialise the static with, and the
  // language runs that initialiser once. If RegisterClasses throws, the static stays uninitialised
  // and the next call starts the registration again from its first class.
  static const bool registered = (RegisterClasses(), true);
  (void)registered;
}

}  // namespace TarnCore
