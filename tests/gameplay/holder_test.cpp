// The 3D holder as the toolkit builds it for "ui://Common/3DHolder": the
// model's placement, replacement and its bundle, effects scaled to the
// screen, swipes, the per-frame spin, and uses without a model.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GameplayTest.h"
#include "engine/Input.h"
#include "engine/Screen.h"
#include "gameplay/Ex3DHolder.h"
#include "gameplay/GameplayTypes.h"
#include "ui/ExUIPackage.h"
#include "uitk/Package.h"
#include "uitk/Root.h"
#include "uitk/Timers.h"

namespace {

using engine::SceneObject;
using engine::Vector3;
using TarnCore::Ex3DHolder;

// Assets are stored under this prefix and with an extension, while the holder is given the short
// form, such as "hero/knight".
const std::string kRoot = "assets/runresource/assetbundle/";

constexpr const char* kCommon = R"({"name": "Common", "items": [
  {"name": "3DHolder", "width": 200, "height": 100, "pivot": [0.5, 0.5],
   "children": [{"name": "holder", "type": "graph", "width": 200, "height": 100}]}]})";

// The tolerance absorbs the rounding of float arithmetic, above all where angles are set and read
// back.
void ExpectNear(Vector3 got, Vector3 want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, 1e-3f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-3f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-3f) << what;
}

