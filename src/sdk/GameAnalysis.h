// GameAnalysis: sends analytics events through vantcore. An event is built
// as other-info pairs (its parameters, then "AnalysisParamCommitType" with
// the event's type name) and sent by Commit; the bridge keeps nothing.
#pragma once

#include <optional>
#include <string>

namespace TarnCore {

class GameAnalysis {
 public:
  static constexpr const char* VANTCoreDLL = "vantcore";
  static constexpr const char* CommitTypeKey = "AnalysisParamCommitType";

  // The session text the library answers is discarded.
  void Prepare();
  std::optional<std::string> GetOtherInfo(const std::string& key);
  void SetOtherInfo(const std::string& key, const std::string& value);
  void Commit();
};

}  // namespace TarnCore
