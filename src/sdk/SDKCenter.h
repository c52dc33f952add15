// SDKCenter: the registry of the native service bridges. The first call
// creates every service (each registers its callbacks with the library
// then) and hands them out from then on; dispatch of callbacks always asks
// here for the current object, so SetGameAd and SetGameAnalysis redirect
// later callbacks too.
//
// Not locked: the first call happens on the main thread during start-up,
// before any callback is registered. The registry lives as long as the
// engine it was first used under (for a game, the whole process); a fresh
// engine starts with none, so one test's handlers never reach the next.
#pragma once

#include <memory>

namespace TarnCore {

class Account;
class BugReport;
class Device;
class GameAd;
class GameAnalysis;
class GameVoice;
class Push;
class Share;

class SDKCenter {
 public:
  ~SDKCenter();

  static SDKCenter* GetInstance();
  static Account* GetAccount();
  static GameAd* GetGameAd();
  static GameAnalysis* GetGameAnalysis();
  static Push* GetPush();
  static Share* GetShare();
  // The crash-reporter slot, which the registry leaves empty.
  static BugReport* GetBugReport();
  static GameVoice* GetGameVoice();
  static Device* GetDevice();

  // Replace the advertising or analytics object; a caller that keeps its
  // own reference shares ownership with the registry.
  static void SetGameAd(std::shared_ptr<GameAd> gameAd);
  static void SetGameAnalysis(std::shared_ptr<GameAnalysis> gameAnalysis);

 private:
  SDKCenter();

  std::unique_ptr<Account> m_account;
  std::unique_ptr<Share> m_share;
  std::shared_ptr<GameAd> m_gameAd;
  std::shared_ptr<GameAnalysis> m_gameAnalysis;
  std::unique_ptr<Push> m_push;
  std::unique_ptr<BugReport> m_bugReport;
  std::unique_ptr<GameVoice> m_gameVoice;
  std::unique_ptr<Device> m_device;
};

}  // namespace TarnCore
