// A named object of the scene: a place in the hierarchy (parent, children), a
// transform, a layer, an active switch, and the components that give it
// behaviour. The engine owns every scene object; code keeps Ref handles.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {

class Component;

class SceneObject final : public Object {
 public:
  // Creates an active object at the root of the scene (or under parent).
  static SceneObject* Create(std::string name, SceneObject* parent = nullptr);
  // The first live, active object of that name, in creation order; null if none.
  static SceneObject* Find(const std::string& name);
  ~SceneObject() override;

  // Hierarchy.
  SceneObject* parent() const { return parent_; }
  void SetParent(SceneObject* parent);
  const std::vector<SceneObject*>& children() const { return children_; }
  // A descendant by path of names separated by "/", or null.
  SceneObject* FindChild(const std::string& path) const;

  bool activeSelf() const { return active_; }
  bool activeInHierarchy() const;
  void SetActive(bool active) { active_ = active; }
  int layer() const { return layer_; }
  void set_layer(int layer) { layer_ = layer; }

  // Transform, local to the parent; world values compose the parent chain.
  Vector3 localPosition{};
  Quaternion localRotation{};
  Vector3 localScale = Vector3::One();
  Vector3 position() const;
  void SetPosition(Vector3 world);
  Quaternion rotation() const;
  void SetRotation(Quaternion world);
  // Euler angles in degrees (see Quaternion::Euler for the order).
  Vector3 localEulerAngles() const { return localRotation.ToEuler(); }
  void SetLocalEulerAngles(Vector3 degrees) { localRotation = Quaternion::Euler(degrees); }
  Vector3 eulerAngles() const { return rotation().ToEuler(); }

  // Kept across scene loads: marks the root of this object's hierarchy.
  void KeepAcrossLoads();
  bool keptAcrossLoads() const;

  // Components. AddComponent runs the new component's creation hook before it returns.
  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    return static_cast<T*>(Attach(std::make_unique<T>(std::forward<Args>(args)...)));
  }
  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && IsLiveComponent(c.get())) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && IsLiveComponent(c.get())) out.push_back(t);
    return out;
  }
  // This object's components of type T, then its descendants', depth first;
  // objects inactive in the hierarchy are skipped unless includeInactive.
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    CollectInChildren<T>(out, includeInactive);
    return out;
  }
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    auto all = GetComponentsInChildren<T>(includeInactive);
    return all.empty() ? nullptr : all.front();
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  std::string ToString() const override;

 private:
  friend class Engine;
  explicit SceneObject(std::string name);
  Component* Attach(std::unique_ptr<Component> component);
  static bool IsLiveComponent(const Component* c);
  template <class T>
  void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (destroying_ || (!includeInactive && !activeInHierarchy())) return;
    for (T* t : GetComponents<T>()) out.push_back(t);
    for (auto* child : children_) child->CollectInChildren<T>(out, includeInactive);
  }

  SceneObject* parent_ = nullptr;
  std::vector<SceneObject*> children_;
  std::vector<std::unique_ptr<Component>> components_;
  bool active_ = true;
  bool keep_ = false;
  bool destroying_ = false;
  int layer_ = 0;
};

}  // namespace engine
