// Music and pooled effects with clips from a real bundle: ids, pool reuse,
// the references given back when a sound stops or ends, mute switches.
// Frames of 0.125 s, clips of whole frames.
#include <gtest/gtest.h>

#include <string>

#include "GameplayTest.h"
#include "core/InstanceManager.h"
#include "engine/AudioPlayer.h"
#include "gameplay/SoundManager.h"
#include "resources/ResourceLoad.h"

namespace {

using TarnCore::ResourceLoad;
using TarnCore::SoundManager;

const std::string kRoot = "assets/runresource/assetbundle/";
constexpr float kFrame = 0.125f;

class SoundTest : public tarn_test::GameplayTest {
 protected:
  SoundTest() {
    WriteBundles({{"res/sound.abx",
                   {{kRoot + "sound/hit.wav", tarn_test::WaveFile(1, 8000, 4000)},     // 0.5 s
                    {kRoot + "sound/bgm.wav", tarn_test::WaveFile(2, 8000, 16000)},    // 2 s
                    {kRoot + "sound/alt.wav", tarn_test::WaveFile(1, 8000, 8000)}}}});  // 1 s
    sound_ = InstanceManager::Sound();
  }
  void Step(int n = 1) { Frames(n, kFrame); }
  // The references the facade counts on the clip a player holds.
  static int Refs(const engine::AudioPlayer* player) {
    return player && player->clip ? ResourceLoad::ReferenceCount(player->clip->GetInstanceID()) : -1;
  }

  SoundManager* sound_;
};

TEST_F(SoundTest, OverlappingEffectsTakeOnePlayerEachAndAFinishedOneIsCleanedWithinAFrame) {
  const int32_t a = sound_->Play2DEffect("sound/hit");
  const int32_t b = sound_->Play2DEffect("sound/hit");
  const int32_t c = sound_->Play2DEffect("sound/hit");
  EXPECT_EQ(a, 0);
  EXPECT_EQ(c, 2);
  engine::AudioPlayer* first = sound_->GetAudioSource(a);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, sound_->GetAudioSource(b));
  EXPECT_EQ(sound_->poolSize(), 3u);
  EXPECT_EQ(Refs(first), 3) << "one reference per effect";
  const int32_t clipId = first->clip->GetInstanceID();

  Step(3);
  EXPECT_TRUE(sound_->Is2DEffectPlaying(b));
  Step(2);  // 0.625 s: ended, and cleaned by this frame's check
  EXPECT_EQ(sound_->activeEffectCount(), 0u);
  EXPECT_EQ(sound_->GetAudioSource(a), nullptr);
  EXPECT_EQ(ResourceLoad::ReferenceCount(clipId), 0);

  const int32_t d = sound_->Play2DEffect("sound/hit");
  EXPECT_EQ(d, 3) << "ids are never reused";
  EXPECT_EQ(sound_->GetAudioSource(d), first) << "the first idle player";
  EXPECT_EQ(sound_->poolSize(), 3u);
  Step(5);
  Step(12);  // the bundle's unused check, a second after the last release
  EXPECT_FALSE(Loaded("res/sound.abx"));
}

TEST_F(SoundTest, ALoopingEffectStaysUntilStoppedAndUnknownIdsAreAnsweredEmpty) {
  const int32_t loop = sound_->Play2DEffect("sound/hit", true, 0, 0.5f);
  engine::AudioPlayer* player = sound_->GetAudioSource(loop);
  ASSERT_NE(player, nullptr);
  EXPECT_FLOAT_EQ(player->volume, 0.5f);
  Step(20);  // five times its length
  EXPECT_TRUE(sound_->Is2DEffectPlaying(loop));
  EXPECT_EQ(Refs(player), 1);
  sound_->Stop2DEffect(loop);
  EXPECT_FALSE(sound_->Is2DEffectPlaying(loop));
  EXPECT_EQ(sound_->GetAudioSource(loop), nullptr);
  EXPECT_FALSE(player->isPlaying());
  EXPECT_EQ(ResourceLoad::ReferenceCount(player->clip->GetInstanceID()), 0);
  sound_->Stop2DEffect(loop);  // twice, and ids that never were: nothing
  sound_->Stop2DEffect(99);
  EXPECT_EQ(sound_->GetAudioSource(99), nullptr);
  EXPECT_FALSE(sound_->Is2DEffectPlaying(-1));
}

