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
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "gameplay/GameplayTypes.h"
#include "gameplay/SoundManager.h"
#include "hotupdate/UrlManager.h"
#include "launcher/DownloadByStepManager.h"
#include "launcher/DownloadView.h"
#include "launcher/GameManager.h"
#include "launcher/LuaApi.h"
#include "launcher/TipCenter.h"
#include "lua/LuaManager.h"
#include "resources/ResourceLoad.h"
#include "resources/UpdatedGameKeys.h"
#include "scenes/DelayedDestroy.h"
#include "sdk/GameAd.h"
#include "sdk/SDKCenter.h"
#include "ui/ExUIPackage.h"
#include "uitk/Root.h"

namespace TarnGame {

namespace {
TarnCore::EngineLocal<GameMain::SplashPlayer> g_splashPlayer;
}  // namespace

void GameMain::SetSplashPlayer(SplashPlayer player) { *g_splashPlayer = std::move(player); }

bool GameMain::IsUpdatedGameKey(const std::string& gameKey) { return TarnCore::IsUpdatedGameKey(gameKey); }

void GameMain::OnCreate() {
  using engine::EngineLog;
  EngineLog::Info(std::string("Framework version is ") + TarnCore::FrameworkConst::FrameworkVersion);
  engine::Screen::SetSleepTimeout(engine::Screen::NeverSleep);
  TarnCore::ResourceLoad::SetEnableAssetBundle(true);
  EngineLog::SetEnabled(false);  // a shipped build writes nothing from here on
  engine::Application::SetTargetFrameRate(GameConst::GameFrameRate);
  // HTTPS: every transfer checks the server's certificate and host name
  // against the trust store (net/CurlTransfer.h); there is no switch to set.
  // The stale update directory, the search roots (the expansion file is
  // asked of the SDK registry's device, which creates the registry) and the
  // language.
  TarnCore::ResourceLoad::InitResourceLoad();
  uitk::Root::Instance().SetContentScaleFactor(DesignWidth, DesignHeight);
  TarnCore::ExUIPackage::ClearAllData();

  InstanceManager::Runloop();
  InstanceManager::Loom();
  TarnCore::RegisterLuaApi();  // before the state exists, which installs it
  InstanceManager::Lua();      // the state exists; no script runs yet
  InstanceManager::Debug();
  InstanceManager::Url()->OnInitUrl();
  TarnCore::TipCenter::Instance().InitTips();
  InstanceManager::Game()->Init();
  // The long-lived managers of the scene, recycling and sound, which the
  // scripts reach through the registry from their first line.
  InstanceManager::Level();
  InstanceManager::Recycle();
  InstanceManager::Sound();
  // Content the scripts load may name these components.
  TarnGame::RegisterGameplayTypes();  // gameplay components in templates, the 3D holder
  TarnCore::DelayedDestroy::RegisterTemplateType();
  TarnCore::DownloadByStepManager::RegisterTemplateType();

  TarnCore::DownloadView::SetEnableGM(true);
  TarnCore::DownloadView::SetEnableUpdate(IsUpdatedGameKey(InstanceManager::Url()->GetGameKey()));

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
  if (gameStarted_) return;  // a splash that reports twice starts one launcher
  gameStarted_ = true;
  launcher_ = sceneObject()->AddComponent<TarnCore::DownloadView>();
  launcher_->StartGame();
}

}  // namespace TarnGame
