// What the game's content is made of, as the framework's helpers use it:
// templates instantiated into the scene with their transforms, layers and
// components; particle systems started with their children; materials shared
// by renderers; Euler angles read back as they were set; and the sweeps that
// "unload unused assets" runs.
#include <string>
#include <vector>

#include "EngineTest.h"
#include "engine/AnimationController.h"
#include "engine/AudioPlayer.h"
#include "engine/BoxCollider.h"
#include "engine/Camera.h"
#include "engine/Material.h"
#include "engine/Memory.h"
#include "engine/ParticleSystem.h"
#include "engine/SceneObject.h"
#include "engine/SkinnedMeshRenderer.h"
#include "engine/Template.h"

using namespace engine;
using tarn_test::EngineTest;

namespace {

void ExpectNear(Vector3 got, Vector3 want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, 1e-3) << what;
  EXPECT_NEAR(got.y, want.y, 1e-3) << what;
  EXPECT_NEAR(got.z, want.z, 1e-3) << what;
}

using TemplateTest = EngineTest;

TEST_F(TemplateTest, AnInstanceCarriesItsTreeTransformsLayersAndComponents) {
  // The test owns both assets, and they outlive the uses below. The template reaches them only
  // through the lookup, so the later address checks show that the components refer to these very
  // objects.
  Material uiLook("hero_ui", {1, 0, 0, 1});
  AudioClip shout("shout", 0.5f);
  // Maps exactly the two paths that the template names; for others it gives null, which stands for
  // an asset not found.
  AssetLookup assets = [&](const std::string& path) -> Object* {
    if (path == "materials/hero_ui.mat") return &uiLook;
    if (path == "sounds/shout.wav") return &shout;
    return nullptr;
  };
  // Most values differ from what a component would have if the field were ignored, such as
  // "playOnCreation": false or "enabled": false, so a skipped field shows up in the checks.
  const char* hero = R"({
    "name": "Hero", "layer": 11,
    "transform": {"position": [1, 2, 3], "euler": [0, 90, 0], "scale": [2, 2, 2]},
    "components": [
      {"type": "BoxCollider", "size": [1, 2, 1], "isTrigger": true},
      {"type": "AudioPlayer", "clip": "sounds/shout.wav", "loop": true, "playOnCreation": false},
      {"type": "AnimationController", "states": [{"name": "idle", "length": 2, "loop": true}], "entry": "idle"},
      {"type": "Camera", "orthographic": true, "orthographicSize": 3, "enabled": false}],
    "children": [
      {"name": "Body", "layer": 12, "transform": {"position": [1, 0, 0]},
       "components": [{"type": "SkinnedMeshRenderer", "material": "materials/hero_ui.mat"}],
       "children": [{"name": "Glow", "active": false, "components": [{"type": "ParticleSystem", "loop": true}]}]}]
  })";
  SceneObject* o = Instantiate(hero, nullptr, assets);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->name(), "Hero");
  EXPECT_EQ(o->layer(), 11);
  ExpectNear(o->localPosition, {1, 2, 3}, "position");
  ExpectNear(o->localEulerAngles(), {0, 90, 0}, "euler");
  ExpectNear(o->localScale, {2, 2, 2}, "scale");

  auto* box = o->GetComponent<BoxCollider>();
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->isTrigger);
  ExpectNear(box->size, {1, 2, 1}, "box size");
  auto* sound = o->GetComponent<AudioPlayer>();
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->clip.get(), &shout);
  EXPECT_TRUE(sound->loop);
  EXPECT_FALSE(sound->playOnCreation);
  auto* anim = o->GetComponent<AnimationController>();
  ASSERT_TRUE(anim);
  // The entry state is current right after the instantiation, before any frame has run.
  EXPECT_EQ(anim->GetCurrentStateInfo().name, "idle");
  auto* cam = o->GetComponent<Camera>();
  ASSERT_TRUE(cam);
  // A disabled component is still built and still found by GetComponent.
  EXPECT_FALSE(cam->enabled());
  EXPECT_TRUE(cam->orthographic);
  EXPECT_FLOAT_EQ(cam->orthographicSize, 3);

  // The world position checked below works out in steps: local (1, 0, 0) is doubled to (2, 0, 0),
  // turned by 90 degrees about y to (0, 0, -2), and moved by the parent's (1, 2, 3) to (1, 2, 1).
  SceneObject* body = o->FindChild("Body");
  ASSERT_TRUE(body);
  EXPECT_EQ(body->layer(), 12);
  // The child stands 1 unit along the parent's turned, doubled x axis.
  ExpectNear(body->position(), {1, 2, 1}, "child world position");
  // Body sets no angles of its own, so its world rotation is the parent's.
  ExpectNear(body->eulerAngles(), {0, 90, 0}, "child world euler");
  ASSERT_TRUE(o->GetComponentInChildren<SkinnedMeshRenderer>());
  EXPECT_EQ(o->GetComponentInChildren<SkinnedMeshRenderer>()->material.get(), &uiLook);
  // A slash in the path goes down one level, and an inactive object is found as well.
  SceneObject* glow = o->FindChild("Body/Glow");
  ASSERT_TRUE(glow);
  EXPECT_FALSE(glow->activeSelf());
  EXPECT_TRUE(glow->GetComponent<ParticleSystem>()->loop);

  // Each instantiation is a new tree.
  SceneObject* second = Instantiate(hero, nullptr, assets);
  ASSERT_TRUE(second);
  EXPECT_NE(second, o);
  EXPECT_NE(second->FindChild("Body"), body);
}

