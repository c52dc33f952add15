// Template factories of the gameplay components, and the holder extension.
#include "gameplay/GameplayTypes.h"

#include "engine/SceneObject.h"
#include "engine/Template.h"
#include "gameplay/AnimatorExBehaviour.h"
#include "gameplay/BattleBehaviour.h"
#include "gameplay/BattleUnit.h"
#include "gameplay/CameraAdapter.h"
#include "gameplay/CollisionDetection.h"
#include "gameplay/Ex3DHolder.h"
#include "gameplay/MatBehaviour.h"
#include "gameplay/Rotate.h"
#include "ui/ExUIPackage.h"

namespace TarnGame {

namespace {

// T appears in no parameter, so callers must name it. The template's fields are ignored, which
// suits components without authored values. The return type is written out because AddComponent
// yields a T pointer where the factory returns a Component pointer.
template <class T>
void RegisterPlain(const char* type) {
  engine::Templates::RegisterComponent(
      type, [](engine::SceneObject& o, const engine::TemplateFields&) -> engine::Component* { return o.AddComponent<T>(); });
}

void RegisterAll() {
  RegisterPlain<BattleBehaviour>("BattleBehaviour");
  RegisterPlain<CameraAdapter>("CameraAdapter");
  RegisterPlain<CollisionDetection>("CollisionDetection");
  RegisterPlain<AnimatorExBehaviour>("AnimatorExBehaviour");
  RegisterPlain<Rotate>("Rotate");
  engine::Templates::RegisterComponent("BattleUnit", [](engine::SceneObject& o, const engine::TemplateFields& t) {
    auto* unit = o.AddComponent<BattleUnit>();
    // The member's own initial value is passed as the fallback, so the default stays defined in
    // one place, BattleUnit.
    unit->uId = t.GetInt("uId", unit->uId);
    return static_cast<engine::Component*>(unit);
  });
  engine::Templates::RegisterComponent("MatBehaviour", [](engine::SceneObject& o, const engine::TemplateFields& t) {
    auto* looks = o.AddComponent<MatBehaviour>();
    looks->uiMat = t.GetAsset<engine::Material>("uiMat");
    looks->battleMat = t.GetAsset<engine::Material>("battleMat");
    return static_cast<engine::Component*>(looks);
  });
  // Stores a factory, not a holder: each call of the lambda makes a new one.
  TarnCore::ExUIPackage::SetHolderExtension([] { return uitk::MakeUi<TarnCore::Ex3DHolder>(); });
}

}  // namespace

void RegisterGameplayTypes() {
  // Guards against a second registration; RegisterAll runs during the first call only.
  static const bool registered = (RegisterAll(), true);
  (void)registered;
}

}  // namespace TarnGame
