// BattleUnit: marks a scene object as a unit of the battle, with the id the
// scripts know it by. Content sets the id (templates carry "uId"); the
// framework only reads it, to count a unit's hits (CollisionDetection).
#pragma once

#include "engine/Component.h"

namespace TarnGame {

class BattleUnit : public engine::Component {
 public:
  int uId = 0;
};

}  // namespace TarnGame