TEST_F(TemplateTest, BadTemplatesGiveNullOrSkipWhatTheyCannotBuild) {
  // Text that is no JSON, or JSON that is no object, gives no tree at all. Faults inside a valid
  // object cost only the part concerned, as the second half shows.
  EXPECT_EQ(Instantiate("{ not json"), nullptr);
  EXPECT_TRUE(log_.Contains("not valid JSON"));
  EXPECT_EQ(Instantiate("[1, 2]"), nullptr);
  EXPECT_TRUE(log_.Contains("not a JSON object"));

  log_.Clear();
  // No lookup is passed, so the material path cannot be found. The four faults are in one template
  // to show that each is reported and none stops the rest.
  SceneObject* o = Instantiate(R"({"name": "Prop", "layer": "high",
      "components": [{"type": "Teleporter"}, {"type": "SkinnedMeshRenderer", "material": "gone.mat"},
                     {"type": "BoxCollider", "size": [1, 2]}]})");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->layer(), 0);
  EXPECT_TRUE(log_.Contains("'layer' is not an integer"));
  EXPECT_TRUE(log_.Contains("unknown component type 'Teleporter'"));
  EXPECT_TRUE(log_.Contains("names asset 'gone.mat', which was not found"));
  ASSERT_TRUE(o->GetComponent<SkinnedMeshRenderer>());
  // The renderer is kept with an empty material; a missing asset does not remove the component
  // that names it.
  EXPECT_FALSE(o->GetComponent<SkinnedMeshRenderer>()->material);
  // Two numbers where three are needed: the whole size falls back to (1, 1, 1), and the 2 that was
  // given is not used in part.
  ExpectNear(o->GetComponent<BoxCollider>()->size, {1, 1, 1}, "size falls back");
}

TEST_F(TemplateTest, RegisteredTypesAreBuiltAfterTheirChildren) {
  struct Counter : Component {
    size_t below = 0;
    // Counts the component itself and those below it, inactive ones included, at the moment of
    // creation. The result therefore depends on what has been built by then.
    void OnCreate() override { below = sceneObject()->GetComponentsInChildren<Counter>(true).size(); }
  };
  Templates::RegisterComponent("Counter", [](SceneObject& o, const TemplateFields&) -> Component* {
    return o.AddComponent<Counter>();
  });
  // A chain of three objects with one counter each. If the parents' components came first, the
  // root would count only itself, 1 instead of 3.
  SceneObject* o = Instantiate(R"({"components": [{"type": "Counter"}],
      "children": [{"components": [{"type": "Counter"}], "children": [{"components": [{"type": "Counter"}]}]}]})");
  ASSERT_TRUE(o);
  // At its creation the root already finds its own counter and both below.
  EXPECT_EQ(o->GetComponent<Counter>()->below, 3u);
  // The innermost object has nothing below it and finds only its own counter.
  EXPECT_EQ(o->children().at(0)->children().at(0)->GetComponent<Counter>()->below, 1u);
}