class HolderTest : public tarn_test::GameplayTest {
 protected:
  HolderTest() {
    // Each model has a bundle of its own, so that the unloading of one can be seen while the other
    // stays. In the effect, Sparks and Trail have a particle system and Glow has none, which is
    // what the scaling test tells apart.
    WriteBundles({{"res/knight.abx", {{kRoot + "hero/knight.tpl", R"({"name": "Knight"})"}}},
                  {"res/mage.abx", {{kRoot + "hero/mage.tpl", R"({"name": "Mage"})"}}},
                  {"res/fx.abx",
                   {{kRoot + "fx/sparks.tpl", R"({"name": "Sparks", "components": [{"type": "ParticleSystem"}],
                       "children": [{"name": "Trail", "components": [{"type": "ParticleSystem"}]},
                                    {"name": "Glow"}]})"}}}});
    // The types and the toolkit are set up before the package creates the item, since the object's
    // class is settled when it is made.
    TarnGame::RegisterGameplayTypes();
    TarnCore::ExUIPackage::InitUiToolkit();
    uitk::Package::AddPackage(kCommon, "test", [](const std::string&) { return std::nullopt; }, [] {});
    holder_ = Holder();
  }
  // A holder as the toolkit makes it, owned by the test.
  Ex3DHolder* Holder() {
    auto object = uitk::Package::CreateObject("Common", "3DHolder");
    auto* holder = dynamic_cast<Ex3DHolder*>(object.get());
    // Ownership moves to the test only after the cast has succeeded. Otherwise the local pointer
    // frees the object and the caller gets null.
    if (holder) owned_.reset(static_cast<uitk::UiComponent*>(object.release()));
    return holder;
  }
  // Needs a shown model; there is no check for an empty one here.
  float TurnY() const { return holder_->Model->eulerAngles().y; }

  uitk::UiPtr<uitk::UiComponent> owned_;
  // Does not own: it points to the object that owned_ holds, and stays usable after owned_ is
  // moved into a window for as long as that window keeps the object.
  Ex3DHolder* holder_;
};

TEST_F(HolderTest, AModelStandsAtThePivotAndReplacingItDestroysTheOldOneButNotTheSameOne) {
  ASSERT_NE(holder_, nullptr) << "the toolkit makes the holder class for the item";
  auto* graph = holder_->GetChild<uitk::Graph>(Ex3DHolder::kGraphName);
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->nativeObject(), holder_->wrapper());
  const int batches = holder_->batchVersion();

  holder_->SetModel("hero/knight", {2, 2, 2}, {0, 180, 0}, 50, false);
  // The reference does not keep the model alive. It turns false once the object is destroyed,
  // which is how the checks below see the old model go.
  engine::Ref<SceneObject> knight = holder_->Model;
  ASSERT_TRUE(knight);
  // The pivot of 0.5 on a 200 x 100 item gives 100 across and 50 down, which is -50 with y
  // pointing up. The z is the depth passed to SetModel.
  ExpectNear(holder_->ModelPosition(), {100, -50, 50}, "at the pivot");
  ExpectNear(holder_->ModelScale(), {2, 2, 2}, "scale");
  ExpectNear(holder_->ModelEulerAngles(), {0, 180, 0}, "angles");
  EXPECT_EQ(holder_->wrapper()->wrapTarget(), knight.get());
  EXPECT_FALSE(holder_->wrapper()->supportStencil());
  EXPECT_GT(holder_->batchVersion(), batches);

  holder_->SetModel_Object(knight.get(), {3, 3, 3}, {0, 90, 0}, 20, true);  // rescaled, not replaced
  Frame();
  ASSERT_TRUE(knight) << "setting the shown model again keeps it";
  ExpectNear(holder_->ModelScale(), {3, 3, 3}, "rescaled");
  EXPECT_TRUE(holder_->wrapper()->supportStencil());

  // A model that cannot be loaded is logged and changes nothing, so the knight remains both the
  // model and the wrapped target.
  holder_->SetModel("hero/none", {1, 1, 1}, {}, 0, false);
  EXPECT_TRUE(log_.Contains("model is null , path = hero/none"));
  EXPECT_EQ(holder_->Model.get(), knight.get());

  holder_->SetModel("hero/mage", {1, 1, 1}, {}, 0, false);
  Frame();
  EXPECT_FALSE(knight) << "the old model goes";
  EXPECT_EQ(holder_->wrapper()->wrapTarget()->name(), "Mage");
  // 12 frames of 0.125 s are 1.5 s, enough for the check that comes a second after the release.
  Frames(12, 0.125f);  // the unused check, a second later
  EXPECT_FALSE(Loaded("res/knight.abx")) << "with its instance gone, nothing holds its bundle";
  EXPECT_TRUE(Loaded("res/mage.abx"));
}

TEST_F(HolderTest, EffectsAreScaledToNarrowScreensAndStandInFront) {
  struct Case {
    int w, h;
    float scale;
  };
  // The factor is the screen's aspect divided by 16:9, capped at 1. 1024 x 768 gives 1.333 / 1.778
  // = 0.75, while the wider 2400 x 1080 stays at 1.
  for (const Case& c : {Case{1024, 768, 0.75f}, Case{1920, 1080, 1}, Case{2400, 1080, 1}}) {
    engine::Screen::SetSize(c.w, c.h);
    holder_->SetParticle("fx/sparks", {1, 1, 1}, {0, 0, 0});
    SceneObject* sparks = holder_->Model.get();
    ASSERT_NE(sparks, nullptr);
    EXPECT_FLOAT_EQ(holder_->ModelPosition().z, Ex3DHolder::kParticleZ);
    ExpectNear(sparks->localScale, {c.scale, c.scale, c.scale}, "the effect's own system");
    ExpectNear(sparks->FindChild("Trail")->localScale, {c.scale, c.scale, c.scale}, "a system below");
    ExpectNear(sparks->FindChild("Glow")->localScale, {1, 1, 1}, "no system: left alone");
  }
  engine::Ref<SceneObject> shown = holder_->Model;
  // Unlike SetModel, a failed SetParticle empties Model, although the wrapper goes on showing the
  // earlier effect.
  holder_->SetParticle("fx/none", {1, 1, 1}, {});
  EXPECT_TRUE(log_.Contains("SetParticle is null , path = fx/none"));
  EXPECT_FALSE(holder_->Model);
  EXPECT_EQ(holder_->wrapper()->wrapTarget(), shown.get()) << "what is shown stays";
}

TEST_F(HolderTest, SwipesTurnInWholeStepsOfAtLeastTwoDegrees) {
  holder_->SetModel("hero/knight", {1, 1, 1}, {0, 0, 0}, 0, false);
  holder_->OnSwipeMove({10, 0});
  EXPECT_NEAR(TurnY(), 0, 1e-3f) << "not while rotation is off";
  holder_->CanRotation = true;
  struct Case {
    float dx, dy, turn;
  };
  // The turn is the horizontal movement rounded and negated, and dropped below 2. 1.4 rounds to 1
  // and does nothing; 1.5 rounds to 2; 2.5 also gives 2, as halves go to the even number. The last
  // case moves further vertically than horizontally and is not taken as a turn.
  for (const Case& c : {Case{1.5f, 0, -2}, Case{0.5f, 0, 0}, Case{1.4f, 0, 0}, Case{-3.6f, 0, 4}, Case{2.5f, 0, -2},
                        Case{3, 5, 0}}) {
    // Starting from 90 each time keeps the cases independent and the result away from the wrap at
    // 0: a turn of -2 reads 88, not 358.
    holder_->SetModelEulerAngles({0, 90, 0});
    holder_->OnSwipeMove({c.dx, c.dy});
    EXPECT_NEAR(TurnY(), 90 + c.turn, 1e-3f) << c.dx << ", " << c.dy;
  }

  // The same through the toolkit's gesture: a finger down on the holder.
  uitk::Root::Instance().SetContentScaleFactor(engine::Screen::Width(), engine::Screen::Height());
  uitk::Window window;
  window.SetContentPane(std::move(owned_));
  window.Show();
  holder_->SetModelEulerAngles({0, 90, 0});
  // Touches count y from the bottom, so this is 50 below the top edge and within the holder's 200
  // x 100 area.
  const engine::Vector2 on{50, static_cast<float>(engine::Screen::Height()) - 50};
  engine::Input::SetTouches({{0, on, {}, engine::TouchPhase::Began}});
  Frame();
  // The position stays the same; the movement field alone carries the swipe, and -3.6 turns the
  // model from 90 to 94.
  engine::Input::SetTouches({{0, on, {-3.6f, 0}, engine::TouchPhase::Moved}});
  Frame();
  EXPECT_NEAR(TurnY(), 94, 1e-3f);
}

TEST_F(HolderTest, AutoRotationStepsOncePerFrameHoweverOftenItIsSwitchedOn) {
  holder_->SetModel("hero/knight", {1, 1, 1}, {0, 10, 0}, 0, false);
  // Counted relative to this value, because other timers may already be running.
  const size_t before = uitk::Timers::Count();
  holder_->SetAutoRotation(true, 2);
  holder_->SetAutoRotation(true, 2);
  EXPECT_EQ(uitk::Timers::Count(), before + 1);
  // 10 + 3 * 2 = 16. Two timers running at once would have given 22.
  Frames(3);
  EXPECT_NEAR(holder_->ModelEulerAngles().y, 16, 1e-3f);
  holder_->SetAutoRotation(true, 5);  // the speed changes at any time
  Frame();
  EXPECT_NEAR(holder_->ModelEulerAngles().y, 21, 1e-3f);
  holder_->SetAutoRotation(false, 5);
  EXPECT_EQ(uitk::Timers::Count(), before);
  Frames(3);
  EXPECT_NEAR(holder_->ModelEulerAngles().y, 21, 1e-3f);
}

TEST_F(HolderTest, WithoutAModelReadsAreZeroAndWritesDoNothing) {
  holder_->SetModelPosition({1, 2, 3});
  holder_->SetZ(4);
  holder_->SetModelScale({2, 2, 2});
  holder_->SetModelEulerAngles({0, 45, 0});
  holder_->SetParticleScale({2, 2, 2});
  // Rotation is switched on so that the missing model is the only thing left to stop the swipe.
  holder_->CanRotation = true;
  holder_->OnSwipeMove({10, 0});
  holder_->SetAutoRotation(true, 1);
  Frame();
  ExpectNear(holder_->ModelPosition(), {}, "position");
  ExpectNear(holder_->ModelScale(), {}, "scale");
  ExpectNear(holder_->ModelEulerAngles(), {}, "angles");
}

TEST_F(HolderTest, DisposingTheHolderDestroysItsModelAndStopsTheSpin) {
  holder_->SetModel("hero/knight", {1, 1, 1}, {}, 0, false);
  engine::Ref<SceneObject> knight = holder_->Model;
  const size_t before = uitk::Timers::Count();
  holder_->SetAutoRotation(true, 1);
  // The timer is gone at once, but the model only after the next frame. From here on holder_
  // points to a freed object and must not be used.
  owned_.reset();
  EXPECT_EQ(uitk::Timers::Count(), before);
  Frame();
  EXPECT_FALSE(knight);
}

}  // namespace
