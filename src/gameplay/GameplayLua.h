// The gameplay layer's Lua-visible classes, registered with the binding
// layer (the pattern is described in core/CoreLua.h): TarnCore.SoundManager,
// TarnCore.Ex3DHolder, TarnGame.BattleBehaviour, TarnGame.CollisionDetection
// and TarnGame.MatBehaviour, member for member in the order the scripts are
// promised, with Engine.AudioPlayer and Engine.BoxCollider that they hand
// out. The other components are reached through Reflection only:
// AnimatorExBehaviour (Play with a completion, trigger callbacks),
// TarnGame.BattleUnit (uId), TarnGame.CameraAdapter, TarnGame.Rotate, and
// TarnGame.CollisionHitCall, whose Set(detector, function(uId, count))
// installs a detector's hit callback.
#pragma once

namespace TarnCore {

// Registers the layers below first. Main thread; later calls do nothing.
void RegisterGameplayLua();

}  // namespace TarnCore
