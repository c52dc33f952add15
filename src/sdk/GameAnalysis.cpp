// The analytics bridge: one native call per operation.
#include "sdk/GameAnalysis.h"

#include "sdk/SDKHelper.h"
#include "vantcore/vantcore.h"

namespace TarnCore {

// Builds an analytics event in the library pair by pair. Commit takes no arguments, so the pairs
// must be set before it. Prepare passes the text it gets straight to FreeText, since nobody reads
// it.
void GameAnalysis::Prepare() { SDKHelper::FreeText(VANTCORE_CALL(CGameAnalysisPrepare)); }

std::optional<std::string> GameAnalysis::GetOtherInfo(const std::string& key) {
  return SDKHelper::TakeText(VANTCORE_CALL(CGameAnalysisGetOtherInfo, key.c_str()));
}

void GameAnalysis::SetOtherInfo(const std::string& key, const std::string& value) {
  VANTCORE_CALL(CGameAnalysisSetOtherInfo, key.c_str(), value.c_str());
}

void GameAnalysis::Commit() { VANTCORE_CALL(CGameAnalysisCommit); }

}  // namespace TarnCore
