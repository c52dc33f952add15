// The simulated analytics service. An event is built as other-info pairs and
// sent by a commit; the service keeps the committed events so that tests and
// `tarn run` can see which steps the launcher reported, in order.
//
// The pairs of an event are those set since the previous commit: a key set
// for one event does not leak into the next. Other-info itself keeps every
// value, so a getter still reads what was set last.
#include "internal.h"
#include "vantcore_control.h"

namespace vantcore {
namespace {

constexpr const char* kCommitTypeKey = "AnalysisParamCommitType";

struct AnalyticsState {
  int32_t prepared = 0;
  Text prepareAnswer = "analysis-session";
  Store otherInfo;
  Store pending;
  History<Store, 1000> events;
  int32_t rejected = 0;
};

AnalyticsState& State() {
  static AnalyticsState state;
  return state;
}

}  // namespace

void AnalyticsReset() { State() = AnalyticsState{}; }

bool AnalyticsSetTextAnswer(std::string_view function, const char* text) {
  if (function != "CGameAnalysisPrepare") return false;
  State().prepareAnswer = CopyText(text);
  return true;
}

Store& AnalyticsOtherInfo() { return State().otherInfo; }

}  // namespace vantcore

using namespace vantcore;

extern "C" {

VANTCORE_API char* CGameAnalysisPrepare(void) {
  Guard guard(StateLock());
  Journal("CGameAnalysisPrepare");
  ++State().prepared;
  return GiveText(State().prepareAnswer);
}

VANTCORE_API char* CGameAnalysisGetOtherInfo(const char* key) {
  Guard guard(StateLock());
  Journal("CGameAnalysisGetOtherInfo", {key});
  return GiveText(State().otherInfo.Get(key));
}

VANTCORE_API void CGameAnalysisSetOtherInfo(const char* key, const char* value) {
  Guard guard(StateLock());
  Journal("CGameAnalysisSetOtherInfo", {key, value});
  State().otherInfo.Set(key, value);
  State().pending.Set(key, value);
}

VANTCORE_API void CGameAnalysisCommit(void) {
  Guard guard(StateLock());
  Journal("CGameAnalysisCommit");
  AnalyticsState& s = State();
  // An event without a type cannot be filed by the service.
  if (s.pending.Has(kCommitTypeKey)) {
    s.events.Add(s.pending);
  } else {
    ++s.rejected;
  }
  s.pending.Clear();
}

VANTCORE_API char* vantcore_control_analytics_events(void) {
  return GiveJson([](Json& json) {
    const AnalyticsState& s = State();
    json.StartObject();
    json.Key("prepared");
    json.Int(s.prepared);
    json.Key("events");
    json.StartArray();
    for (const Store& event : s.events.Items()) PutObject(json, event);
    json.EndArray();
    json.Key("rejected");
    json.Int(s.rejected);
    json.Key("pending");
    PutObject(json, s.pending);
    json.EndObject();
  });
}

}  // extern "C"