// --- particle systems ------------------------------------------------------

using ParticleTest = EngineTest;

TEST_F(ParticleTest, PlayWithChildrenStartsTheActiveSystemsBelowForTheirDuration) {
  auto* root = SceneObject::Create("Effect");
  auto* top = root->AddComponent<ParticleSystem>();
  top->duration = 1;
  auto* spark = SceneObject::Create("Spark", root)->AddComponent<ParticleSystem>();
  spark->duration = 2;
  auto* hidden = SceneObject::Create("Hidden", root);
  auto* smoke = SceneObject::Create("Smoke", hidden)->AddComponent<ParticleSystem>();
  // Smoke stays active itself but is inactive through its parent, so the test covers inherited
  // inactivity.
  hidden->SetActive(false);

  // Without an argument Play takes the children along; Play(false) further down starts just the
  // one system.
  top->Play();
  EXPECT_TRUE(top->isPlaying());
  EXPECT_TRUE(spark->isPlaying());
  EXPECT_FALSE(smoke->isPlaying());  // inactive: left alone
  Frames(3, 0.5f);                   // 1.5 s of game time
  // After 3 x 0.5 = 1.5 s the system with duration 1 has ended, while the one with duration 2
  // still runs.
  EXPECT_FALSE(top->isPlaying());
  EXPECT_TRUE(spark->isPlaying());
  // The top system has already ended by itself, yet Stop must still reach the child that is
  // playing.
  top->Stop();
  EXPECT_FALSE(spark->isPlaying());

  spark->Play(false);
  top->Play(false);
  // Both systems were started separately; stopping only the top one must leave its child running.
  top->Stop(false);
  EXPECT_TRUE(spark->isPlaying());
  // By default the search leaves out what is below an inactive object, so smoke is counted only
  // when inactive objects are asked for.
  EXPECT_EQ(root->GetComponentsInChildren<ParticleSystem>().size(), 2u);
  EXPECT_EQ(root->GetComponentsInChildren<ParticleSystem>(true).size(), 3u);
}

// --- materials and renderers -----------------------------------------------

using MaterialTest = EngineTest;

TEST_F(MaterialTest, RenderersShareTheMaterialTheyAreGivenAndItsColour) {
  Material ui("ui"), battle("battle", {0.2f, 0.2f, 0.2f, 1});
  auto* a = SceneObject::Create("A")->AddComponent<SkinnedMeshRenderer>();
  auto* b = SceneObject::Create("B")->AddComponent<SkinnedMeshRenderer>();
  a->material = &ui;
  b->material = &ui;
  // Changed after both renderers were given the material, so the new colour is visible through
  // them only if they share it and hold no copy.
  ui.color = {0.5f, 0.25f, 1, 0.5f};
  EXPECT_EQ(b->material->color, (Color{0.5f, 0.25f, 1, 0.5f}));
  // Giving one renderer another material replaces its reference and leaves the shared material,
  // and the other renderer, as they were.
  a->material = &battle;
  EXPECT_EQ(a->material->color, (Color{0.2f, 0.2f, 0.2f, 1}));
  EXPECT_EQ(b->material.get(), &ui);
}

TEST_F(MaterialTest, ARendererWhoseMaterialIsGoneHasNone) {
  auto* r = SceneObject::Create("A")->AddComponent<SkinnedMeshRenderer>();
  {
    // Destroyed at the end of the block while the renderer still refers to it; the handle must
    // then read as empty instead of dangling.
    Material temporary("temporary");
    r->material = &temporary;
    EXPECT_TRUE(r->material);
  }
  EXPECT_FALSE(r->material);
}

// --- transforms ------------------------------------------------------------

using TransformTest = EngineTest;

