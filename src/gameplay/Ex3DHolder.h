// Ex3DHolder: the UI widget that shows a live 3D model or particle effect in
// a 2D screen (character views), turns it when the player swipes, and may
// spin it. The toolkit makes one for every "ui://Common/3DHolder" component
// once RegisterGameplayTypes has given ExUIPackage the class.
//
// The authored component has a graph child "holder"; the holder's object
// wrapper (made with the holder, stencil support on) becomes that graph's
// native content, and the model shown is the wrapper's target. Without the
// graph the holder keeps the wrapper itself and says so.
//
// Placement: a model stands at the component's pivot point, (width x pivot
// x, -(height x pivot y), z), in the UI's units with y pointing down; z is
// the model's zPosition, 1000 for an effect. The Model* properties are the
// model's local transform; with no model, reads give zero and writes do
// nothing. Effects are scaled to the screen: on screens narrower than 16:9
// every particle object of the effect gets scale aspect / (16 / 9).
//
// Replacing what is shown destroys the object shown before (a template
// instance lets go of its bundle with it); setting the same object again
// (to rescale it) keeps it. A model that does not load is an error line and
// changes nothing shown.
//
// Turning: with CanRotation, a swipe mostly sideways turns the model about
// the world's vertical axis by minus the move rounded to whole degrees
// (halves to even), moves under 2 degrees ignored. Auto rotation adds its
// speed to the y angle once per frame (per frame, not per second) on the
// toolkit's per-frame callbacks.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/Math.h"
#include "engine/SceneObject.h"
#include "uitk/Objects.h"
#include "uitk/Timers.h"

namespace TarnCore {

class Ex3DHolder : public uitk::UiComponent {
 public:
  static constexpr const char* kGraphName = "holder";
  static constexpr float kParticleZ = 1000;
  static constexpr float kWideAspect = 1.7777778f;

  Ex3DHolder();
  ~Ex3DHolder() override;

  engine::Ref<engine::SceneObject> Model;
  bool CanRotation = false;

  // The toolkit's construction hook: builds the children, then SetUp.
  void Construct(const uitk::ItemDescription& description) override;
  // Puts the wrapper into the "holder" graph and listens for swipes; once.
  void SetUp();
  void Dispose() override;

  void SetModel(const std::string& path, engine::Vector3 scale, engine::Vector3 eulerAngles, int zPosition,
                bool isSupportStencil);
  void SetModel_Object(engine::SceneObject* instance, engine::Vector3 scale, engine::Vector3 eulerAngles,
                       int zPosition, bool isSupportStencil);
  void SetParticle(const std::string& path, engine::Vector3 scale, engine::Vector3 eulerAngles);
  void SetXYZ(float x, float y, float z) { SetModelPosition({x, y, z}); }
  void SetZ(float z);
  void SetAutoRotation(bool bAuto, float speed);
  // One rotation step.
  void OnUpdateAutoRotation(void* o = nullptr);
  // What a swipe's move of delta does.
  void OnSwipeMove(engine::Vector2 delta);

  engine::Vector3 ModelPosition() const;
  void SetModelPosition(engine::Vector3 position);
  engine::Vector3 ModelScale() const;
  void SetModelScale(engine::Vector3 scale);
  engine::Vector3 ModelEulerAngles() const;
  void SetModelEulerAngles(engine::Vector3 degrees);
  void SetParticleScale(engine::Vector3 scale);

  bool autoRotation() const { return m_bAutoiRotation; }
  float autoSpeed() const { return m_autoSpeed; }
  uitk::ObjectWrapper* wrapper() const { return m_goWrapper; }

 private:
  // Where a model stands: the component's pivot point, at depth z.
  engine::Vector3 PivotPoint(float z) const;
  // The wrapper shows model from now on; what it showed before goes.
  void Show(engine::SceneObject* model, bool isSupportStencil);
  uitk::TimerCallback RotationStep() const;

  bool m_bAutoiRotation = false;
  float m_autoSpeed = 1;
  std::unique_ptr<uitk::ObjectWrapper> ownWrapper_;  // until the graph takes it
  uitk::ObjectWrapper* m_goWrapper = nullptr;
  bool setUp_ = false;
  bool stepAdded_ = false;
};

}  // namespace TarnCore
