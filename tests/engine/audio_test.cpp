// Audio players as the sound manager relies on them: a one-shot stops by
// itself when its clip has run out, a looping one plays until stopped, a
// delayed one counts as playing while it waits. Frames of 0.25 s keep the
// clock exact.
#include <memory>
#include <vector>

#include "EngineTest.h"
#include "engine/AudioPlayer.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"

using namespace engine;
using tarn_test::EngineTest;

namespace {

constexpr float kFrame = 0.25f;

class AudioTest : public EngineTest {
 protected:
  AudioTest() {
    player = SceneObject::Create("Sound")->AddComponent<AudioPlayer>();
    player->playOnCreation = false;
  }
  // isPlaying after each of n frames.
  std::vector<bool> PlayingOverFrames(int n) {
    std::vector<bool> out;
    for (int i = 0; i < n; ++i) {
      Frame(kFrame);
      out.push_back(player->isPlaying());
    }
    return out;
  }
  AudioPlayer* player;
};

struct PlayCase {
  const char* name;
  float length;
  bool loop;
  float delay;
  std::vector<bool> playingAfterFrame;
};

TEST_F(AudioTest, PlayStateFollowsTheClipLengthDelayAndLoop) {
  const PlayCase cases[] = {
      {"one-shot ends after its length", 1.0f, false, 0, {true, true, true, false, false}},
      {"looping plays on", 0.5f, true, 0, {true, true, true, true, true, true, true, true}},
      {"delay counts as playing, then the clip", 0.5f, false, 0.5f, {true, true, true, false, false}},
      {"a delay of zero or less starts now", 0.5f, false, -1.0f, {true, false}},
      {"a clip of no length never plays", 0.0f, false, 0, {false}},
  };
  for (auto& c : cases) {
    AudioClip clip("clip", c.length, 2, 44100);
    player->clip = &clip;
    player->loop = c.loop;
    player->PlayDelayed(c.delay);
    EXPECT_EQ(PlayingOverFrames(static_cast<int>(c.playingAfterFrame.size())), c.playingAfterFrame) << c.name;
    player->Stop();
  }
}

TEST_F(AudioTest, TheClockIsTheUnscaledOne) {
  AudioClip clip("music", 1.0f);
  player->clip = &clip;
  Time::SetTimeScale(0);
  player->Play();
  EXPECT_EQ(PlayingOverFrames(4), (std::vector<bool>{true, true, true, false}));
}

TEST_F(AudioTest, StopEndsEvenALoopAndPlayRestartsFromTheBeginning) {
  AudioClip clip("loop", 1.0f);
  player->clip = &clip;
  player->loop = true;
  player->Play();
  Frames(5, kFrame);
  EXPECT_FLOAT_EQ(player->time(), 0.25f);  // 1.25 s into a 1 s loop
  player->Stop();
  EXPECT_FALSE(player->isPlaying());
  EXPECT_FLOAT_EQ(player->time(), 0);

  player->loop = false;
  Frame(kFrame);
  player->Play();
  EXPECT_EQ(PlayingOverFrames(4), (std::vector<bool>{true, true, true, false}));
}

TEST_F(AudioTest, APlayerWithoutItsClipPlaysNothing) {
  player->Play();
  EXPECT_FALSE(player->isPlaying());  // no clip at all
  auto clip = std::make_unique<AudioClip>("gone", 10.0f);
  player->clip = clip.get();
  player->loop = true;
  player->Play();
  EXPECT_TRUE(player->isPlaying());
  clip.reset();  // its owner unloaded it
  EXPECT_FALSE(player->isPlaying());
}

TEST_F(AudioTest, PlayOnCreationStartsAtTheFirstFrameUnlessPlayedEarlier) {
  AudioClip clip("jingle", 0.5f);
  auto* automatic = SceneObject::Create("A")->AddComponent<AudioPlayer>();
  automatic->clip = &clip;  // set after creation, as a template does
  auto* off = SceneObject::Create("B")->AddComponent<AudioPlayer>();
  off->clip = &clip;
  off->playOnCreation = false;
  auto* early = SceneObject::Create("C")->AddComponent<AudioPlayer>();
  early->clip = &clip;
  early->Play();  // the start hook must not restart it

  EXPECT_FALSE(automatic->isPlaying());
  Frame(kFrame);
  EXPECT_TRUE(automatic->isPlaying());
  EXPECT_FALSE(off->isPlaying());
  EXPECT_TRUE(early->isPlaying());
  Frame(kFrame);
  EXPECT_FALSE(early->isPlaying());   // 0.5 s after its Play
  EXPECT_TRUE(automatic->isPlaying());  // 0.25 s after its start
  Frame(kFrame);
  EXPECT_FALSE(automatic->isPlaying());
}

}  // namespace
