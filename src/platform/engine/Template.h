// Object templates: a tree of scene objects written as JSON, instantiated into
// the scene as many times as needed. One object of the tree:
//
//   { "name": "Hero", "layer": 13, "active": true,
//     "transform": { "position": [0, 1, 0], "euler": [0, 90, 0], "scale": [1, 1, 1] },
//     "components": [ { "type": "BoxCollider", "size": [1, 2, 1], "isTrigger": true },
//                     { "type": "Camera", "enabled": false, "orthographic": true } ],
//     "children": [ { "name": "Weapon" } ] }
//
// Every key is optional (name "Object", layer 0, active, identity transform,
// all values local to the parent). A component is made by the factory
// registered for its "type"; its other keys are its fields, and "enabled" is
// applied to every component. Components are created after those of the
// object's children, so a creation hook finds the whole subtree below it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <rapidjson/fwd.h>

#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {

class Component;
class SceneObject;

// Resolves an asset path named by a template field; null when not found.
using AssetLookup = std::function<Object*(const std::string& path)>;

// The fields of one component entry, with typed reads that fall back (with a
// warning naming the object and the key) when a value has the wrong type.
class TemplateFields {
 public:
  TemplateFields(const rapidjson::Value& entry, const AssetLookup& assets, std::string where);
  bool Has(const char* key) const;
  bool GetBool(const char* key, bool fallback) const;
  int GetInt(const char* key, int fallback) const;
  float GetFloat(const char* key, float fallback) const;
  std::string GetString(const char* key, const std::string& fallback = "") const;
  Vector3 GetVector3(const char* key, Vector3 fallback) const;  // [x, y, z]
  Color GetColor(const char* key, Color fallback) const;        // [r, g, b] or [r, g, b, a]
  // The asset at the path in the field; null (with a warning) when absent or
  // not a T.
  template <class T>
  T* GetAsset(const char* key) const {
    Object* o = FindAsset(key);
    T* t = dynamic_cast<T*>(o);
    if (o && !t) Warn(key, "names an asset of another type");
    return t;
  }
  const rapidjson::Value& json() const { return entry_; }
  void Warn(const char* key, const std::string& problem) const;

 private:
  Object* FindAsset(const char* key) const;
  const rapidjson::Value& entry_;
  AssetLookup assets_;
  std::string where_;
};

// Adds the component to object and applies the fields; null when it cannot.
using ComponentFactory = std::function<Component*(SceneObject& object, const TemplateFields& fields)>;

class Templates {
 public:
  // Process-wide, like the types themselves; a later registration replaces.
  // The engine's own components are registered from the start.
  static void RegisterComponent(const std::string& type, ComponentFactory factory);
  static bool IsRegistered(const std::string& type);

  // A new instance of the tree (under parent, or at the root); null, with an
  // error naming the cause, when the text is not a JSON object. An unknown
  // component type is skipped with a warning; the rest is built.
  static SceneObject* Instantiate(const std::string& json, SceneObject* parent = nullptr,
                                  const AssetLookup& assets = {});
  static SceneObject* Instantiate(const rapidjson::Value& tree, SceneObject* parent = nullptr,
                                  const AssetLookup& assets = {});
};

// An object template as an asset (a .tpl entry of an asset bundle): the tree,
// parsed once when the asset loads, and instantiated as often as needed.
class ObjectTemplate final : public Object {
 public:
  // tree must hold a JSON object.
  ObjectTemplate(std::string name, std::unique_ptr<rapidjson::Document> tree);
  ~ObjectTemplate() override;

  // A new instance of the tree in the scene (under parent, or at the root).
  // The instance's components may unload the template's own bundle as they
  // are created (a component that loads or drops packages): the tree and
  // the lookup stay held until the instance is complete.
  SceneObject* Instantiate(SceneObject* parent = nullptr) const;

  // Resolves the asset paths the tree's fields name; the bundle that loaded
  // the template sets it to look in itself, then in the other loaded bundles.
  AssetLookup assets;

 private:
  std::shared_ptr<const rapidjson::Document> tree_;
};

inline SceneObject* Instantiate(const std::string& templateJson, SceneObject* parent = nullptr,
                                const AssetLookup& assets = {}) {
  return Templates::Instantiate(templateJson, parent, assets);
}

}  // namespace engine
