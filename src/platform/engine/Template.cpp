// Instantiation of object templates, and the registry of component factories
// by type name. The registry is what keeps templates open to code the engine
// cannot see: the framework registers its own component types, and asset
// bundles carry templates that name them. The engine's own types are
// registered here, in one list, so a template can use them from the start.
#include "engine/Template.h"

#include <map>
#include <mutex>
#include <vector>

#include <rapidjson/document.h>

#include "engine/AnimationController.h"
#include "engine/AudioPlayer.h"
#include "engine/BoxCollider.h"
#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "engine/Json.h"
#include "engine/ParticleSystem.h"
#include "engine/SceneObject.h"
#include "engine/SkinnedMeshRenderer.h"

namespace engine {

// --- fields ----------------------------------------------------------------

TemplateFields::TemplateFields(const rapidjson::Value& entry, const AssetLookup& assets, std::string where)
    : entry_(entry), assets_(assets), where_(std::move(where)) {}

void TemplateFields::Warn(const char* key, const std::string& problem) const {
  EngineLog::Warning("template " + where_ + ": field '" + key + "' " + problem);
}

// The IsObject test comes first because rapidjson allows a member lookup only on an object. An
// entry of any other kind thus reads as having no fields, and each getter returns its fallback
// without a warning.
bool TemplateFields::Has(const char* key) const { return entry_.IsObject() && entry_.HasMember(key); }

bool TemplateFields::GetBool(const char* key, bool fallback) const {
  if (!Has(key)) return fallback;
  if (entry_[key].IsBool()) return entry_[key].GetBool();
  Warn(key, "is not a boolean");
  return fallback;
}

// A number written with a fraction, such as 3.0, is not an integer to rapidjson, so it gives the
// warning and the fallback, as does a value beyond the range of int.
int TemplateFields::GetInt(const char* key, int fallback) const {
  if (!Has(key)) return fallback;
  if (entry_[key].IsInt()) return entry_[key].GetInt();
  Warn(key, "is not an integer");
  return fallback;
}

float TemplateFields::GetFloat(const char* key, float fallback) const {
  if (!Has(key)) return fallback;
  // Whole numbers pass as well, so 2 and 2.0 read the same.
  if (entry_[key].IsNumber()) return entry_[key].GetFloat();
  Warn(key, "is not a number");
  return fallback;
}

std::string TemplateFields::GetString(const char* key, const std::string& fallback) const {
  if (!Has(key)) return fallback;
  if (entry_[key].IsString()) return entry_[key].GetString();
  Warn(key, "is not a text");
  return fallback;
}

namespace {
// Reads n numbers of an array into out; false if it is not such an array.
bool ReadNumbers(const rapidjson::Value& v, float* out, size_t minCount, size_t maxCount) {
  // The size is checked before any write, so out needs room for maxCount floats and no more. A
  // wrong element further on returns false with the earlier ones already written; callers then
  // drop the buffer.
  if (!v.IsArray() || v.Size() < minCount || v.Size() > maxCount) return false;
  for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
    if (!v[i].IsNumber()) return false;
    out[i] = v[i].GetFloat();
  }
  return true;
}
}  // namespace

Vector3 TemplateFields::GetVector3(const char* key, Vector3 fallback) const {
  if (!Has(key)) return fallback;
  float n[3];
  if (ReadNumbers(entry_[key], n, 3, 3)) return {n[0], n[1], n[2]};
  Warn(key, "is not an array of three numbers");
  return fallback;
}

Color TemplateFields::GetColor(const char* key, Color fallback) const {
  if (!Has(key)) return fallback;
  // Alpha is preset because a three-element array leaves the last slot untouched: [0.5, 0, 0]
  // reads as (0.5, 0, 0, 1).
  float n[4] = {0, 0, 0, 1};
  if (ReadNumbers(entry_[key], n, 3, 4)) return {n[0], n[1], n[2], n[3]};
  Warn(key, "is not an array of three or four numbers");
  return fallback;
}

// An absent key or an empty path gives null without a warning here. A value that is not a string
// is reported by GetString, comes back empty and ends the same way. An unset lookup counts as not
// found.
Object* TemplateFields::FindAsset(const char* key) const {
  if (!Has(key)) return nullptr;
  std::string path = GetString(key);
  if (path.empty()) return nullptr;
  Object* o = assets_ ? assets_(path) : nullptr;
  if (!o) Warn(key, "names asset '" + path + "', which was not found");
  return o;
}

// --- the engine's own component types --------------------------------------

