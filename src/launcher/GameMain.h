// The component the engine creates on the start-up object of the first
// scene. At creation it sets the process switches, creates the long-lived
// managers in their fixed order, reads the build's server configuration and
// the tip texts, decides whether the hot update runs, and hands over to the
// launcher (DownloadView, on the same object), at once or after the splash
// advertisement.
#pragma once

#include <functional>
#include <string>

#include "engine/Component.h"
#include "engine/Object.h"

namespace TarnCore {
class DownloadView;
}

namespace TarnGame {

class GameMain : public engine::Component {
 public:
  // The UI is authored for this portrait screen; the toolkit scales it to
  // the device's.
  static constexpr int DesignWidth = 750, DesignHeight = 1334;

  // Adds the launcher to this object and starts it.
  void StartGame();
  bool gameStarted() const { return gameStarted_; }
  // The launcher once StartGame ran; null before, and once it is destroyed.
  TarnCore::DownloadView* launcher() const { return launcher_.get(); }

  // Plays the splash advertisement of that code and calls onFinished when it
  // ends. Without one set, the advertising service of the SDK registry plays it.
  using SplashPlayer = std::function<void(const std::string& code, std::function<void()> onFinished)>;
  static void SetSplashPlayer(SplashPlayer player);

  // The game keys whose builds ask the hot-update server; any other key
  // (compared exactly) turns the update check off.
  static bool IsUpdatedGameKey(const std::string& gameKey);

 protected:
  void OnCreate() override;

 private:
  bool gameStarted_ = false;
  engine::Ref<TarnCore::DownloadView> launcher_;
};

}  // namespace TarnGame
