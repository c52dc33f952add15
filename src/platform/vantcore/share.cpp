// The simulated system share sheet: every share request is recorded with its
// arguments under their parameter names. The share service reports nothing
// back, so the record is the only trace a request leaves.
#include "internal.h"
#include "vantcore_control.h"

namespace vantcore {
namespace {

struct ShareRequest {
  std::string function;
  // The names are stored as bare pointers, so they must outlive the record; the callers below pass
  // string literals. Argument text is different: Arg copies it into its own string, so the
  // caller's buffers are needed only during the call.
  std::vector<std::pair<const char*, Arg>> fields;
};

struct ShareState {
  bool prepared = false;
  // Holds the latest 1000 requests; the next one pushes out the oldest.
  History<ShareRequest, 1000> requests;
};

ShareState& State() {
  static ShareState state;
  return state;
}

// Journals the call and records the request; the names are the parameters'.
void Request(const char* function, std::vector<std::pair<const char*, Arg>> fields) {
  Guard guard(StateLock());
  std::vector<Arg> args;
  // Copied rather than moved, because the fields are still needed for the record below. The
  // journal gets the values without their names, in the order of the list.
  for (const auto& field : fields) args.push_back(field.second);
  Journal(function, std::move(args));
  // The fields can be moved now, since the journal has its own copies. Journal entry and record
  // are made under one lock, so both list concurrent requests in the same order.
  State().requests.Add({function, std::move(fields)});
}

}  // namespace

// Also sets prepared back to false. It takes no lock itself; the caller must hold StateLock().
void ShareReset() { State() = ShareState{}; }

}  // namespace vantcore

using namespace vantcore;

extern "C" {

VANTCORE_API void CSharePrepare(void) {
  Guard guard(StateLock());
  Journal("CSharePrepare");
  // This flag is only reported in the read-back. Request does not look at it, so shares made
  // before this call are recorded as well.
  State().prepared = true;
}

VANTCORE_API void CShareShareText(const char* text, int32_t scene) {
  // Each value picks its Arg constructor by type: text becomes Text, or Null for a NULL pointer,
  // and scene becomes Int. A call with NULL and 2 therefore records a Null "text" and an Int
  // "scene" of 2, and no request is turned away.
  Request("CShareShareText", {{"text", text}, {"scene", scene}});
}

VANTCORE_API void CShareShareImage(const char* shareImage, const char* thumbImage, const char* tagName,
                                   const char* description, const char* title, const char* messageExt,
                                   const char* action, int32_t scene, int32_t shareType) {
  // Seven of these arguments share one type, so the compiler cannot notice a swapped pair. Keep
  // each name beside its own parameter, and the list in declaration order, since the journal shows
  // position only.
  Request("CShareShareImage", {{"shareImage", shareImage},
                               {"thumbImage", thumbImage},
                               {"tagName", tagName},
                               {"description", description},
                               {"title", title},
                               {"messageExt", messageExt},
                               {"action", action},
                               {"scene", scene},
                               {"shareType", shareType}});
}

VANTCORE_API void CShareShareMusicURL(const char* musicURL, const char* dataURL, const char* description,
                                      const char* title, const char* thumbImage, int32_t scene) {
  // The position of thumbImage varies between the share calls: second for an image, fourth for a
  // video, fifth here and for a link. Do not copy a field list from one to another without
  // checking it.
  Request("CShareShareMusicURL", {{"musicURL", musicURL},
                                  {"dataURL", dataURL},
                                  {"description", description},
                                  {"title", title},
                                  {"thumbImage", thumbImage},
                                  {"scene", scene}});
}

VANTCORE_API void CShareShareVideoURL(const char* videoURL, const char* description, const char* title,
                                      const char* thumbImage, int32_t scene) {
  Request("CShareShareVideoURL", {{"videoURL", videoURL},
                                  {"description", description},
                                  {"title", title},
                                  {"thumbImage", thumbImage},
                                  {"scene", scene}});
}

VANTCORE_API void CShareShareLinkURL(const char* urlstring, const char* tagName, const char* description,
                                     const char* title, const char* thumbImage, int32_t scene) {
  Request("CShareShareLinkURL", {{"urlstring", urlstring},
                                 {"tagName", tagName},
                                 {"description", description},
                                 {"title", title},
                                 {"thumbImage", thumbImage},
                                 {"scene", scene}});
}

VANTCORE_API char* vantcore_control_share_requests(void) {
  // GiveJson holds StateLock() while this runs, so State() is read directly and no Guard is taken.
  return GiveJson([](Json& json) {
    json.StartObject();
    json.Key("prepared");
    json.Bool(State().prepared);
    json.Key("requests");
    json.StartArray();
    // Runs from the oldest kept request to the newest.
    for (const ShareRequest& request : State().requests.Items()) {
      json.StartObject();
      json.Key("function");
      json.String(request.function.c_str());
      // The fields are written beside "function" in the same object, not nested. A text share
      // gives the members "function", "text" and "scene", in that order. A parameter named
      // "function" would produce a duplicate key.
      for (const auto& [name, value] : request.fields) {
        json.Key(name);
        Put(json, value);
      }
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
  });
}

}  // extern "C"
