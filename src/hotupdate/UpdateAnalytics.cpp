// One analytics event through the analytics service of the SDK registry.
#include "hotupdate/UpdateAnalytics.h"

#include <exception>

#include <fmt/format.h>

#include "core/LogUtil.h"
#include "sdk/GameAnalysis.h"
#include "sdk/SDKCenter.h"

namespace TarnCore {

// Hands the parameters and then the commit type to the analytics service and commits them as one
// event. The try block covers the service lookup as well as the calls on it, so an exception
// derived from std::exception ends as a logged warning and the caller carries on.
void CommitUpdateEvent(const char* type, std::initializer_list<AnalyticsParam> params) {
  try {
    GameAnalysis* analysis = SDKCenter::GetGameAnalysis();
    for (const auto& [key, value] : params) analysis->SetOtherInfo(key, value);
    analysis->SetOtherInfo(GameAnalysis::CommitTypeKey, type);
    analysis->Commit();
  } catch (const std::exception& error) {
    LogUtil::LogWarning(fmt::format("analytics event {} not sent: {}", type, error.what()));
  }
}

}  // namespace TarnCore
