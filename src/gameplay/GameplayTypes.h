// The gameplay classes made by name elsewhere: the components object
// templates may carry ("BattleBehaviour", "CameraAdapter",
// "CollisionDetection", "BattleUnit" with "uId", "AnimatorExBehaviour",
// "MatBehaviour" with the material paths "uiMat" and "battleMat", "Rotate"),
// and the 3D holder as the UI toolkit's class of "ui://Common/3DHolder".
#pragma once

namespace TarnGame {

// Process-wide, before the first template or UI package loads (start-up);
// later calls do nothing.
void RegisterGameplayTypes();

}  // namespace TarnGame