namespace {

// Builds one animation state, keeping the defaults of AnimationState for length and loop when they
// are absent. The nested readers get no lookup and no location text, so the missing name is
// reported through owner, which knows the object. A state without a name is still returned.
AnimationState ReadState(const rapidjson::Value& v, const TemplateFields& owner) {
  AnimationState s;
  TemplateFields f(v, {}, "");
  s.name = f.GetString("name");
  s.length = f.GetFloat("length", s.length);
  s.loop = f.GetBool("loop", s.loop);
  s.clip = f.GetString("clip");
  if (f.Has("events") && f.json()["events"].IsArray())
    for (auto& e : f.json()["events"].GetArray()) {
      TemplateFields ef(e, {}, "");
      s.events.push_back({ef.GetFloat("time", 0), ef.GetString("function"), ef.GetString("param")});
    }
  if (s.name.empty()) owner.Warn("states", "has a state without a name");
  return s;
}

// Each factory adds its component first and fills the fields afterwards, so the creation hook has
// already run with the defaults when the template's values arrive. Passing the current value as
// the fallback leaves those defaults defined in one place, the component class.
std::map<std::string, ComponentFactory> BuiltinFactories() {
  std::map<std::string, ComponentFactory> f;
  f["BoxCollider"] = [](SceneObject& o, const TemplateFields& t) -> Component* {
    auto* c = o.AddComponent<BoxCollider>();
    c->center = t.GetVector3("center", c->center);
    c->size = t.GetVector3("size", c->size);
    c->isTrigger = t.GetBool("isTrigger", c->isTrigger);
    return c;
  };
  f["Camera"] = [](SceneObject& o, const TemplateFields& t) -> Component* {
    auto* c = o.AddComponent<Camera>();
    c->orthographic = t.GetBool("orthographic", c->orthographic);
    c->orthographicSize = t.GetFloat("orthographicSize", c->orthographicSize);
    c->fieldOfView = t.GetFloat("fieldOfView", c->fieldOfView);
    c->nearClipPlane = t.GetFloat("nearClipPlane", c->nearClipPlane);
    c->farClipPlane = t.GetFloat("farClipPlane", c->farClipPlane);
    return c;
  };
  f["AudioPlayer"] = [](SceneObject& o, const TemplateFields& t) -> Component* {
    auto* c = o.AddComponent<AudioPlayer>();
    c->clip = t.GetAsset<AudioClip>("clip");
    c->loop = t.GetBool("loop", c->loop);
    c->mute = t.GetBool("mute", c->mute);
    c->volume = t.GetFloat("volume", c->volume);
    c->playOnCreation = t.GetBool("playOnCreation", c->playOnCreation);
    return c;
  };
  f["AnimationController"] = [](SceneObject& o, const TemplateFields& t) -> Component* {
    auto* c = o.AddComponent<AnimationController>();
    c->speed = t.GetFloat("speed", c->speed);
    if (t.Has("states") && t.json()["states"].IsArray())
      for (auto& s : t.json()["states"].GetArray()) c->AddState(ReadState(s, t));
    // Play comes after the loop so that the entry state has been added by the time it is named.
    if (std::string entry = t.GetString("entry"); !entry.empty()) c->Play(entry);
    return c;
  };
  f["ParticleSystem"] = [](SceneObject& o, const TemplateFields& t) -> Component* {
    auto* c = o.AddComponent<ParticleSystem>();
    c->duration = t.GetFloat("duration", c->duration);
    c->loop = t.GetBool("loop", c->loop);
    return c;
  };
  f["SkinnedMeshRenderer"] = [](SceneObject& o, const TemplateFields& t) -> Component* {
    auto* c = o.AddComponent<SkinnedMeshRenderer>();
    c->material = t.GetAsset<Material>("material");
    return c;
  };
  return f;
}

// Registration may come from any thread at start-up; instantiation from the
// main thread. The lock covers the map, never a factory call.
struct FactoryRegistry {
  // Guards factories; both RegisterComponent and FindFactory take it.
  std::mutex mutex;
  std::map<std::string, ComponentFactory> factories = BuiltinFactories();
};

// The registry is made on first use, with the built-in factories already in it. A registration
// during static initialization therefore works, and it can replace a built-in type.
FactoryRegistry& Registry() {
  static FactoryRegistry registry;
  return registry;
}

// Returns a copy, so the lock is released before the factory runs. A factory may then register
// types or instantiate another template without blocking on the same mutex. An empty function
// means the type is unknown.
ComponentFactory FindFactory(const std::string& type) {
  auto& r = Registry();
  std::lock_guard lock(r.mutex);
  auto it = r.factories.find(type);
  return it == r.factories.end() ? ComponentFactory{} : it->second;
}

// --- building --------------------------------------------------------------

struct Node {
  // Links a created object to the JSON it came from, so the second pass can find its components.
  // Neither pointer owns anything: the JSON must outlive the node.
  SceneObject* object;
  const rapidjson::Value* json;
  std::vector<Node> children;
};

// First pass: creates the object and its whole subtree with names, layers, transforms and active
// switches, but no components. The value must be a JSON object, which both callers check.
Node BuildObjects(const rapidjson::Value& v, SceneObject* parent, const AssetLookup& assets) {
  const rapidjson::Value& json = v;
  // The name is read by a temporary reader, since warnings can only quote the object's name once
  // it is known.
  SceneObject* o = SceneObject::Create(TemplateFields(json, assets, "object").GetString("name", "Object"), parent);
  TemplateFields named(json, assets, "object '" + o->name() + "'");
  o->set_layer(named.GetInt("layer", 0));
  if (named.Has("transform")) {
    TemplateFields t(json["transform"], assets, "object '" + o->name() + "' transform");
    o->localPosition = t.GetVector3("position", o->localPosition);
    // Without "euler" the angles are zero, which is no rotation.
    o->SetLocalEulerAngles(t.GetVector3("euler", {}));
    o->localScale = t.GetVector3("scale", o->localScale);
  }
  o->SetActive(named.GetBool("active", true));
  Node node{o, &json, {}};
  if (named.Has("children")) {
    if (json["children"].IsArray())
      for (auto& child : json["children"].GetArray()) {
        if (child.IsObject()) node.children.push_back(BuildObjects(child, o, assets));
        else named.Warn("children", "holds an entry that is not an object; skipped");
      }
    else
      named.Warn("children", "is not an array");
  }
  return node;
}

// Second pass: children before their parent. For a Hero with a child Weapon, the components of
// Weapon are created first, so a hook on Hero can already find them. Within one object the order
// of the array holds.
void AddComponents(const Node& node, const AssetLookup& assets) {
  for (auto& child : node.children) AddComponents(child, assets);
  const rapidjson::Value& json = *node.json;
  if (!json.HasMember("components")) return;
  std::string where = "object '" + node.object->name() + "'";
  if (!json["components"].IsArray()) {
    TemplateFields(json, assets, where).Warn("components", "is not an array");
    return;
  }
  for (auto& entry : json["components"].GetArray()) {
    TemplateFields fields(entry, assets, where);
    // An entry that is not an object, or has no "type", reads as an empty type and is normally
    // skipped below as unknown.
    std::string type = fields.GetString("type");
    ComponentFactory factory = FindFactory(type);
    if (!factory) {
      EngineLog::Warning("template " + where + ": unknown component type '" + type + "', skipped");
      continue;
    }
    // Every component gets its own guarded call. The enabled switch is applied last, after
    // creation and the other fields, so the creation hook runs even for a component the template
    // disables.
    Engine::Guard([&] {
      Component* c = factory(*node.object, fields);
      if (c) c->set_enabled(fields.GetBool("enabled", true));
    });
  }
}

}  // namespace

