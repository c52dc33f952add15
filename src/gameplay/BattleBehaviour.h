// BattleBehaviour: the battle scene's link from the engine to its scripts.
// Each frame it calls the script's per-frame function, then turns the
// player's touches into touch events that carry what lies under the finger:
// the point on the battle ground and the battle cell, found by casting rays
// from the battle camera (the object's direct child "Main Camera").
//
// Touches: one finger at a time. A finger is taken when it goes down on the
// UI object named "Panel_Touch" (the battle's touch surface) while no other
// is tracked; its moves and its end are then reported, and every other
// finger, and a finger that went down anywhere else, is ignored for its
// whole life. A cancelled touch is not reported and leaves its finger
// tracked. Each accepted event calls touchCall(phase, point, layer, name):
// phase 0 began, 1 moved, 3 ended; point the ground hit or (0, 0, 0); layer
// and name of the cell hit, or -1 and "". Without a camera nothing is cast:
// the event carries the zero point, -1 and "".
//
// The two functions are references to the script's functions, held until
// replaced by SetLuaCall or the component goes; a Lua error in either
// leaves the frame hook as a LuaException for the engine to report.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/Camera.h"
#include "engine/Component.h"
#include "engine/Input.h"
#include "engine/Math.h"
#include "engine/Physics.h"
#include "luabind/LuaRef.h"

namespace TarnGame {

class BattleBehaviour : public engine::Component {
 public:
  static constexpr const char* kCameraName = "Main Camera";
  static constexpr const char* kTouchPanelName = "Panel_Touch";

  using LuaCall = std::shared_ptr<luabind::LuaRef>;

  // Either may be null; the functions held before are let go.
  void SetLuaCall(LuaCall updateCall, LuaCall touchCall);

  // The finger being followed; -1 for none.
  int fingerId() const { return m_fingerId; }
  engine::Camera* battleCamera() const { return m_camera.get(); }

 protected:
  void OnCreate() override;
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  // Whether the touch is one to report, tracking or letting go of its finger.
  bool Accept(int fingerId, engine::Vector2 position, engine::TouchPhase phase);
  void Report(engine::Vector2 position, engine::TouchPhase phase);

  LuaCall m_updateCall;
  LuaCall m_touchCall;
  int m_fingerId = -1;
  engine::Ref<engine::Camera> m_camera;
  engine::RaycastHit m_hit;
};

}  // namespace TarnGame
