// Creating the service bridges in their fixed order and handing them out.
#include "sdk/SDKCenter.h"

#include "core/EngineLocal.h"
#include "sdk/Account.h"
#include "sdk/BugReport.h"
#include "sdk/Device.h"
#include "sdk/GameAd.h"
#include "sdk/GameAnalysis.h"
#include "sdk/GameVoice.h"
#include "sdk/Push.h"
#include "sdk/Share.h"

namespace TarnCore {

namespace {
// The single instance, one per engine.
EngineLocal<std::unique_ptr<SDKCenter>> g_instance;
}  // namespace

// Account and GameAd register their callbacks here, GameVoice its nine. No
// crash reporter: its hooks are installed only by whoever creates one.
SDKCenter::SDKCenter() {
  // The fields keep the registry's listing order; construction follows the
  // start-up order instead, so it happens here rather than in an initialiser list.
  m_account = std::make_unique<Account>();
  m_gameAd = std::make_shared<GameAd>();
  m_gameAnalysis = std::make_shared<GameAnalysis>();
  m_push = std::make_unique<Push>();
  m_share = std::make_unique<Share>();
  m_gameVoice = std::make_unique<GameVoice>();
  m_device = std::make_unique<Device>();
}

SDKCenter::~SDKCenter() = default;

SDKCenter* SDKCenter::GetInstance() {
  auto& instance = *g_instance;
  // A service whose native functions are missing fails this call; the next
  // call tries again.
  if (!instance) instance.reset(new SDKCenter());
  return instance.get();
}

Account* SDKCenter::GetAccount() { return GetInstance()->m_account.get(); }
GameAd* SDKCenter::GetGameAd() { return GetInstance()->m_gameAd.get(); }
GameAnalysis* SDKCenter::GetGameAnalysis() { return GetInstance()->m_gameAnalysis.get(); }
Push* SDKCenter::GetPush() { return GetInstance()->m_push.get(); }
Share* SDKCenter::GetShare() { return GetInstance()->m_share.get(); }
BugReport* SDKCenter::GetBugReport() { return GetInstance()->m_bugReport.get(); }
GameVoice* SDKCenter::GetGameVoice() { return GetInstance()->m_gameVoice.get(); }
Device* SDKCenter::GetDevice() { return GetInstance()->m_device.get(); }

void SDKCenter::SetGameAd(std::shared_ptr<GameAd> gameAd) { GetInstance()->m_gameAd = std::move(gameAd); }

void SDKCenter::SetGameAnalysis(std::shared_ptr<GameAnalysis> gameAnalysis) {
  GetInstance()->m_gameAnalysis = std::move(gameAnalysis);
}

}  // namespace TarnCore
