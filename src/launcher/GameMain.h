// The component the engine creates on the start-up object of the first
// scene. At creation it sets the process switches, creates the long-lived
// managers in their fixed order and hands over to the launcher, at once or
// after the splash advertisement.
#pragma once

#include <functional>
#include <string>

#include "engine/Component.h"

namespace TarnGame {

class GameMain : public engine::Component {
 public:
  // Hands over to the launcher.
  void StartGame();
  bool gameStarted() const { return gameStarted_; }

  // Plays the splash advertisement of that code and calls onFinished when it
  // ends. Without one set, the advertising service of the SDK registry plays it.
  using SplashPlayer = std::function<void(const std::string& code, std::function<void()> onFinished)>;
  static void SetSplashPlayer(SplashPlayer player);

 protected:
  void OnCreate() override;

 private:
  bool gameStarted_ = false;
};

}  // namespace TarnGame
