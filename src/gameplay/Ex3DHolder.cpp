// The 3D holder: placement, replacement, particle scaling and turning.
#include "gameplay/Ex3DHolder.h"

#include <cmath>

#include "core/LogUtil.h"
#include "engine/Engine.h"
#include "engine/ParticleSystem.h"
#include "engine/Screen.h"
#include "resources/ResourceLoad.h"
#include "uitk/SwipeGesture.h"

namespace TarnCore {

// Shows a 3D model or particle effect inside a UI component and turns it by swipe or by a
// repeating timer step. SetUp hands the wrapper to the graph, and m_goWrapper is the pointer the
// rest of the code works through. SetModel and SetParticle load an object, keep it in Model, place
// it through the setters and pass it to Show. Each setter reads the Model handle again and does
// nothing when it is null. Dispose ends the rotation and removes its timer step.
Ex3DHolder::Ex3DHolder() : ownWrapper_(std::make_unique<uitk::ObjectWrapper>(true)), m_goWrapper(ownWrapper_.get()) {}

Ex3DHolder::~Ex3DHolder() = default;

void Ex3DHolder::Construct(const uitk::ItemDescription& description) {
  UiComponent::Construct(description);
  SetUp();
}

void Ex3DHolder::SetUp() {
  // Makes a repeated call harmless: a second pass would hand the graph an ownWrapper_ that has
  // already been moved from.
  if (setUp_ || isDisposed()) return;
  setUp_ = true;
  // Ownership goes to the graph here. Without a graph, ownWrapper_ keeps the wrapper and
  // m_goWrapper still points to it, so Show has a valid target.
  if (auto* graph = GetChild<uitk::Graph>(kGraphName)) m_goWrapper = graph->SetNativeObject(std::move(ownWrapper_));
  else LogUtil::LogWarning("3D holder '" + name() + "' has no graph named \"holder\"; its model is not embedded");
  AttachSwipeGesture()->onMove = [this](uitk::SwipeGesture& gesture) { OnSwipeMove(gesture.delta()); };
}

void Ex3DHolder::Dispose() {
  if (isDisposed()) return;
  UiComponent::Dispose();  // the graph disposes the wrapper, and so the model
  // Still set only when no graph took the wrapper, in which case nothing else disposes it.
  if (ownWrapper_) ownWrapper_->Dispose();
  m_bAutoiRotation = false;
  // At engine teardown the toolkit's timers go with the toolkit.
  if (stepAdded_ && engine::Engine::HasCurrent() && !engine::Engine::Current().tearingDown())
    uitk::Timers::Remove(RotationStep());
  stepAdded_ = false;
}

engine::Vector3 Ex3DHolder::PivotPoint(float z) const {
  // The y value is negated: a 200 by 100 holder with its pivot at (0.5, 0.5) gives (100, -50, z).
  return {width() * pivotX(), -(height() * pivotY()), z};
}

void Ex3DHolder::Show(engine::SceneObject* model, bool isSupportStencil) {
  engine::SceneObject* shown = m_goWrapper->wrapTarget();
  // The replaced model is destroyed here. The comparison lets the same object be shown again, for
  // example with another stencil setting, without destroying it.
  if (shown && shown != model) engine::Destroy(shown);
  m_goWrapper->SetWrapTarget(model, false);
  m_goWrapper->SetSupportStencil(isSupportStencil);
  InvalidateBatchingState();
}

void Ex3DHolder::SetModel(const std::string& path, engine::Vector3 scale, engine::Vector3 eulerAngles, int zPosition,
                          bool isSupportStencil) {
  engine::SceneObject* instance = ResourceLoad::LoadTemplate(path);
  // Returns before Model is touched, so a failed load leaves the previous model in place and
  // shown.
  if (!instance) {
    LogUtil::LogError("model is null , path = " + path);
    return;
  }
  SetModel_Object(instance, scale, eulerAngles, zPosition, isSupportStencil);
}

void Ex3DHolder::SetModel_Object(engine::SceneObject* instance, engine::Vector3 scale, engine::Vector3 eulerAngles,
                                 int zPosition, bool isSupportStencil) {
  // Must come before the setters, which act on whatever Model refers to.
  Model = instance;
  SetModelPosition(PivotPoint(static_cast<float>(zPosition)));
  SetModelScale(scale);
  SetModelEulerAngles(eulerAngles);
  Show(instance, isSupportStencil);
}

void Ex3DHolder::SetParticle(const std::string& path, engine::Vector3 scale, engine::Vector3 eulerAngles) {
  Model = ResourceLoad::LoadTemplate(path);
  engine::SceneObject* effect = Model.get();
  if (!effect) {
    LogUtil::LogError("SetParticle is null , path = " + path);
    return;
  }
  SetModelPosition(PivotPoint(kParticleZ));
  SetModelScale(scale);
  SetModelEulerAngles(eulerAngles);
  const int h = engine::Screen::Height();
  // A height of 0 falls back to kWideAspect, which avoids the division and makes f 1.
  const float aspect = h > 0 ? static_cast<float>(engine::Screen::Width()) / static_cast<float>(h) : kWideAspect;
  // Shrinks effects on narrower screens only: half of kWideAspect gives 0.5, while kWideAspect or
  // wider gives 1.
  const float f = aspect < kWideAspect ? aspect / kWideAspect : 1.0f;
  SetParticleScale({f, f, f});
  // Passes the wrapper's current stencil setting back in, so showing an effect does not change it.
  Show(effect, m_goWrapper->supportStencil());
}

void Ex3DHolder::SetZ(float z) {
  engine::Vector3 p = ModelPosition();
  SetModelPosition({p.x, p.y, z});
}

engine::Vector3 Ex3DHolder::ModelPosition() const {
  const engine::SceneObject* m = Model.get();
  return m ? m->localPosition : engine::Vector3{};
}

void Ex3DHolder::SetModelPosition(engine::Vector3 position) {
  if (engine::SceneObject* m = Model.get()) m->localPosition = position;
}

engine::Vector3 Ex3DHolder::ModelScale() const {
  const engine::SceneObject* m = Model.get();
  return m ? m->localScale : engine::Vector3{};
}

void Ex3DHolder::SetModelScale(engine::Vector3 scale) {
  if (engine::SceneObject* m = Model.get()) m->localScale = scale;
}

engine::Vector3 Ex3DHolder::ModelEulerAngles() const {
  const engine::SceneObject* m = Model.get();
  return m ? m->localEulerAngles() : engine::Vector3{};
}

void Ex3DHolder::SetModelEulerAngles(engine::Vector3 degrees) {
  if (engine::SceneObject* m = Model.get()) m->SetLocalEulerAngles(degrees);
}

// Assigns the scale instead of multiplying, so the local scale a particle object had before is
// replaced.
void Ex3DHolder::SetParticleScale(engine::Vector3 scale) {
  engine::SceneObject* m = Model.get();
  if (!m) return;
  for (engine::ParticleSystem* ps : m->GetComponentsInChildren<engine::ParticleSystem>(true))
    ps->sceneObject()->localScale = scale;
}

void Ex3DHolder::OnSwipeMove(engine::Vector2 delta) {
  engine::SceneObject* m = Model.get();
  if (!CanRotation || !m) return;
  if (!(std::fabs(delta.x) > std::fabs(delta.y))) return;  // turns by 0
  // Rounding comes before the threshold: 1.4 becomes 1 and is ignored, 1.6 becomes 2 and turns the
  // model by -2.
  const float a = std::nearbyint(delta.x);  // halves to even
  if (std::fabs(a) < 2) return;
  // Multiplying on the left applies the turn after the existing rotation, so a tilted model turns
  // about the fixed vertical axis and not its own.
  m->SetRotation(engine::Quaternion::AxisAngle({0, 1, 0}, -a) * m->rotation());
}

// Adding and removing each build a new callback. The owner pointer and the name are the same every
// time, whereas the lambdas cannot be compared with each other.
uitk::TimerCallback Ex3DHolder::RotationStep() const {
  // By weak handle: a step left behind by a holder that went does nothing.
  engine::Ref<Ex3DHolder> self(const_cast<Ex3DHolder*>(this));
  return {this, "OnUpdateAutoRotation", [self](void* o) {
            if (Ex3DHolder* h = self.get()) h->OnUpdateAutoRotation(o);
          }};
}

void Ex3DHolder::SetAutoRotation(bool bAuto, float speed) {
  // Stored before the early return, so a call while rotation is already on changes the speed
  // without registering the step again.
  m_autoSpeed = speed;
  if (bAuto == m_bAutoiRotation) return;
  m_bAutoiRotation = bAuto;
  uitk::Timers::Remove(RotationStep());
  stepAdded_ = false;
  if (bAuto) {
    uitk::Timers::AddUpdate(RotationStep());
    stepAdded_ = true;
  }
}

void Ex3DHolder::OnUpdateAutoRotation(void* /*o*/) {
  if (!Model) return;
  engine::Vector3 e = ModelEulerAngles();
  // The speed is added once per step with no frame-time factor: at 1.5, 60 steps turn the model 90
  // degrees.
  e.y += m_autoSpeed;
  SetModelEulerAngles(e);
}

}  // namespace TarnCore
