// Registration of the engine types.
#include "luabind/EngineTypes.h"

#include <fmt/format.h>

namespace luabind {

namespace {
// The object's first live component of the registered class named
// typeName ("TarnGame.BattleBehaviour"), or of a class derived from it; nil
// when it has none. A name no class has is an error: a misspelt name should
// not read as a missing component.
engine::Component* GetComponentByName(engine::SceneObject& object, std::string typeName) {
  const ClassInfo* cls = Registry::Global().Find(typeName);
  if (!cls) throw BindError("no class named '" + typeName + "'");
  // The loop below calls fromObject, so a class registered without that conversion has to be
  // turned away first.
  if (!cls->fromObject) throw BindError("'" + typeName + "' is not a component class");
  // The wanted class is known only by name at run time, so the components are fetched as the base
  // type and fromObject picks the match. When several fit, the first in GetComponents order wins.
  for (engine::Component* c : object.GetComponents<engine::Component>())
    if (cls->fromObject(c)) return c;
  return nullptr;
}
}  // namespace

// A static flag makes repeat calls return at once. It is set before the first builder runs, so a
// call made during registration returns too instead of registering twice. Nothing locks it, so
// calls belong on one thread.
void RegisterEngineTypes() {
  static bool done = false;
  if (done) return;
  done = true;

  // Values first: members of the classes below name them.
  ClassBuilder<engine::Vector2>("Engine", "Vector2")
      .Constructor<float, float>()
      .Field("x", &engine::Vector2::x)
      .Field("y", &engine::Vector2::y)
      .Eq()
      .ToString([](const void* p) {
        // p arrives untyped, so the cast must name the same type as the builder around it. A
        // vector of 1 and 2.5 prints as (1.00, 2.50).
        auto* v = static_cast<const engine::Vector2*>(p);
        return fmt::format("({:.2f}, {:.2f})", v->x, v->y);
      });
  ClassBuilder<engine::Vector3>("Engine", "Vector3")
      .Constructor<float, float, float>()
      .Field("x", &engine::Vector3::x)
      .Field("y", &engine::Vector3::y)
      .Field("z", &engine::Vector3::z)
      .Method("Dot", &engine::Vector3::Dot)
      .Property("magnitude", &engine::Vector3::Length)
      .Eq()
      .ToString([](const void* p) {
        auto* v = static_cast<const engine::Vector3*>(p);
        return fmt::format("({:.2f}, {:.2f}, {:.2f})", v->x, v->y, v->z);
      });
  ClassBuilder<engine::Color>("Engine", "Color")
      .Constructor<float, float, float, float>()
      .Field("r", &engine::Color::r)
      .Field("g", &engine::Color::g)
      .Field("b", &engine::Color::b)
      .Field("a", &engine::Color::a)
      .Eq()
      .ToString([](const void* p) {
        auto* c = static_cast<const engine::Color*>(p);
        // Three decimals keep small channel steps visible: 1/255 prints as 0.004, where two
        // decimals would show 0.00.
        return fmt::format("RGBA({:.3f}, {:.3f}, {:.3f}, {:.3f})", c->r, c->g, c->b, c->a);
      });

  ClassBuilder<engine::Object>("Engine", "Object")
      .Method("GetInstanceID", &engine::Object::GetInstanceID)
      .Property("name", [](engine::Object& o) { return o.name(); },
                [](engine::Object& o, std::string n) { o.set_name(std::move(n)); })
      .Static("Destroy", [](engine::Object* o) { engine::Destroy(o); });

  // GetComponent is bound to a free function whose first parameter is the object. localPosition
  // and localScale are bound to data members, while position goes through a getter and
  // SetPosition. activeSelf and parent get no setter here.
  ClassBuilder<engine::SceneObject>("Engine", "SceneObject")
      .Base<engine::Object>()
      .Static("Create", [](std::string name) { return engine::SceneObject::Create(std::move(name)); })
      .Static("Find", [](std::string name) { return engine::SceneObject::Find(name); })
      .Method("SetActive", &engine::SceneObject::SetActive)
      .Property("activeSelf", &engine::SceneObject::activeSelf)
      .Property("layer", &engine::SceneObject::layer, &engine::SceneObject::set_layer)
      .Property("parent", &engine::SceneObject::parent)
      .Method("FindChild", &engine::SceneObject::FindChild)
      .Method("GetComponent", &GetComponentByName)
      .Field("localPosition", &engine::SceneObject::localPosition)
      .Field("localScale", &engine::SceneObject::localScale)
      .Property("position", &engine::SceneObject::position, &engine::SceneObject::SetPosition);

  ClassBuilder<engine::Component>("Engine", "Component")
      .Base<engine::Object>()
      .Property("sceneObject", &engine::Component::sceneObject)
      .Property("enabled", &engine::Component::enabled, &engine::Component::set_enabled);

}

}  // namespace luabind
