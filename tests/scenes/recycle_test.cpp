// Getting rid of scene objects: the recycle root, recycling now and after a
// delay of game time (asked for or authored), and the hierarchy helpers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ResourceTestSupport.h"
#include "core/InstanceManager.h"
#include "engine/Component.h"
#include "engine/ParticleSystem.h"
#include "engine/SceneObject.h"
#include "resources/ResourceLoad.h"
#include "scenes/DelayedDestroy.h"
#include "scenes/RecycleManager.h"
#include "scenes/SceneObjectUtil.h"

namespace {

using engine::Ref;
using engine::SceneObject;
using engine::Vector3;
using TarnCore::DelayedDestroy;
using TarnCore::RecycleManager;
using TarnCore::SceneObjectUtil;

// Runs real engine frames and checks where a discarded object is and when it stops existing.
// Objects whose end matters are held in Ref handles, which read as false once the object is
// destroyed. Frames have to pass between a request and its check, since removal comes at a frame's
// end or after enough game time has been added up. The bundle files are written before templates
// are loaded from them, and the hierarchy helpers are checked without any frame.
const Vector3 kFar{100000, 100000, 100000};
const std::string kRoot = "assets/runresource/assetbundle/";

class RecycleTest : public tarn_test::BundleTest {
 protected:
  RecycleTest() : recycle_(InstanceManager::Recycle()) {}
  RecycleManager* recycle_;
};

// Recycles its target in the frame step and looks at it late in the frame.
class RecycleInFrame : public engine::Component {
 public:
  // A Ref and not a plain pointer, because the target is destroyed while this component lives on;
  // get() then gives null and both steps below skip it.
  Ref<SceneObject> target;
  bool seenUnderRoot = false;
  Vector3 seenAt{};

 protected:
  void OnUpdate() override {
    if (auto* t = target.get()) InstanceManager::Recycle()->RecycleGO(t);
  }
  void OnLateUpdate() override {
    if (auto* t = target.get()) {
      // Late update comes after the update step of the same frame, so this is the moment when the
      // target has been recycled but not yet destroyed. A check after Frame() would be too late.
      seenUnderRoot = t->parent() == InstanceManager::Recycle()->recycleTrans();
      seenAt = t->position();
    }
  }
};

TEST_F(RecycleTest, TheRootLivesFarAwayUnderTheManagersAndARecycledObjectWaitsThereForTheFramesEnd) {
  SceneObject* root = recycle_->recycleTrans();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name(), "RecycleRoot");
  EXPECT_EQ(root->parent(), InstanceManager::HostObject());
  EXPECT_EQ(root->position(), kFar);

  SceneObject* bullet = SceneObject::Create("Bullet");
  // The offset shows that recycling drops the local position: the watcher must read exactly kFar,
  // while a kept offset would give 100001, 100002, 100003.
  bullet->localPosition = {1, 2, 3};
  Ref<SceneObject> child = SceneObject::Create("Trail", bullet);
  auto* watcher = SceneObject::Create("Watcher")->AddComponent<RecycleInFrame>();
  watcher->target = bullet;
  Frame();  // the watcher starts
  EXPECT_TRUE(watcher->seenUnderRoot);
  EXPECT_EQ(watcher->seenAt, kFar);
  EXPECT_FALSE(watcher->target);  // destroyed at the end of that frame
  EXPECT_FALSE(child);
  EXPECT_TRUE(Ref<SceneObject>(root));
}

// Neither the root nor anything holding it is recycled: the root found by
// name, as a script would find it, taken away would take every object
// recycled in that frame with it, and the next recycle would have no root.
TEST_F(RecycleTest, TheRootAndWhatHoldsItAreNotRecycled) {
  struct Case {
    const char* what;
    std::function<SceneObject*()> object;
  };
  const std::vector<Case> cases = {
      {"the manager's own object", [] { return InstanceManager::HostObject(); }},
      {"the recycle root found by name", [] { return InstanceManager::HostObject()->FindChild("RecycleRoot"); }},
  };
  for (const Case& c : cases) {
    log_.Clear();
    Ref<SceneObject> root = recycle_->recycleTrans();
    SceneObject* target = c.object();
    ASSERT_NE(target, nullptr) << c.what;
    Ref<SceneObject> coin = SceneObject::Create("Coin");
    recycle_->RecycleGO(coin.get());
    recycle_->RecycleGO(target);
    Frame();
    EXPECT_TRUE(root) << c.what;
    EXPECT_EQ(recycle_->recycleTrans(), root.get()) << c.what;
    EXPECT_NE(InstanceManager::HostObject()->GetComponent<RecycleManager>(), nullptr) << c.what;
    EXPECT_FALSE(coin) << c.what;  // what was recycled with it still goes
    EXPECT_TRUE(log_.Contains("holds the recycle root; it is not recycled")) << c.what;
  }
  recycle_->RecycleGO(nullptr);
  Frame();
}

