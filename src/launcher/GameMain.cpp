// The start-up sequence. Its order is fixed: later steps rely on what the
// earlier ones set up (the run loop first of all managers, since native
// callbacks post to it).
#include "launcher/GameMain.h"

#include "core/DebugManager.h"
#include "core/EngineLocal.h"
#include "core/FrameworkConst.h"
#include "core/GameConst.h"
#include "core/InstanceManager.h"
#include "core/LoomManager.h"
#include "core/Runloop.h"
#include "engine/Application.h"
#include "engine/EngineLog.h"
#include "engine/Prefs.h"
#include "engine/Screen.h"
#include "gameplay/GameplayTypes.h"
#include "gameplay/SoundManager.h"
#include "launcher/GameManager.h"
#include "launcher/LuaApi.h"
#include "lua/LuaManager.h"
#include "resources/ResourceLoad.h"
#include "scenes/DelayedDestroy.h"
#include "scenes/LevelManager.h"
#include "scenes/RecycleManager.h"
#include "sdk/GameAd.h"
#include "sdk/SDKCenter.h"
#include "ui/ExUIPackage.h"
#include "uitk/Root.h"

namespace TarnGame {

namespace {
// The UI is authored for this screen; the toolkit scales it to the device's.
constexpr int kDesignWidth = 750, kDesignHeight = 1334;
TarnCore::EngineLocal<GameMain::SplashPlayer> g_splashPlayer;
}  // namespace

void GameMain::SetSplashPlayer(SplashPlayer player) { *g_splashPlayer = std::move(player); }

void GameMain::OnCreate() {
  using engine::EngineLog;
  EngineLog::Info(std::string("Framework version is ") + TarnCore::FrameworkConst::FrameworkVersion);
  engine::Screen::SetSleepTimeout(engine::Screen::NeverSleep);
  TarnCore::ResourceLoad::SetEnableAssetBundle(true);
  EngineLog::SetEnabled(false);  // a shipped build writes nothing from here on
  engine::Application::SetTargetFrameRate(GameConst::GameFrameRate);
  TarnCore::ResourceLoad::InitResourceLoad();  // stale update directory, search roots, language
  uitk::Root::Instance().SetContentScaleFactor(kDesignWidth, kDesignHeight);  // portrait
  TarnCore::ExUIPackage::ClearAllData();

  InstanceManager::Runloop();
  InstanceManager::Loom();
  TarnCore::RegisterLuaApi();  // before the state exists, which installs it
  InstanceManager::Lua();      // the state exists; no script runs yet
  InstanceManager::Debug();

  InstanceManager::Game()->Init();
  // The scripts reach these through the registry from their first line.
  InstanceManager::Level();
  InstanceManager::Recycle();
  InstanceManager::Sound();
  TarnGame::RegisterGameplayTypes();  // gameplay components in templates, the 3D holder
  TarnCore::DelayedDestroy::RegisterTemplateType();

  const std::string splashCode = engine::Prefs::GetString("splash_code", "");
  if (splashCode.empty()) {
    StartGame();
    return;
  }
  engine::Ref<GameMain> self(this);
  auto start = [self] {
    if (self) self->StartGame();
  };
  if (*g_splashPlayer) {
    (*g_splashPlayer)(splashCode, start);
    return;
  }
  // The launcher waits for the splash, whatever it reports; one that never
  // finishes keeps the game from starting.
  TarnCore::GameAd* ad = TarnCore::SDKCenter::GetGameAd();
  ad->SetDidGameSplashFinishedCallback([start](std::optional<Error>) { start(); });
  ad->PlaySplashAd(splashCode);
}

void GameMain::StartGame() {
  // The launcher takes over from here once it is built in.
  gameStarted_ = true;
}

}  // namespace TarnGame