TEST_F(SoundTest, ADelayedEffectPlaysAfterItsWaitAndAMissingClipEndsSilently) {
  const int32_t late = sound_->Play2DEffect("sound/hit", 0.25f);
  const int32_t missing = sound_->Play2DEffect("sound/none");
  EXPECT_EQ(missing, late + 1);
  EXPECT_TRUE(sound_->Is2DEffectPlaying(late)) << "waiting counts as playing";
  EXPECT_FALSE(sound_->Is2DEffectPlaying(missing));
  Step();
  EXPECT_EQ(sound_->GetAudioSource(missing), nullptr) << "ended at the next check";
  Step(4);  // 0.625 s: 0.375 s into a 0.5 s clip
  EXPECT_TRUE(sound_->Is2DEffectPlaying(late));
  Step(2);
  EXPECT_EQ(sound_->activeEffectCount(), 0u);
}

TEST_F(SoundTest, TheSameTrackGoesOnAndAnotherReplacesItReleasingTheOldClip) {
  sound_->PlayBackground("sound/bgm", 0.8f);
  engine::AudioPlayer* music = sound_->backgroundPlayer();
  ASSERT_NE(music, nullptr);
  EXPECT_TRUE(music->loop);
  EXPECT_EQ(Refs(music), 1);
  const int32_t bgm = music->clip->GetInstanceID();
  Step(4);
  sound_->PlayBackground("sound/bgm", 0.2f);
  EXPECT_FLOAT_EQ(music->time(), 0.5f) << "not restarted";
  EXPECT_FLOAT_EQ(music->volume, 0.8f) << "the new volume is not applied";
  EXPECT_EQ(Refs(music), 1);

  sound_->PlayBackground("sound/alt", 1);
  EXPECT_EQ(ResourceLoad::ReferenceCount(bgm), 0);
  EXPECT_EQ(sound_->backgroundName(), "sound/alt");
  EXPECT_EQ(Refs(music), 1);
  EXPECT_FLOAT_EQ(music->time(), 0);

  // An effect of the same clip holds a reference of its own: two stops of
  // the music give back the music's one reference, not the effect's.
  const int32_t alt = sound_->Play2DEffect("sound/alt", true, 0, 1);
  EXPECT_EQ(Refs(music), 2);
  sound_->StopBackground();
  sound_->StopBackground();
  EXPECT_EQ(ResourceLoad::ReferenceCount(music->clip->GetInstanceID()), 1);
  EXPECT_FALSE(music->isPlaying());
  EXPECT_EQ(sound_->backgroundName(), "");
  EXPECT_TRUE(sound_->Is2DEffectPlaying(alt));
}

TEST_F(SoundTest, MuteSwitchesApplyToPlayingIdleAndLaterSounds) {
  const int32_t a = sound_->Play2DEffect("sound/hit", true, 0, 1);
  const int32_t b = sound_->Play2DEffect("sound/alt", true, 0, 1);
  const int32_t once = sound_->Play2DEffect("sound/hit");
  Step(5);  // the one-shot ended: its player is idle
  sound_->SetIs2dEffectMute(true);
  EXPECT_TRUE(sound_->Is2dEffectMute());
  EXPECT_TRUE(sound_->GetAudioSource(a)->mute);
  EXPECT_TRUE(sound_->GetAudioSource(b)->mute);
  EXPECT_FALSE(sound_->Is2DEffectPlaying(once));
  const int32_t later = sound_->Play2DEffect("sound/hit");
  EXPECT_TRUE(sound_->GetAudioSource(later)->mute) << "the idle player was muted too, and a new sound takes the switch";
  sound_->SetIs2dEffectMute(false);
  EXPECT_FALSE(sound_->GetAudioSource(a)->mute);

  sound_->SetIsBackgroundMute(true);  // before the music player exists
  sound_->PlayBackground("sound/bgm", 1);
  EXPECT_TRUE(sound_->backgroundPlayer()->mute);
  EXPECT_FALSE(sound_->GetAudioSource(later)->mute) << "the effects' switch is separate";
  sound_->SetIsBackgroundMute(false);
  EXPECT_FALSE(sound_->backgroundPlayer()->mute);
}

}  // namespace