TEST_F(RecycleTest, AScheduledRemovalKeepsItsFirstDelay) {
  Ref<SceneObject> object = SceneObject::Create("Coin");
  recycle_->RecycleDelay(1, object.get());  // adds the component
  auto* delayed = object->GetComponent<DelayedDestroy>();
  ASSERT_NE(delayed, nullptr);
  // The second request arrives while the first is running and changes nothing: destroyDelay stays
  // 1 and does not become 5.
  delayed->DelayDestroy(5);
  EXPECT_TRUE(delayed->bDoing);
  EXPECT_FLOAT_EQ(delayed->destroyDelay, 1);
  // The checks lie on either side of 1 s and not on it, because repeated steps of 0.1f do not add
  // up exactly.
  Frames(9, 0.1f);
  EXPECT_TRUE(object) << "0.9 s";
  Frames(3, 0.1f);
  EXPECT_FALSE(object) << "1.2 s";
}

TEST_F(RecycleTest, TemplatesScheduleTheirOwnRemovalOrAreGivenOne) {
  // The template names its component by text, so the type is registered before the first template
  // is loaded.
  DelayedDestroy::RegisterTemplateType();
  WriteBundles({{"res/fx.abx",
                 {{kRoot + "fx/boom.tpl",
                   R"({"name": "Boom", "components": [{"type": "DelayedDestroy", "bWhenStart": true, "destroyDelay": 0.5}]})"},
                  {kRoot + "fx/spark.tpl", R"({"name": "Spark"})"}}}});
  Ref<SceneObject> boom = TarnCore::ResourceLoad::LoadTemplate("fx/boom");  // on its own, when it starts
  Ref<SceneObject> spark = SceneObjectUtil::CreateAndDelayDestroy("fx/spark", 0.3f);
  // Given a delay before it starts: its own authored one is then ignored.
  Ref<SceneObject> early = SceneObjectUtil::CreateAndDelayDestroy("fx/boom", 0.2f);
  ASSERT_TRUE(boom && spark && early);
  // A template that is in no bundle gives null and nothing is scheduled, so callers have to check
  // the result.
  EXPECT_EQ(SceneObjectUtil::CreateAndDelayDestroy("fx/none", 1), nullptr);

  struct Check {
    int frames;  // of 0.1 s
    bool boom, spark, early;
  };
  // The frame counts add up over the rows: 1, 3, 5 and 7 frames, or 0.1, 0.3, 0.5 and 0.7 s. The
  // 0.2 s object is gone by 0.3 s, the 0.3 s one is still there at 0.3 s and gone by 0.5 s, and
  // the authored 0.5 s one goes between 0.5 and 0.7 s.
  for (const Check& c : {Check{1, true, true, true}, Check{2, true, true, false}, Check{2, true, false, false},
                         Check{2, false, false, false}}) {
    Frames(c.frames, 0.1f);
    EXPECT_EQ(bool(boom), c.boom);
    EXPECT_EQ(bool(spark), c.spark);
    EXPECT_EQ(bool(early), c.early);
  }
}

// An authored removal that names no delay waits the default 2.5 s of game
// time, as does one added in code.
TEST_F(RecycleTest, TheDefaultDelayIsTwoAndAHalfSeconds) {
  DelayedDestroy::RegisterTemplateType();
  WriteBundles({{"res/fx.abx",
                 {{kRoot + "fx/smoke.tpl", R"({"name": "Smoke", "components": [{"type": "DelayedDestroy", "bWhenStart": true}]})"}}}});
  Ref<SceneObject> smoke = TarnCore::ResourceLoad::LoadTemplate("fx/smoke");
  ASSERT_TRUE(smoke);
  auto* authored = smoke->GetComponent<DelayedDestroy>();
  ASSERT_NE(authored, nullptr);
  EXPECT_FLOAT_EQ(authored->destroyDelay, 2.5f);
  EXPECT_FLOAT_EQ(SceneObject::Create("Plain")->AddComponent<DelayedDestroy>()->destroyDelay, 2.5f);
  Frames(24, 0.1f);
  EXPECT_TRUE(smoke) << "2.4 s";
  Frames(3, 0.1f);
  EXPECT_FALSE(smoke) << "2.7 s";
}

TEST_F(RecycleTest, HierarchyHelpersReachEveryLevelAndPlayOnlyActiveSystems) {
  SceneObject* top = SceneObject::Create("Top");
  SceneObject* middle = SceneObject::Create("Middle", top);
  SceneObject* bottom = SceneObject::Create("Bottom", middle);
  SceneObject* off = SceneObject::Create("Off", top);
  // The inactive branch separates the two helpers: the layer still reaches it, while its particle
  // system must stay silent although its parent is active.
  off->SetActive(false);
  SceneObjectUtil::SetAllLayer(top, 9);
  for (SceneObject* o : {top, middle, bottom, off}) EXPECT_EQ(o->layer(), 9) << o->name();

  auto* a = top->AddComponent<engine::ParticleSystem>();
  auto* b = bottom->AddComponent<engine::ParticleSystem>();
  auto* c = off->AddComponent<engine::ParticleSystem>();
  SceneObjectUtil::PlayAllParticle(top);
  EXPECT_TRUE(a->isPlaying());
  EXPECT_TRUE(b->isPlaying());
  EXPECT_FALSE(c->isPlaying());
}

}  // namespace
