// The control functions that span services: reset, waiting for the callback
// thread, firing a named callback, answers and other-info by name, and the
// generic-call read-back. The controls that belong to one service live in
// that service's file, next to the state they steer.
#include "internal.h"
#include "vantcore_control.h"

using namespace vantcore;

namespace {

Store* OtherInfoOf(std::string_view family) {
  if (family == "CAccount") return &AccountOtherInfo();
  if (family == "CGameAd") return &AdOtherInfo();
  if (family == "CGameAnalysis") return &AnalyticsOtherInfo();
  if (family == "CPush") return &PushOtherInfo();
  return nullptr;
}

}  // namespace

extern "C" {

VANTCORE_API void vantcore_control_reset(void) {
  {
    Guard guard(StateLock());
    AccountReset();
    AdReset();
    AnalyticsReset();
    PushReset();
    ShareReset();
    VoiceReset();
    CrashReset();
    DeviceReset();
    DictionaryReset();
    ResetJournal();
  }
  // Not under the state lock: a running callback may be calling into the
  // library, and waiting for it while holding the lock would deadlock. The
  // registrations are gone already, so nothing new can be queued meanwhile.
  DropCallbacks();
}

VANTCORE_API int32_t vantcore_control_flush(int32_t timeoutMs) {
  return FlushCallbacks(std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs)) ? 1 : 0;
}

VANTCORE_API int32_t vantcore_control_fire(const char* callback, int32_t code1, int32_t code2, const char* text1,
                                           const char* text2) {
  if (callback == nullptr) return kFireUnknown;
  FireArgs args{code1, code2, CopyText(text1), CopyText(text2)};
  Guard guard(StateLock());
  for (auto fire : {AccountFire, AdFire, VoiceFire}) {
    int result = fire(callback, args);
    if (result != kFireUnknown) return result;
  }
  return kFireUnknown;
}

VANTCORE_API int32_t vantcore_control_set_int_answer(const char* function, int32_t value) {
  if (function == nullptr) return 0;
  Guard guard(StateLock());
  return AccountSetIntAnswer(function, value) || VoiceSetIntAnswer(function, value) ? 1 : 0;
}

VANTCORE_API int32_t vantcore_control_set_text_answer(const char* function, const char* text) {
  if (function == nullptr) return 0;
  Guard guard(StateLock());
  return AccountSetTextAnswer(function, text) || AnalyticsSetTextAnswer(function, text) ? 1 : 0;
}

VANTCORE_API char* vantcore_control_other_info(const char* family, const char* key) {
  if (family == nullptr) return nullptr;
  Guard guard(StateLock());
  Store* store = OtherInfoOf(family);
  return store == nullptr ? nullptr : GiveText(store->Get(key));
}

VANTCORE_API char* vantcore_control_function_calls(const char* family) {
  if (family == nullptr) return nullptr;
  std::string_view name(family);
  if (name != "CAccount" && name != "CPush") return nullptr;
  return GiveJson([name](Json& json) { (name == "CAccount" ? AccountCalls() : PushCalls()).Write(json); });
}

}  // extern "C"
