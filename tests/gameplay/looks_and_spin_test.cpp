// A character's two looks and its tint, and the spin on the game clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "EngineTest.h"
#include "engine/Material.h"
#include "engine/SceneObject.h"
#include "engine/SkinnedMeshRenderer.h"
#include "engine/Time.h"
#include "gameplay/MatBehaviour.h"
#include "gameplay/Rotate.h"

namespace {

using engine::Material;
using engine::SceneObject;
using TarnGame::MatBehaviour;

// Adds nothing to the engine fixture; it only gives these tests a suite name.
class LooksTest : public tarn_test::EngineTest {};

// Degrees apart on the circle: 359.99 and 0 are near.
float Apart(float a, float b) {
  // The remainder folds differences of more than a full turn, and the shorter way round is taken:
  // 359.99 against 0 gives 0.01.
  float d = std::fmod(std::fabs(a - b), 360.0f);
  return std::min(d, 360.0f - d);
}

TEST_F(LooksTest, TheLooksSwapOnTheRendererBelowAndTheTintChangesTheUiMaterial) {
  Material ui("hero_ui"), battle("hero_battle");
  SceneObject* hero = SceneObject::Create("Hero");
  // The renderer sits on a child, so the component on the parent has to search below itself to
  // find it.
  auto* renderer = SceneObject::Create("Body", hero)->AddComponent<engine::SkinnedMeshRenderer>();
  auto* looks = hero->AddComponent<MatBehaviour>();
  looks->uiMat = &ui;
  looks->battleMat = &battle;
  EXPECT_EQ(looks->renderer(), renderer);
  looks->SwitchMat(false);
  EXPECT_EQ(renderer->material.get(), &battle);
  looks->SwitchMat(true);
  EXPECT_EQ(renderer->material.get(), &ui);
  looks->SetUIMatColor(0.5f, 0.25f, 1, 0.75f);
  EXPECT_EQ(ui.color, (engine::Color{0.5f, 0.25f, 1, 0.75f}));

  looks->battleMat = nullptr;
  looks->SwitchMat(false);
  EXPECT_EQ(renderer->material.get(), &ui) << "no battle look: nothing changes";
}

TEST_F(LooksTest, WithoutARendererOrAUiMaterialNothingHappens) {
  Material battle("b");
  auto* looks = SceneObject::Create("Ghost")->AddComponent<MatBehaviour>();
  looks->battleMat = &battle;
  looks->SwitchMat(false);
  looks->SetUIMatColor(1, 0, 0, 1);
  EXPECT_EQ(looks->renderer(), nullptr);
  // Still white: without a UI material the tint does not fall back to the battle one.
  EXPECT_EQ(battle.color, (engine::Color{1, 1, 1, 1}));
}

TEST_F(LooksTest, TheSpinFollowsTheTimeScaleAndKeepsTheOtherAngles) {
  struct Case {
    float timeScale, degreesPerSecond;
  };
  // Ten frames of 0.05 s at 100 degrees per second turn 30 into 80, and at double time into 130;
  // at time scale 0 it stays at 30.
  for (const Case& c : {Case{0, 0}, Case{1, 100}, Case{2, 200}}) {
    SceneObject* o = SceneObject::Create("Coin");
    o->SetLocalEulerAngles({20, 30, 0});
    o->AddComponent<TarnGame::Rotate>();
    engine::Time::SetTimeScale(c.timeScale);
    Frames(10, 0.05f);  // half a second of real time
    // Compared with Apart because an angle of 0 may be read back as just under 360.
    const engine::Vector3 e = o->eulerAngles();
    EXPECT_LT(Apart(e.y, 30 + c.degreesPerSecond * 0.5f), 0.01f) << "time scale " << c.timeScale;
    EXPECT_LT(Apart(e.x, 20), 0.01f);
    EXPECT_LT(Apart(e.z, 0), 0.01f);
    engine::Destroy(o);
  }
  // The time scale is static state, so it is put back for whatever runs next.
  engine::Time::SetTimeScale(1);
}

}  // namespace