TEST_F(TransformTest, EulerAnglesReadBackAsTheyWereSet) {
  // Each x is within 90 degrees of level, 300 being the same as -60. In that range a rotation has
  // one set of angles, so it can read back as it was set.
  const Vector3 cases[] = {{0, 0, 0},   {0, 90, 0},    {30, 45, 60}, {10, 200, 350},
                           {80, 10, 5}, {300, 120, 15}, {0, 359, 0}};
  auto* o = SceneObject::Create("Model");
  for (auto& e : cases) {
    o->SetLocalEulerAngles(e);
    ExpectNear(o->localEulerAngles(), e, "euler");
  }
  // Looking straight down only y minus z counts: y carries it.
  o->SetLocalEulerAngles({90, 30, 20});
  // 30 - 20 = 10 goes to y, and z reads 0.
  ExpectNear(o->localEulerAngles(), {90, 10, 0}, "looking down");
  // Angles outside 0..360 come back wrapped.
  o->SetLocalEulerAngles({0, -90, 0});
  ExpectNear(o->localEulerAngles(), {0, 270, 0}, "negative y");
  // A turn about y moves the forward axis towards +x.
  o->SetLocalEulerAngles({0, 90, 0});
  ExpectNear(o->localRotation.Rotate({0, 0, 1}), {1, 0, 0}, "forward");
}

TEST_F(TransformTest, WorldRotationAndPositionComposeTheParentsScaleAndTurn) {
  auto* parent = SceneObject::Create("Parent");
  parent->SetLocalEulerAngles({0, 90, 0});
  parent->localScale = {2, 2, 2};
  parent->localPosition = {10, 0, 0};
  auto* child = SceneObject::Create("Child", parent);
  child->localPosition = {0, 0, 1};
  child->SetLocalEulerAngles({0, 30, 0});
  // Local (0, 0, 1) is doubled to (0, 0, 2), turned by 90 degrees about y to (2, 0, 0), and moved
  // by (10, 0, 0) to (12, 0, 0).
  ExpectNear(child->position(), {12, 0, 0}, "world position");
  // Turns about the same axis add up: 90 + 30 = 120.
  ExpectNear(child->eulerAngles(), {0, 120, 0}, "world euler");
  // Setting a world rotation takes the parent's turn off again: 45 - 90 = -45, read back as 315.
  child->SetRotation(Quaternion::Euler({0, 45, 0}));
  ExpectNear(child->localEulerAngles(), {0, 315, 0}, "local from world");
  // The offset from the parent is (0, 4, 0); the turn about y leaves it alone and the scale of 2
  // halves it to (0, 2, 0).
  child->SetPosition({10, 4, 0});
  ExpectNear(child->localPosition, {0, 2, 0}, "local from world position");
}

// --- the unused-asset sweep ------------------------------------------------

using MemoryTest = EngineTest;

TEST_F(MemoryTest, UnloadUnusedAssetsRunsEverySweepInOrderAndIsDoneNextFrame) {
  std::vector<std::string> ran;
  Memory::AddUnusedAssetSweep([&] { ran.push_back("bundles"); });
  int gone = Memory::AddUnusedAssetSweep([&] { ran.push_back("removed"); });
  // Placed between two working sweeps, so "textures" appears only if the exception is caught and
  // the sweeps after it still run.
  Memory::AddUnusedAssetSweep([&] { throw std::runtime_error("sweep failed"); });
  Memory::AddUnusedAssetSweep([&] { ran.push_back("textures"); });
  Memory::RemoveUnusedAssetSweep(gone);

  Memory::CollectGarbage();
  auto op = Memory::UnloadUnusedAssets();
  ASSERT_TRUE(op);
  // The sweeps have run by the time the call returns, without a frame. The list also shows that
  // CollectGarbage started none of them, or "bundles" would be there twice.
  EXPECT_EQ(ran, (std::vector<std::string>{"bundles", "textures"}));
  EXPECT_TRUE(log_.Contains("sweep failed"));
  // The work is over, but the operation reports done only after the next frame, so a caller that
  // waits on it waits at least that long.
  EXPECT_FALSE(op->isDone());
  Frame();
  EXPECT_TRUE(op->isDone());
  EXPECT_FLOAT_EQ(op->progress(), 1);
}

}  // namespace
