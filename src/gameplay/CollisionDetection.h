// CollisionDetection: counts the battle units that touch a detector's
// trigger (a skill's area, a projectile), with a start delay, a minimum
// interval between hits, a maximum count, and a record per unit, all on the
// detector's own time: m_elpase advances only through OnUpdateTime (the
// script's clock of the skill), never with the engine's clock, so a detector
// whose time is not advanced counts nothing.
//
// A contact (the engine's trigger enter, and every fixed step while the
// overlap stays) with an object carrying a BattleUnit counts when Check
// passes:
//   - never while m_elpase <= m_delayTime (a hit exactly at the delay is
//     refused);
//   - repeat mode: a unit's first hit, then more while its count stays
//     below m_collisionCount and more than m_interval has passed since its
//     last hit (a count of 0 or less admits only each unit's first hit);
//   - single-hit mode: each unit once, at most m_collisionCount hits in all
//     (-1: no limit), more than m_interval after the previous hit of any unit.
// A counted hit updates the total and the unit's record and calls the hit
// callback with (uId, that unit's count).
//
// StartDetection restarts the detector's time and total but keeps the
// per-unit records, so in single-hit mode a unit hit in an earlier run is
// not counted again. Main thread only: fixed steps, frame calls, scripts.
#pragma once

#include <functional>
#include <map>

#include "engine/BoxCollider.h"
#include "engine/Component.h"

namespace TarnGame {

// The record of one unit's hits.
struct CollisionItem {
  int count = 0;
  float lastTime = 0;  // detector time of its last counted hit
};

class CollisionDetection : public engine::Component {
 public:
  using CollisionCallFunc = std::function<void(int uId, int count)>;

  // Sets m_isDetection; the object's collider, if it has one, becomes a
  // trigger, switched on or off to match.
  void EnableDetection(bool isEnable);
  void StartDetection(float delayTime, bool isRepeat, int count, float interval);
  void OnUpdateTime(float dt);
  bool Check(engine::BoxCollider* other) const;
  void OnContactEvent(engine::BoxCollider* other);
  void OnContactEnter(engine::BoxCollider* other) { OnContactEvent(other); }
  void OnContactStay(engine::BoxCollider* other) { OnContactEvent(other); }

  // Called on every counted hit; empty for none.
  void SetCollisionCall(CollisionCallFunc call) { _collisionCallFunc = std::move(call); }
  const CollisionCallFunc& collisionCall() const { return _collisionCallFunc; }

  bool isDetection() const { return m_isDetection; }
  float elapsed() const { return m_elpase; }
  int totalCount() const { return _collisionTotalCount; }
  float startTime() const { return _startTime; }
  // The unit's record; null before its first counted hit.
  const CollisionItem* Record(int uId) const;

 protected:
  void OnTriggerEnter(engine::BoxCollider* other) override { OnContactEnter(other); }
  void OnTriggerStay(engine::BoxCollider* other) override { OnContactStay(other); }

 private:
  bool m_isDetection = false;
  bool m_isRepeat = false;
  int m_collisionCount = 0;
  float m_interval = 0;
  float m_delayTime = 0;
  float m_elpase = 0;
  CollisionCallFunc _collisionCallFunc;
  int _collisionTotalCount = 0;
  float _collisionLastTime = 0;
  std::map<int, CollisionItem> _collisionDic;
  float _startTime = 0;
};

}  // namespace TarnGame
