// The simulated crash-report service: it keeps the user identity, user values
// and tag it is given and the reports it receives, for read-back. The
// framework reports from whatever thread logged or failed, so every entry
// point takes the state lock like the rest of the library.
//
// A report asking to terminate is recorded, and the process goes on: ending a
// host from inside a logging hook would take the test runner or `tarn run`
// down with it, with the report unread.
#include "internal.h"
#include "vantcore_control.h"

namespace vantcore {
namespace {

struct Report {
  int32_t category;
  Text name;
  Text reason;
  Text callStack;
  Text extraInfo;
  bool terminate;
  Text userId;
  std::optional<int32_t> tag;
};

struct CrashState {
  bool prepared = false;
  Text userId;
  Store userValues;
  std::optional<int32_t> tag;
  History<Report, 1000> reports;
};

CrashState& State() {
  static CrashState state;
  return state;
}

void PutTag(Json& json, const std::optional<int32_t>& tag) {
  if (tag) {
    json.Int(*tag);
  } else {
    json.Null();
  }
}

}  // namespace

void CrashReset() { State() = CrashState{}; }

}  // namespace vantcore

using namespace vantcore;

extern "C" {

VANTCORE_API void CBugReportPrepare(void) {
  Guard guard(StateLock());
  Journal("CBugReportPrepare");
  State().prepared = true;
}

VANTCORE_API void CBugReportSetUserIdentifier(const char* userId) {
  Guard guard(StateLock());
  Journal("CBugReportSetUserIdentifier", {userId});
  State().userId = CopyText(userId);
}

VANTCORE_API void CBugReportSetUserValue(const char* key, const char* value) {
  Guard guard(StateLock());
  Journal("CBugReportSetUserValue", {key, value});
  State().userValues.Set(key, value);
}

VANTCORE_API void CBugReportSetTag(int32_t tag) {
  Guard guard(StateLock());
  Journal("CBugReportSetTag", {tag});
  State().tag = tag;
}

VANTCORE_API void CBugReportReportExceptionWithCategory(int32_t category, const char* name, const char* reason,
                                                        const char* callStack, const char* extraInfo,
                                                        int32_t terminate) {
  Guard guard(StateLock());
  Journal("CBugReportReportExceptionWithCategory", {category, name, reason, callStack, extraInfo, terminate});
  CrashState& s = State();
  s.reports.Add({category, CopyText(name), CopyText(reason), CopyText(callStack), CopyText(extraInfo),
                 terminate != 0, s.userId, s.tag});
}

VANTCORE_API char* vantcore_control_crash_state(void) {
  return GiveJson([](Json& json) {
    const CrashState& s = State();
    json.StartObject();
    json.Key("prepared");
    json.Bool(s.prepared);
    json.Key("userId");
    Put(json, s.userId);
    json.Key("userValues");
    PutObject(json, s.userValues);
    json.Key("tag");
    PutTag(json, s.tag);
    json.Key("reports");
    json.StartArray();
    for (const Report& r : s.reports.Items()) {
      json.StartObject();
      json.Key("category");
      json.Int(r.category);
      json.Key("name");
      Put(json, r.name);
      json.Key("reason");
      Put(json, r.reason);
      json.Key("callStack");
      Put(json, r.callStack);
      json.Key("extraInfo");
      Put(json, r.extraInfo);
      json.Key("terminate");
      json.Bool(r.terminate);
      json.Key("userId");
      Put(json, r.userId);
      json.Key("tag");
      PutTag(json, r.tag);
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
  });
}

}  // extern "C"
