// Scene switching through LevelManager on the engine's scene list: what the
// callbacks see frame by frame, loads that replace loads (also from inside a
// callback), an index the list does not have, the engine's finished flag,
// the memory clean-up before a switch. A script that switches scenes is
// tested with the whole API (tests/launcher/scripts_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineTest.h"
#include "LuaGlobals.h"
#include "core/InstanceManager.h"
#include "engine/Memory.h"
#include "engine/SceneObject.h"
#include "engine/Scenes.h"
#include "lua/LuaManager.h"
#include "luabind/LuaState.h"
#include "scenes/LevelManager.h"
#include "scenes/MemoryUtil.h"
#include "scenes/SceneName.h"

namespace {

using TarnCore::LevelManager;
using TarnGame::SceneName;
using Calls = std::vector<std::string>;

class LevelTest : public tarn_test::EngineTest {
 protected:
  LevelTest() {
    engine::Scenes::Add("Main", [] {});
    engine::Scenes::Add("Game", [] { engine::SceneObject::Create("GameRoot"); });
    level_ = InstanceManager::Level();
  }
  LevelManager::UpdateProgressCall Progress(const std::string& tag = "") {
    return [this, tag](int percent) { calls_.push_back(tag + std::to_string(percent)); };
  }
  LevelManager::LevelDoneCall Done(const std::string& tag = "") {
    return [this, tag] { calls_.push_back(tag + "done"); };
  }
  // What the callbacks saw in each of n frames.
  std::vector<Calls> FramesSeen(int n) {
    std::vector<Calls> seen;
    for (int i = 0; i < n; ++i) {
      calls_.clear();
      Frame();
      seen.push_back(calls_);
    }
    return seen;
  }

  LevelManager* level_ = nullptr;
  Calls calls_;
};

TEST_F(LevelTest, ProgressIsReportedEachFrameAndCompletionOnceInsteadOfProgress) {
  level_->LoadLevel(static_cast<int>(SceneName::Game), Progress(), Done());
  EXPECT_TRUE(level_->inTransition());
  EXPECT_EQ(level_->currentMapID, 1);
  level_->UpdateLevel();  // the step of the frame the load was asked in
  EXPECT_EQ(calls_, (Calls{"0"}));
  EXPECT_EQ(FramesSeen(4), (std::vector<Calls>{{"50"}, {"75"}, {"done"}, {}}));
  EXPECT_FALSE(level_->inTransition());
  EXPECT_EQ(level_->GetSceneName(), "Game");
  EXPECT_NE(engine::SceneObject::Find("GameRoot"), nullptr);
}

TEST_F(LevelTest, ALoadWithoutCallbacksStillSwitchesAndEnds) {
  level_->LoadLevel(1, LevelManager::UpdateProgressCall{}, LevelManager::LevelDoneCall{});
  Frames(3);
  EXPECT_FALSE(level_->inTransition());
  EXPECT_EQ(level_->GetSceneName(), "Game");
}

TEST_F(LevelTest, AnIndexNotInTheListEndsTheTransitionAtOnceAndCallsNothing) {
  level_->LoadLevel(7, Progress(), Done());
  EXPECT_FALSE(level_->inTransition());
  EXPECT_EQ(level_->currentMapID, 7);
  EXPECT_TRUE(log_.Contains("LoadLevel: scene 7 is not in the scene list"));
  EXPECT_EQ(FramesSeen(4), (std::vector<Calls>{{}, {}, {}, {}}));
  level_->LoadLevel(1, Progress(), Done());  // the next load is not blocked
  EXPECT_EQ(FramesSeen(3), (std::vector<Calls>{{"50"}, {"75"}, {"done"}}));
}

TEST_F(LevelTest, TheEnginesFinishedFlagCompletesALoadWhoseProgressStoppedShort) {
  level_->LoadLevel(1, Progress(), Done());
  Frame();
  auto load = level_->pendingLoad();
  ASSERT_NE(load, nullptr);
  load->Finish();
  load->SetProgress(0.9f);
  EXPECT_EQ(FramesSeen(2), (std::vector<Calls>{{"done"}, {}}));
}

TEST_F(LevelTest, ANewerLoadTakesOverAlsoFromInsideTheCallbackThatIsRunning) {
  // From the progress callback: the old callbacks are never called again.
  level_->LoadLevel(1,
                    [this](int percent) {
                      calls_.push_back("old " + std::to_string(percent));
                      if (percent == 50) level_->LoadLevel(1, Progress("new "), Done("new "));
                    },
                    Done("old "));
  EXPECT_EQ(FramesSeen(5), (std::vector<Calls>{{"old 50"}, {"new 50"}, {"new 75"}, {"new done"}, {}}));

  // From the completion: the load it starts runs to its own completion.
  level_->LoadLevel(1, Progress("a "), [this] {
    calls_.push_back("a done");
    level_->LoadLevel(1, Progress("b "), Done("b "));
  });
  EXPECT_EQ(FramesSeen(6), (std::vector<Calls>{{"a 50"}, {"a 75"}, {"a done"}, {"b 50"}, {"b 75"}, {"b done"}}));
}

TEST_F(LevelTest, TheCleanUpBeforeASwitchSweepsAssetsAndCollectsLuaWithoutCreatingIt) {
  int sweeps = 0;
  engine::Memory::AddUnusedAssetSweep([&] { sweeps++; });
  TarnCore::MemoryUtil::ClearMemory();
  EXPECT_EQ(sweeps, 1);
  EXPECT_FALSE(InstanceManager::ContainManager(InstanceManager::LuaName));

  auto* lua = InstanceManager::Lua();
  lua->lua()->DoString("weak = setmetatable({}, {__mode = 'v'}) weak[1] = {}", "gc");
  level_->LoadLevel(1, Progress(), Done());
  EXPECT_EQ(sweeps, 2);
  lua->lua()->DoString("collected = weak[1] == nil", "gc");
  EXPECT_EQ(tarn_test::GlobalText(lua->lua()->L(), "collected"), "true");
}

}  // namespace
