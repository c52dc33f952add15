// Scene loading as the level manager and the launcher use it: a pending load
// polled once a frame, single mode replacing everything not kept, additive
// mode adding, and the scene list from code or from a description.
#include <memory>
#include <vector>

#include "EngineTest.h"
#include "engine/Component.h"
#include "engine/SceneObject.h"
#include "engine/Scenes.h"

using namespace engine;
using tarn_test::EngineTest;

namespace {

struct Reading {
  float progress;
  bool done;
  friend bool operator==(const Reading&, const Reading&) = default;
};

// Starts a load in its first per-frame hook and reads it in every one, as a
// level manager's per-frame step does.
class LoadWatcher : public Component {
 public:
  int index = 1;
  std::shared_ptr<AsyncOperation> op;
  std::vector<Reading> readings;
  std::vector<std::string> activeNames;

 protected:
  void OnUpdate() override {
    if (!op) op = Scenes::LoadAsync(index);
    if (op && (readings.empty() || !readings.back().done)) {
      readings.push_back({op->progress(), op->isDone()});
      activeNames.push_back(Scenes::ActiveSceneName());
    }
  }
};

// Records, in each per-frame hook, whether the watched object still lives.
class AliveProbe : public Component {
 public:
  Ref<SceneObject> watched;
  std::vector<bool> alive;

 protected:
  void OnUpdate() override { alive.push_back(static_cast<bool>(watched)); }
};

class ScenesTest : public EngineTest {
 protected:
  ScenesTest() {
    Scenes::Add("Main", [this] { built.push_back(Ref<SceneObject>(SceneObject::Create("StartUp"))); });
    Scenes::Add("Game", [this] { built.push_back(Ref<SceneObject>(SceneObject::Create("Board"))); });
  }
  std::vector<Ref<SceneObject>> built;
};

TEST_F(ScenesTest, TheListNamesScenesByIndex) {
  EXPECT_EQ(Scenes::Count(), 2);
  EXPECT_EQ(Scenes::NameAt(0), "Main");
  EXPECT_EQ(Scenes::NameAt(1), "Game");
  EXPECT_EQ(Scenes::NameAt(2), "");
  EXPECT_EQ(Scenes::NameAt(-1), "");
  EXPECT_EQ(Scenes::ActiveSceneName(), "");
}

TEST_F(ScenesTest, APendingLoadReadsHalfThenThreeQuartersThenFinishedOnSuccessiveFrames) {
  auto* manager = SceneObject::Create("GameManager");
  manager->KeepAcrossLoads();
  auto* watcher = manager->AddComponent<LoadWatcher>();
  Frames(6);
  std::vector<Reading> expected{{0, false}, {0.5f, false}, {0.75f, false}, {1, true}};
  EXPECT_EQ(watcher->readings, expected);
  // The scene becomes the active one in the frame its load is done, not before.
  EXPECT_EQ(watcher->activeNames, (std::vector<std::string>{"", "", "", "Game"}));
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0]->name(), "Board");
}

TEST_F(ScenesTest, ALoadStartedBetweenFramesFollowsTheSameSteps) {
  auto op = Scenes::LoadAsync(1);
  ASSERT_TRUE(op);
  std::vector<Reading> seen{{op->progress(), op->isDone()}};
  for (int i = 0; i < 3; ++i) {
    Frame();
    seen.push_back({op->progress(), op->isDone()});
  }
  EXPECT_EQ(seen, (std::vector<Reading>{{0, false}, {0.5f, false}, {0.75f, false}, {1, true}}));
}

TEST_F(ScenesTest, SingleModeDestroysWhatIsNotKeptAtTheEndOfTheFrameTheSceneAppears) {
  ASSERT_TRUE(Scenes::Load(0));
  Ref<SceneObject> startUp = built.at(0);
  auto* keptRoot = SceneObject::Create("Managers");
  Ref<SceneObject> keptChild(SceneObject::Create("Sound", keptRoot));
  keptChild->KeepAcrossLoads();  // keeps the whole hierarchy, from its root
  auto* probe = keptRoot->AddComponent<AliveProbe>();
  probe->watched = startUp;
  Ref<SceneObject> loose(SceneObject::Create("Loose"));

  auto op = Scenes::LoadAsync(1);
  Frames(2);
  EXPECT_TRUE(startUp);
  EXPECT_TRUE(loose);
  Frame();  // the load finishes in this frame's first step
  EXPECT_TRUE(op->isDone());
  // Still there for the rest of that frame, gone at its end.
  ASSERT_EQ(probe->alive.size(), 3u);
  EXPECT_TRUE(probe->alive[2]);
  EXPECT_FALSE(startUp);
  EXPECT_FALSE(loose);
  EXPECT_TRUE(keptChild);
  EXPECT_EQ(keptChild->parent(), keptRoot);
  ASSERT_EQ(built.size(), 2u);
  EXPECT_TRUE(built[1]);  // the new scene's objects survive the destroys
  EXPECT_EQ(Scenes::ActiveSceneName(), "Game");
}

