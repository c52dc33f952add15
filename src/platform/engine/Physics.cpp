// Box colliders, ray casts and trigger contacts. The scene of a phone game's
// battle holds tens of boxes, so both the ray cast and the contact search
// test every box (every pair) on each call; a broad phase would only pay off
// with hundreds. Contacts are kept by pair between steps, which is what turns
// an overlap into enter, stay and exit.
#include "engine/Physics.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "engine/HostService.h"
#include "engine/SceneObject.h"

namespace engine {

// --- the box ---------------------------------------------------------------

Bounds BoxCollider::bounds() const {
  SceneObject* o = sceneObject();
  Vector3 scale = o->localScale;
  for (auto* p = o->parent(); p; p = p->parent()) scale = scale * p->localScale;
  scale = {std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)};
  // The centre goes through the whole transform, as a child's position would.
  Vector3 c = o->localPosition + o->localRotation.Rotate(center * o->localScale);
  for (auto* p = o->parent(); p; p = p->parent()) c = p->localPosition + p->localRotation.Rotate(c * p->localScale);
  Vector3 half = size * scale * 0.5f;
  half = {std::fabs(half.x), std::fabs(half.y), std::fabs(half.z)};
  return {c - half, c + half};
}

// --- ray casts -------------------------------------------------------------

namespace {
// Distance at which the ray enters the box, or a negative value on a miss.
float EnterDistance(const Ray& ray, const Bounds& b) {
  float tMin = 0, tMax = Physics::Infinity;
  const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
  const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
  const float lo[3] = {b.min.x, b.min.y, b.min.z}, hi[3] = {b.max.x, b.max.y, b.max.z};
  for (int i = 0; i < 3; ++i) {
    if (d[i] == 0) {
      if (o[i] < lo[i] || o[i] > hi[i]) return -1;
      continue;
    }
    float t1 = (lo[i] - o[i]) / d[i], t2 = (hi[i] - o[i]) / d[i];
    if (t1 > t2) std::swap(t1, t2);
    tMin = std::max(tMin, t1);
    tMax = std::min(tMax, t2);
    if (tMin > tMax) return -1;
  }
  return tMin;
}
}  // namespace

bool Physics::Raycast(const Ray& rayIn, RaycastHit& hit, float maxDistance, int layerMask) {
  Ray ray{rayIn.origin, rayIn.direction.Normalized()};
  if (ray.direction == Vector3{}) return false;
  BoxCollider* best = nullptr;
  float bestDistance = maxDistance;
  ForEachActiveComponent<BoxCollider>([&](BoxCollider* c) {
    if (!(layerMask & LayerMask(c->sceneObject()->layer()))) return;
    Bounds b = c->bounds();
    if (b.Contains(ray.origin)) return;
    float t = EnterDistance(ray, b);
    if (t >= 0 && t <= bestDistance && (!best || t < bestDistance)) {
      best = c;
      bestDistance = t;
    }
  });
  if (!best) return false;
  hit = {ray.GetPoint(bestDistance), bestDistance, Ref<BoxCollider>(best)};
  return true;
}

// --- trigger contacts ------------------------------------------------------

struct Physics::Contacts {
  // By the pair's instance ids, lower first, so each overlap has one entry.
  std::map<std::pair<int32_t, int32_t>, std::pair<Ref<BoxCollider>, Ref<BoxCollider>>> touching;

  Contacts() {
    Engine::Current().AddFrameHook(FramePhase::FixedStep, [this] { Physics::StepContacts(*this); });
  }
};

void BoxCollider::OnCreate() { HostService<Physics::Contacts>(); }

namespace {
enum class ContactKind { Enter, Stay, Exit };
}

void Physics::StepContacts(Contacts& contacts) {
  std::vector<BoxCollider*> live;
  ForEachActiveComponent<BoxCollider>([&](BoxCollider* c) { live.push_back(c); });
  std::vector<Bounds> boxes;
  for (auto* c : live) boxes.push_back(c->bounds());

  decltype(contacts.touching) now;
  for (size_t i = 0; i < live.size(); ++i)
    for (size_t j = i + 1; j < live.size(); ++j) {
      BoxCollider *a = live[i], *b = live[j];
      if (a->sceneObject() == b->sceneObject() || !(a->isTrigger || b->isTrigger)) continue;
      if (!boxes[i].Intersects(boxes[j])) continue;
      if (a->GetInstanceID() > b->GetInstanceID()) std::swap(a, b);
      now[{a->GetInstanceID(), b->GetInstanceID()}] = {Ref<BoxCollider>(a), Ref<BoxCollider>(b)};
    }

  // Every enabled component of one side hears about the other side's collider.
  auto tell = [](const Ref<BoxCollider>& self, const Ref<BoxCollider>& other, ContactKind kind) {
    if (!self) return;
    std::vector<Ref<Component>> listeners;
    for (auto* c : self->sceneObject()->GetComponents<Component>()) listeners.emplace_back(c);
    for (auto& ref : listeners) {
      Component* c = ref.get();
      if (!c || !c->enabled()) continue;
      BoxCollider* o = other.get();
      Engine::Guard([&] {
        if (kind == ContactKind::Enter) c->OnTriggerEnter(o);
        else if (kind == ContactKind::Stay) c->OnTriggerStay(o);
        else c->OnTriggerExit(o);
      });
    }
  };

  auto before = std::move(contacts.touching);
  contacts.touching = now;
  for (auto& [key, pair] : before)
    if (!now.count(key)) {
      tell(pair.first, pair.second, ContactKind::Exit);
      tell(pair.second, pair.first, ContactKind::Exit);
    }
  for (auto& [key, pair] : now) {
    ContactKind kind = before.count(key) ? ContactKind::Stay : ContactKind::Enter;
    tell(pair.first, pair.second, kind);
    tell(pair.second, pair.first, kind);
  }
}

}  // namespace engine
