// Constants of the game built on the framework: its name (also the name of
// its data directory) and its frame rate.
#pragma once

#include <string>

namespace TarnGame {

struct GameConst {
  static inline std::string GameName = "QZ";
  static constexpr int GameFrameRate = 60;
};

}  // namespace TarnGame
