// GameAd: the bridge to the advertising service of vantcore: rewarded
// videos (preloaded or played at once), full-screen and splash
// advertisements, and banner, information and interaction placements. The
// parameters of an advertisement go to the library as other-info pairs just
// before the play call; outcomes and clicks come back as native callbacks,
// carried to the main thread and handed to the handlers of the object the
// registry holds at that moment (SDKCenter::SetGameAd may have replaced it).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/Error.h"

namespace TarnCore {

using DidGameRewardFinish = std::function<void(std::optional<Error> error)>;
using DidGameFullSrceenFinish = std::function<void(std::optional<Error> error)>;
using DidGameSplashFinish = std::function<void(std::optional<Error> error)>;
using DidGameBannerAdClick = std::function<void()>;
using DidGameInfomationAdClick = std::function<void()>;
using DidGameInteractionAdClick = std::function<void()>;

class GameAd {
 public:
  static constexpr const char* VANTCoreDLL = "vantcore";
  // The persistent preference holding the code of the last splash played.
  static constexpr const char* SplashCodeKey = "splash_code";

  // Registers the six callbacks; no other native call.
  GameAd();

  void SetDidGameRewardFinishedCallback(DidGameRewardFinish value) { m_didGameAdFinished = std::move(value); }
  const DidGameRewardFinish& GetDidGameRewardFinishedCallback() const { return m_didGameAdFinished; }
  void SetDidGameFullSrceenFinishedCallback(DidGameFullSrceenFinish value) {
    m_didFullSrceenAdFinished = std::move(value);
  }
  const DidGameFullSrceenFinish& GetDidGameFullSrceenFinishedCallback() const { return m_didFullSrceenAdFinished; }
  void SetDidGameSplashFinishedCallback(DidGameSplashFinish value) { m_didGameSplashFinished = std::move(value); }
  const DidGameSplashFinish& GetDidGameSplashFinishedCallback() const { return m_didGameSplashFinished; }
  const DidGameBannerAdClick& DidGameBannerAdClickCallback() const { return m_didGameBannerAdClick; }
  void DidGameBannerAdClickCallback(DidGameBannerAdClick value) { m_didGameBannerAdClick = std::move(value); }
  const DidGameInfomationAdClick& DidGameInfomationAdClickCallback() const { return m_didGameInfomationAdClick; }
  void DidGameInfomationAdClickCallback(DidGameInfomationAdClick value) {
    m_didGameInfomationAdClick = std::move(value);
  }
  const DidGameInteractionAdClick& DidGameInteractionAdClickCallback() const {
    return m_didGameInteractionAdClick;
  }
  void DidGameInteractionAdClickCallback(DidGameInteractionAdClick value) {
    m_didGameInteractionAdClick = std::move(value);
  }

  void Prepare() {}
  std::optional<std::string> GetOtherInfo(const std::string& key);
  void SetOtherInfo(const std::string& key, const std::string& value);
  // Each returns the fresh GUID written as the advertisement's "GUID"; the
  // outcome arrives later through the matching finish handler.
  std::string PreLoadRewardAd(const std::string& code, bool isHorizontal, const std::string& userId);
  std::string PlayRewardAd(const std::string& code, bool isHorizontal, const std::string& userId,
                           const std::string& adWay);
  std::string PlayFullScreenAd(const std::string& code, bool isHorizontal, const std::string& userId,
                               const std::string& adWay);
  // Remembers code as the splash the next start shows, then plays it.
  void PlaySplashAd(const std::string& code);
  void PlayBannerAd();
  void PlayInformationAd();
  void PlayInteractionAd();

  // A new GUID in its standard form: 36 characters, lowercase hexadecimal
  // digits in groups of 8-4-4-4-12.
  static std::string NewGuid();

  // Main thread, from the bridge core's dispatch of advertising events (40 to 46).
  static void Operate(std::optional<Error> error, int32_t eventType);

  // The native callbacks: any library thread; each only posts its event.
  static void CGameRewardFinished(const char* error);
  static void CGameFullSrceenFinished(const char* error);
  static void CGameSplashFinished(const char* error);
  static void CGameBannerAdClick();
  static void CGameInfomationAdClick();
  static void CGameInteractionAdClick();

 private:
  // "GUID", "VideoCode", "VideoOrientation", "UserID" and, when given, "AdWay".
  std::string Describe(const std::string& code, bool isHorizontal, const std::string& userId,
                       const std::string* adWay);

  DidGameRewardFinish m_didGameAdFinished;
  DidGameFullSrceenFinish m_didFullSrceenAdFinished;
  DidGameSplashFinish m_didGameSplashFinished;
  DidGameBannerAdClick m_didGameBannerAdClick;
  DidGameInfomationAdClick m_didGameInfomationAdClick;
  DidGameInteractionAdClick m_didGameInteractionAdClick;
};

}  // namespace TarnCore
