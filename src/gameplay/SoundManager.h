// SoundManager: the game's non-positional sound, as the registered manager
// "SoundManager": one looping music track, and any number of short 2D
// effects at once, each known by a number the scripts stop it or ask about.
//
// Players: audio player components on the managers' object. Effects take
// the first idle player of a pool that grows to the most effects ever
// playing together and never shrinks; the music has a player of its own,
// made on first use. Effect ids start at 0 and are never reused in a run.
//
// Clips come by resource name through ResourceLoad::LoadAudioClip, one
// counted reference each, and go back (UnloadResource) as soon as the sound
// is stopped or, for an effect, has ended: each frame collects the effects
// whose player no longer plays, so a finished one-shot is cleaned within a
// frame. A clip that does not load still gets an id; the effect ends,
// silent, at the next check. Looping effects last until stopped.
//
// Mute switches, held in memory only: setting one applies to the players
// now (every pool player for effects, playing or idle; the music player)
// and to every sound started later.
//
// Main thread only (scripts and the frame hook).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/BaseManager.h"
#include "engine/AudioClip.h"
#include "engine/AudioPlayer.h"

namespace TarnCore {

class SoundManager : public BaseManager {
 public:
  int32_t Play2DEffect(const std::string& resName) { return Play2DEffect(resName, false, 0, 1); }
  int32_t Play2DEffect(const std::string& resName, float delay) { return Play2DEffect(resName, false, delay, 1); }
  // delay in seconds; volume 0 to 1.
  int32_t Play2DEffect(const std::string& resName, bool isLoop, float delay, float volume);
  // Unknown ids are ignored.
  void Stop2DEffect(int32_t id);
  void StopAll2DEffect();
  bool Is2DEffectPlaying(int32_t id) const;
  // The player of an active effect; null for an id that is not active.
  engine::AudioPlayer* GetAudioSource(int32_t id) const;

  // The same track already playing goes on (at its old volume); another
  // replaces it, the old clip given back first.
  void PlayBackground(const std::string& resName, float volume);
  void StopBackground();

  bool Is2dEffectMute() const { return _2dEffectMute; }
  void SetIs2dEffectMute(bool mute);
  bool IsBackgroundMute() const { return _backgroundMute; }
  void SetIsBackgroundMute(bool mute);

  // Ends the effects whose player stopped (the frame hook).
  void CheckIsOver();

  size_t poolSize() const { return _allAudioSourceList.size(); }
  size_t activeEffectCount() const { return _playingAudioSourceDic.size(); }
  engine::AudioPlayer* backgroundPlayer() const { return _backgroundAudioSource.get(); }
  const std::string& backgroundName() const { return _curBackgroundResName; }

 protected:
  void OnUpdate() override { CheckIsOver(); }
  void OnDestroy() override;

 private:
  engine::AudioPlayer* IdlePlayer();
  engine::AudioPlayer* NewPlayer();

  int32_t _automaticId = 0;
  bool _2dEffectMute = false;
  std::map<int32_t, engine::Ref<engine::AudioPlayer>> _playingAudioSourceDic;
  std::vector<engine::Ref<engine::AudioPlayer>> _allAudioSourceList;
  std::map<int32_t, engine::Ref<engine::AudioClip>> _clipCacheDic;
  std::vector<int32_t> _tmpList;
  bool _backgroundMute = false;
  engine::Ref<engine::AudioPlayer> _backgroundAudioSource;
  std::string _curBackgroundResName;
  engine::Ref<engine::AudioClip> _curBackgroundClip;
};

}  // namespace TarnCore
