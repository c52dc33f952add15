// The advertising bridge: other-info pairs, play calls, the splash code
// preference, and the dispatch of advertising callbacks.
#include "sdk/GameAd.h"

#include <uuid/uuid.h>

#include "engine/Prefs.h"
#include "sdk/SDKCenter.h"
#include "sdk/SDKHelper.h"
#include "sdk/SDKSyncEvent.h"
#include "vantcore/vantcore.h"

namespace TarnCore {

// Carries advertisement requests to the library and outcomes back. A request writes its parameters
// as pairs and then makes a play call that takes no arguments, so the pairs must be written first.
// The library answers through static functions, which hold no object: they post an event, and
// Operate later looks up the registry's current GameAd and runs its handler. If no object or no
// handler is set by then, the event is dropped. Only the splash code outlasts the run, in the
// preferences.
GameAd::GameAd() {
  VANTCORE_CALL(CGameRewardSetCallback, &GameAd::CGameRewardFinished);
  VANTCORE_CALL(CGameFullSrceenSetCallback, &GameAd::CGameFullSrceenFinished);
  VANTCORE_CALL(CGameSplashSetCallback, &GameAd::CGameSplashFinished);
  VANTCORE_CALL(CGameBannerAdClickCallback, &GameAd::CGameBannerAdClick);
  VANTCORE_CALL(CGameInfomationAdClickCallback, &GameAd::CGameInfomationAdClick);
  VANTCORE_CALL(CGameInteractionAdClickCallback, &GameAd::CGameInteractionAdClick);
}

std::optional<std::string> GameAd::GetOtherInfo(const std::string& key) {
  return SDKHelper::TakeText(VANTCORE_CALL(CGameAdGetOtherInfo, key.c_str()));
}

void GameAd::SetOtherInfo(const std::string& key, const std::string& value) {
  // Both texts cross as C strings, so an embedded NUL character would cut them short there.
  VANTCORE_CALL(CGameAdSetOtherInfo, key.c_str(), value.c_str());
}

std::string GameAd::NewGuid() {
  uuid_t id;
  uuid_generate(id);
  // The 36 characters of the GUID and the terminator.
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

std::string GameAd::Describe(const std::string& code, bool isHorizontal, const std::string& userId,
                             const std::string* adWay) {
  // A new GUID is made for each request, so two requests for the same code can be told apart. The
  // finish callbacks carry only an error text and no GUID, so a handler cannot learn from its
  // argument which request ended.
  std::string guid = NewGuid();
  SetOtherInfo("GUID", guid);
  SetOtherInfo("VideoCode", code);
  SetOtherInfo("VideoOrientation", isHorizontal ? "true" : "false");
  SetOtherInfo("UserID", userId);
  // A null adWay writes no pair at all, which differs from passing an empty text. PreLoadRewardAd
  // is the caller that passes null.
  if (adWay != nullptr) SetOtherInfo("AdWay", *adWay);
  return guid;
}

std::string GameAd::PreLoadRewardAd(const std::string& code, bool isHorizontal, const std::string& userId) {
  std::string guid = Describe(code, isHorizontal, userId, nullptr);
  VANTCORE_CALL(CGPreLoadRewardAd);
  return guid;
}

std::string GameAd::PlayRewardAd(const std::string& code, bool isHorizontal, const std::string& userId,
                                 const std::string& adWay) {
  std::string guid = Describe(code, isHorizontal, userId, &adWay);
  VANTCORE_CALL(CGPlayRewardAd);
  return guid;
}

std::string GameAd::PlayFullScreenAd(const std::string& code, bool isHorizontal, const std::string& userId,
                                     const std::string& adWay) {
  std::string guid = Describe(code, isHorizontal, userId, &adWay);
  VANTCORE_CALL(CGPlayFullScreenAd);
  return guid;
}

void GameAd::PlaySplashAd(const std::string& code) {
  const std::string stored = engine::Prefs::GetString(SplashCodeKey, "");
  // The preference is written only when it would change: playing "A" twice stores it once, and
  // playing "B" afterwards replaces it. This comes before the play call, so the code is stored
  // whatever the outcome.
  if (stored.empty() || stored != code) engine::Prefs::SetString(SplashCodeKey, code);
  // A splash request sends only its code, without the GUID, orientation and user that Describe
  // writes.
  SetOtherInfo("VideoCode", code);
  VANTCORE_CALL(CGOperateSplash);
}

// These three write no pairs of their own. Their clicks come back through the click callbacks
// below.
void GameAd::PlayBannerAd() { VANTCORE_CALL(CGOperateBanner); }
void GameAd::PlayInformationAd() { VANTCORE_CALL(CGOperateInformation); }
void GameAd::PlayInteractionAd() { VANTCORE_CALL(CGOperateInteraction); }

void GameAd::Operate(std::optional<Error> error, int32_t eventType) {
  // Looked up at delivery, not when the event was posted, so a replaced object gets no late
  // events.
  GameAd* ad = SDKCenter::GetGameAd();
  if (ad == nullptr) return;
  constexpr const char* prefix = "GameAd: ";
  // Handlers are copied before the call: one may replace itself (start-up's
  // splash handler, say) or install another object.
  switch (eventType) {
    case SDKSyncEvent::DidGameRewardAdFinish:
      // The copy doubles as the test: an empty handler is false and the event ends here. The
      // lambda refers to locals, so RunHandler has to run it before returning.
      if (DidGameRewardFinish handler = ad->m_didGameAdFinished)
        SDKSyncEvent::RunHandler(prefix, [&] { handler(std::move(error)); });
      break;
    case SDKSyncEvent::DidGameFullSrceenAdFinish:
      if (DidGameFullSrceenFinish handler = ad->m_didFullSrceenAdFinished)
        SDKSyncEvent::RunHandler(prefix, [&] { handler(std::move(error)); });
      break;
    case SDKSyncEvent::DidGameSplashAdFinish:
      if (DidGameSplashFinish handler = ad->m_didGameSplashFinished)
        SDKSyncEvent::RunHandler(prefix, [&] { handler(std::move(error)); });
      break;
    case SDKSyncEvent::DidGameBannerAdClick:
      if (DidGameBannerAdClick handler = ad->m_didGameBannerAdClick) SDKSyncEvent::RunHandler(prefix, handler);
      break;
    case SDKSyncEvent::DidGameInfomationAdClick:
      if (DidGameInfomationAdClick handler = ad->m_didGameInfomationAdClick) SDKSyncEvent::RunHandler(prefix, handler);
      break;
    case SDKSyncEvent::DidGameInteractionAdClick:
      if (DidGameInteractionAdClick handler = ad->m_didGameInteractionAdClick)
        SDKSyncEvent::RunHandler(prefix, handler);
      break;
    default:  // DidGameAdCancel included
      break;
  }
}

void GameAd::CGameRewardFinished(const char* error) {
  // The error text is converted here, inside the callback, so what is posted is an Error value and
  // not the library's pointer.
  SDKSyncEvent::Post(SDKSyncEvent::GameAdError(error), 0, SDKSyncEvent::DidGameRewardAdFinish);
}
void GameAd::CGameFullSrceenFinished(const char* error) {
  SDKSyncEvent::Post(SDKSyncEvent::GameAdError(error), 0, SDKSyncEvent::DidGameFullSrceenAdFinish);
}
void GameAd::CGameSplashFinished(const char* error) {
  SDKSyncEvent::Post(SDKSyncEvent::GameAdError(error), 0, SDKSyncEvent::DidGameSplashAdFinish);
}
// Clicks have no outcome, so they post no error and their handlers take no argument.
void GameAd::CGameBannerAdClick() { SDKSyncEvent::Post(std::nullopt, 0, SDKSyncEvent::DidGameBannerAdClick); }
void GameAd::CGameInfomationAdClick() {
  SDKSyncEvent::Post(std::nullopt, 0, SDKSyncEvent::DidGameInfomationAdClick);
}
void GameAd::CGameInteractionAdClick() {
  SDKSyncEvent::Post(std::nullopt, 0, SDKSyncEvent::DidGameInteractionAdClick);
}

}  // namespace TarnCore
