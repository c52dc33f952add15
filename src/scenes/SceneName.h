// The scenes of the application's scene list, by index: the start scene,
// which holds the start-up object, and the game scene the launcher enters
// unless the scripts choose another index.
#pragma once

namespace TarnGame {

enum class SceneName : int { Main = 0, Game = 1 };

}  // namespace TarnGame