void Templates::RegisterComponent(const std::string& type, ComponentFactory factory) {
  auto& r = Registry();
  std::lock_guard lock(r.mutex);
  // Replacing a factory affects later lookups only; a call in progress works on its own copy.
  r.factories[type] = std::move(factory);
}

// A type registered with an empty function also counts as not registered.
bool Templates::IsRegistered(const std::string& type) { return static_cast<bool>(FindFactory(type)); }

// Two passes, so every object of the tree exists, with its parent and active state set, before the
// first creation hook runs. The tree and the lookup must stay valid until both are done, because
// the nodes point into the JSON.
SceneObject* Templates::Instantiate(const rapidjson::Value& tree, SceneObject* parent, const AssetLookup& assets) {
  if (!tree.IsObject()) {
    EngineLog::Error("template is not a JSON object; nothing instantiated");
    return nullptr;
  }
  Node root = BuildObjects(tree, parent, assets);
  AddComponents(root, assets);
  return root.object;
}

// The document lives only for this call, which is enough: the nodes that point into it are gone
// when the inner call returns.
SceneObject* Templates::Instantiate(const std::string& json, SceneObject* parent, const AssetLookup& assets) {
  rapidjson::Document doc;
  if (std::string why = ParseJson(doc, json.data(), json.size()); !why.empty()) {
    EngineLog::Error("template is not valid JSON (" + why + "); nothing instantiated");
    return nullptr;
  }
  return Instantiate(doc, parent, assets);
}

// The tree becomes shared here, which lets a running Instantiate hold it beyond the life of this
// object.
ObjectTemplate::ObjectTemplate(std::string name, std::unique_ptr<rapidjson::Document> tree)
    : Object(std::move(name)), tree_(std::move(tree)) {}

ObjectTemplate::~ObjectTemplate() = default;

SceneObject* ObjectTemplate::Instantiate(SceneObject* parent) const {
  // Copies: this object may be destroyed before the call returns.
  std::shared_ptr<const rapidjson::Document> tree = tree_;
  // Templates::Instantiate takes the lookup by reference, so passing the member itself would leave
  // it dangling if a creation hook destroyed this template.
  AssetLookup lookup = assets;
  return Templates::Instantiate(static_cast<const rapidjson::Value&>(*tree), parent, lookup);
}

}  // namespace engine
