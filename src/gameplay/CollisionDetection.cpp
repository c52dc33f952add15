// The hit test and the counting of a detector.
#include "gameplay/CollisionDetection.h"

#include <string>

#include "core/LogUtil.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "gameplay/BattleUnit.h"

namespace TarnGame {

namespace {
// Decides whether contact with a battle unit counts as a hit, and keeps the tallies that later
// decisions read. StartDetection sets the limits and restarts the clock, which OnUpdateTime
// advances. Check only reads this state, and OnContactEvent changes it once Check has passed.
BattleUnit* UnitOf(const engine::BoxCollider* other) {
  return other && other->sceneObject() ? other->sceneObject()->GetComponent<BattleUnit>() : nullptr;
}
}  // namespace

void CollisionDetection::EnableDetection(bool isEnable) {
  m_isDetection = isEnable;
  if (auto* collider = sceneObject()->GetComponent<engine::BoxCollider>()) {
    collider->isTrigger = true;
    collider->set_enabled(isEnable);
  }
}

void CollisionDetection::StartDetection(float delayTime, bool isRepeat, int count, float interval) {
  EnableDetection(true);
  m_interval = interval;
  m_delayTime = delayTime;
  m_isRepeat = isRepeat;
  m_collisionCount = count;
  _startTime = static_cast<float>(engine::Time::RealtimeSinceStartup());
  _collisionTotalCount = 0;
  _collisionLastTime = 0;
  m_elpase = 0;
}

void CollisionDetection::OnUpdateTime(float dt) {
  // Switching detection off freezes the clock at its value without resetting it.
  if (m_isDetection) m_elpase += dt;
}

const CollisionItem* CollisionDetection::Record(int uId) const {
  auto it = _collisionDic.find(uId);
  return it == _collisionDic.end() ? nullptr : &it->second;
}

bool CollisionDetection::Check(engine::BoxCollider* other) const {
  if (m_elpase <= m_delayTime) return false;
  const BattleUnit* unit = UnitOf(other);
  if (!unit) return false;
  const CollisionItem* record = Record(unit->uId);
  if (m_isRepeat) {
    if (!record) return true;
    // With a count of 3 and an interval of 0.5, a unit last hit at 1.0 is refused at 1.5 and
    // accepted just after, until its record reaches 3.
    return record->count < m_collisionCount && m_elpase - record->lastTime > m_interval;
  }
  if (m_collisionCount != -1 && _collisionTotalCount >= m_collisionCount) return false;
  if (record) return false;
  // The total is tested first because a run's first hit has no predecessor: with an interval of
  // 0.5, a first contact at 0.2 would otherwise be measured from 0 and refused.
  if (_collisionTotalCount >= 1 && m_elpase - _collisionLastTime <= m_interval) return false;
  return true;
}

void CollisionDetection::OnContactEvent(engine::BoxCollider* other) {
  if (!Check(other)) return;
  // Check returns true only when UnitOf found a unit, so the result can be dereferenced.
  const int uId = UnitOf(other)->uId;
  // Creates a zeroed record on the first hit. This must follow Check, which takes an existing
  // record as an earlier hit.
  CollisionItem& record = _collisionDic[uId];
  ++_collisionTotalCount;
  _collisionLastTime = m_elpase;
  ++record.count;
  record.lastTime = _collisionLastTime;
  if (_collisionCallFunc) {
    TarnCore::LogUtil::Log("发生碰撞 " + std::to_string(uId));
    // A copy: the callback may replace itself.
    CollisionCallFunc call = _collisionCallFunc;
    call(uId, record.count);
  }
}

}  // namespace TarnGame
