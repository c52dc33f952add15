// Battle touches: the finger rule, the two rays and the script calls.
#include "gameplay/BattleBehaviour.h"

#include "engine/Input.h"
#include "engine/SceneObject.h"
#include "gameplay/BattleLayer.h"
#include "luabind/Callback.h"
#include "luabind/EngineTypes.h"
#include "uitk/Root.h"

namespace TarnGame {

void BattleBehaviour::SetLuaCall(LuaCall updateCall, LuaCall touchCall) {
  m_updateCall = std::move(updateCall);
  m_touchCall = std::move(touchCall);
}

void BattleBehaviour::OnCreate() {
  for (engine::SceneObject* child : sceneObject()->children())
    if (child->name() == kCameraName) {
      m_camera = child->GetComponent<engine::Camera>();
      break;
    }
}

void BattleBehaviour::OnUpdate() {
  // Held for the call: the function may replace itself through SetLuaCall.
  if (LuaCall update = m_updateCall) luabind::CallRef<void>(*update);
  // A copy: a script call may feed input or change the touch list.
  const std::vector<engine::Touch> touches = engine::Input::Touches();
  for (const engine::Touch& t : touches)
    if (Accept(t.fingerId, t.position, t.phase)) Report(t.position, t.phase);
}

bool BattleBehaviour::Accept(int fingerId, engine::Vector2 position, engine::TouchPhase phase) {
  switch (phase) {
    case engine::TouchPhase::Ended:
      if (fingerId != m_fingerId) return false;
      m_fingerId = -1;
      return true;
    case engine::TouchPhase::Moved:
      return fingerId == m_fingerId;
    case engine::TouchPhase::Began: {
      if (m_fingerId != -1) return false;
      // The object under this finger, not under the frame's last touch.
      const uitk::UiObject* target = uitk::Stage::HitTest(position);
      if (!target || target->name() != kTouchPanelName) return false;
      m_fingerId = fingerId;
      return true;
    }
    default:  // stationary, cancelled
      return false;
  }
}

void BattleBehaviour::Report(engine::Vector2 position, engine::TouchPhase phase) {
  engine::Vector3 point{};
  int layer = -1;
  std::string name;
  if (engine::Camera* camera = m_camera.get()) {
    const engine::Ray ray = camera->ScreenPointToRay({position.x, position.y, 0});
    if (engine::Physics::Raycast(ray, m_hit, engine::Physics::Infinity, kGroundMask)) point = m_hit.point;
    if (engine::Physics::Raycast(ray, m_hit, engine::Physics::Infinity, kCellMask))
      if (engine::BoxCollider* cell = m_hit.collider.get()) {
        layer = cell->sceneObject()->layer();
        name = cell->sceneObject()->name();
      }
  }
  if (LuaCall touch = m_touchCall) luabind::CallRef<void>(*touch, static_cast<int>(phase), point, layer, name);
}

void BattleBehaviour::OnDestroy() {
  m_updateCall.reset();
  m_touchCall.reset();
}

}  // namespace TarnGame