TEST_F(ScenesTest, LoadingTheSameSceneAgainReplacesItsObjects) {
  Scenes::Load(1);
  Frame();
  auto op = Scenes::LoadAsync(1);
  Frames(3);
  ASSERT_TRUE(op->isDone());
  ASSERT_EQ(built.size(), 2u);
  EXPECT_FALSE(built[0]);
  EXPECT_TRUE(built[1]);
}

TEST_F(ScenesTest, AdditiveModeKeepsTheSceneAndItsName) {
  Scenes::Load(0);
  auto op = Scenes::LoadAsync(1, LoadSceneMode::Additive);
  Frames(3);
  ASSERT_TRUE(op->isDone());
  ASSERT_EQ(built.size(), 2u);
  EXPECT_TRUE(built[0]);
  EXPECT_TRUE(built[1]);
  EXPECT_EQ(Scenes::ActiveSceneName(), "Main");
}

TEST_F(ScenesTest, AnIndexOutsideTheListLoadsNothing) {
  for (int index : {-1, 2, 100}) {
    log_.Clear();
    EXPECT_FALSE(Scenes::LoadAsync(index)) << index;
    EXPECT_FALSE(Scenes::Load(index)) << index;
    EXPECT_EQ(log_.Count("is not in the scene list"), 2u) << index;
  }
  Frames(4);
  EXPECT_TRUE(built.empty());
}

TEST_F(ScenesTest, TwoLoadsInFlightFinishInTheOrderTheyStarted) {
  auto first = Scenes::LoadAsync(0);
  Frame();
  auto second = Scenes::LoadAsync(1);
  Frames(2);
  EXPECT_TRUE(first->isDone());
  EXPECT_FALSE(second->isDone());
  EXPECT_FLOAT_EQ(second->progress(), 0.75f);
  Frame();
  EXPECT_TRUE(second->isDone());
  EXPECT_EQ(Scenes::ActiveSceneName(), "Game");
}

using SceneDescriptionTest = EngineTest;

TEST_F(SceneDescriptionTest, ADescriptionAddsItsScenesWithTheirObjects) {
  ASSERT_TRUE(Scenes::AddFromJson(R"({"scenes": [
      {"name": "Main", "objects": [{"name": "StartUp", "children": [{"name": "Logo"}]}]},
      {"name": "Game", "objects": [{"name": "Board", "layer": 13}, {"name": "Light"}]}]})"));
  ASSERT_EQ(Scenes::Count(), 2);
  EXPECT_EQ(Scenes::NameAt(1), "Game");
  Scenes::Load(0);
  ASSERT_TRUE(SceneObject::Find("StartUp"));
  EXPECT_TRUE(SceneObject::Find("StartUp")->FindChild("Logo"));
  auto op = Scenes::LoadAsync(1);
  Frames(3);
  EXPECT_FALSE(SceneObject::Find("StartUp"));
  ASSERT_TRUE(SceneObject::Find("Board"));
  EXPECT_EQ(SceneObject::Find("Board")->layer(), 13);
  EXPECT_TRUE(SceneObject::Find("Light"));
}

TEST_F(SceneDescriptionTest, AMalformedDescriptionAddsNothing) {
  const char* cases[] = {
      "not json",
      R"({"levels": []})",
      R"({"scenes": [{"objects": []}]})",
      R"({"scenes": [{"name": "A"}, {"name": 3}]})",
      R"({"scenes": [{"name": "A", "objects": {}}]})",
      R"({"scenes": [{"name": "A", "objects": [1]}]})",
  };
  for (const char* text : cases) {
    log_.Clear();
    EXPECT_FALSE(Scenes::AddFromJson(text)) << text;
    EXPECT_EQ(Scenes::Count(), 0) << text;
    EXPECT_TRUE(log_.Contains("scene description")) << text;
  }
}

}  // namespace
