// The hot update's analytics events (check, download, their outcomes): each
// is a set of parameters and a commit type handed to the analytics service
// and committed at once. Analytics never stops an update: a bridge that
// fails is logged and the update goes on. Main thread only.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

namespace TarnCore {

using AnalyticsParam = std::pair<const char*, std::string>;

// Sets each parameter, then "AnalysisParamCommitType" = type, and commits.
void CommitUpdateEvent(const char* type, std::initializer_list<AnalyticsParam> params = {});

}  // namespace TarnCore
