// Scene objects: creation, hierarchy, transform composition and lookup.
#include "engine/SceneObject.h"

#include <algorithm>
#include <sstream>

#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/EngineState.h"

namespace engine {

// Builds the tree of scene objects and answers questions about it by walking the links between
// parents and children. Those links own nothing, while each object owns its components. World
// position, world rotation, activity in the hierarchy and the kept mark are worked out from the
// parent chain at each call, so a change to an ancestor shows at once. A new component is linked
// to its object and registered before its creation hook runs.
SceneObject::SceneObject(std::string name) : Object(std::move(name)) {}
SceneObject::~SceneObject() = default;

SceneObject* SceneObject::Create(std::string name, SceneObject* parent) {
  auto& engine = Engine::Current();
  SceneObject* object = engine.Adopt(std::unique_ptr<SceneObject>(new SceneObject(std::move(name))));
  if (parent) object->SetParent(parent);
  return object;
}

SceneObject* SceneObject::Find(const std::string& name) {
  for (auto& o : Engine::Current().state().objects)
    if (o && !o->destroying_ && o->name() == name && o->activeInHierarchy()) return o.get();
  return nullptr;
}

// The local transform is left as it is, so the world position and rotation can change with the new
// parent. Null moves the object to the root.
void SceneObject::SetParent(SceneObject* parent) {
  if (parent == parent_) return;
  for (auto* p = parent; p; p = p->parent_)
    if (p == this) return;  // a cycle would orphan the whole branch
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
}

// Takes the first match at each level and never goes back to try a sibling of the same name.
// Inactive children are found too.
SceneObject* SceneObject::FindChild(const std::string& path) const {
  const SceneObject* at = this;
  std::stringstream parts(path);
  std::string part;
  while (std::getline(parts, part, '/')) {
    // Extra slashes do not count: "/a//b" finds the same object as "a/b".
    if (part.empty()) continue;
    const SceneObject* next = nullptr;
    for (auto* c : at->children_)
      if (!c->destroying_ && c->name() == part) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    at = next;
  }
  return at == this ? nullptr : const_cast<SceneObject*>(at);
}

bool SceneObject::activeInHierarchy() const {
  for (auto* o = this; o; o = o->parent_)
    if (!o->active_) return false;
  return true;
}

Vector3 SceneObject::position() const {
  Vector3 p = localPosition;
  // Nearest parent first: scale, rotate, then move. Local x = 1 under an unrotated root at x = 5
  // with scale 2 gives 1 * 2 + 5 = 7.
  for (auto* o = parent_; o; o = o->parent_) p = o->localPosition + o->localRotation.Rotate(p * o->localScale);
  return p;
}

Quaternion SceneObject::rotation() const {
  Quaternion q = localRotation;
  for (auto* o = parent_; o; o = o->parent_) q = o->localRotation * q;
  return q;
}

void SceneObject::SetRotation(Quaternion world) {
  localRotation = parent_ ? parent_->rotation().Inverse() * world : world;
}

void SceneObject::SetPosition(Vector3 world) {
  if (!parent_) {
    localPosition = world;
    return;
  }
  Vector3 origin = parent_->position();
  Quaternion inv = parent_->rotation();
  // The conjugate equals the inverse only for a quaternion of length one.
  inv = {-inv.x, -inv.y, -inv.z, inv.w};
  Vector3 local = inv.Rotate(world - origin);
  Vector3 scale = parent_->localScale;
  for (auto* o = parent_->parent_; o; o = o->parent_) scale = scale * o->localScale;
  // Parent at x = 5 with scale 2, no rotation: world x = 7 gives (7 - 5) / 2 = 1. An axis with
  // zero scale gets 0, which avoids a division by zero.
  localPosition = {scale.x ? local.x / scale.x : 0, scale.y ? local.y / scale.y : 0,
                   scale.z ? local.z / scale.z : 0};
}

void SceneObject::KeepAcrossLoads() {
  SceneObject* root = this;
  while (root->parent_) root = root->parent_;
  root->keep_ = true;
}

// The mark is read at the current root, so a later SetParent can change the answer.
bool SceneObject::keptAcrossLoads() const {
  const SceneObject* root = this;
  while (root->parent_) root = root->parent_;
  return root->keep_;
}

Component* SceneObject::Attach(std::unique_ptr<Component> component) {
  Component* c = component.get();
  c->owner_ = this;
  c->set_name(name());
  // From here the object owns the component, so one whose hook throws stays in the list.
  components_.push_back(std::move(component));
  Engine::Current().Register(c);
  c->OnCreate();  // an exception here reaches the caller of AddComponent
  return c;
}

bool SceneObject::IsLiveComponent(const Component* c) { return !c->destroying_; }

std::string SceneObject::ToString() const { return name() + " (SceneObject)"; }

bool Component::isActiveAndEnabled() const {
  return enabled_ && owner_ && owner_->activeInHierarchy();
}

std::string Component::ToString() const {
  return (owner_ ? owner_->name() : name()) + " (" + TypeName(typeid(*this)) + ")";
}

}  // namespace engine
