// Music, pooled effects and the clips they hold.
#include "gameplay/SoundManager.h"

#include "core/InstanceManager.h"
#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "resources/ResourceLoad.h"

TarnCore::SoundManager* InstanceManager::Sound() { return Property<TarnCore::SoundManager>(SoundName); }

namespace TarnCore {

namespace {
// The extension only matters to the development loader.
constexpr const char* kClipExtension = ".wav";
}  // namespace

engine::AudioPlayer* SoundManager::NewPlayer() {
  auto* player = sceneObject()->AddComponent<engine::AudioPlayer>();
  // Keeps a new player silent until it is told to Play.
  player->playOnCreation = false;
  return player;
}

// Idle means not playing, whether or not an id still maps to the player, so callers must run
// CheckIsOver first.
engine::AudioPlayer* SoundManager::IdlePlayer() {
  for (const auto& ref : _allAudioSourceList)
    if (engine::AudioPlayer* p = ref.get(); p && !p->isPlaying()) return p;
  engine::AudioPlayer* player = NewPlayer();
  _allAudioSourceList.emplace_back(player);
  return player;
}

int32_t SoundManager::Play2DEffect(const std::string& resName, bool isLoop, float delay, float volume) {
  // Frees ended ids before a player is chosen. Say effect 3 has ended on player P: without this,
  // effect 4 could take P while 3 still maps to it, and Stop2DEffect(3) would cut off effect 4.
  CheckIsOver();
  const int32_t id = _automaticId;
  // Wraps instead of overflowing; four billion effects come before a reuse.
  _automaticId = static_cast<int32_t>(static_cast<uint32_t>(_automaticId) + 1u);
  engine::AudioPlayer* player = IdlePlayer();
  _playingAudioSourceDic[id] = player;
  engine::AudioClip* clip = ResourceLoad::LoadAudioClip(resName, kClipExtension);
  player->clip = clip;
  _clipCacheDic[id] = clip;
  // A pooled player still carries the settings of its last effect, so each one is set again before
  // it starts.
  player->loop = isLoop;
  player->mute = _2dEffectMute;
  player->volume = volume;
  player->playOnCreation = false;
  // CheckIsOver runs every frame and ends whatever is not playing, so a delayed effect relies on
  // isPlaying being true during the wait.
  if (delay > 0) player->PlayDelayed(delay);
  else player->Play();
  return id;
}

// The player stops before its clip is given back. It stays in the pool for the next effect; only
// the id and the clip entry go.
void SoundManager::Stop2DEffect(int32_t id) {
  auto it = _playingAudioSourceDic.find(id);
  if (it == _playingAudioSourceDic.end()) return;
  if (engine::AudioPlayer* player = it->second.get()) player->Stop();
  _playingAudioSourceDic.erase(it);
  if (auto clip = _clipCacheDic.find(id); clip != _clipCacheDic.end()) {
    ResourceLoad::UnloadResource(clip->second);
    _clipCacheDic.erase(clip);
  }
}

void SoundManager::StopAll2DEffect() {
  _tmpList.clear();
  // The ids are copied first because Stop2DEffect erases from the map, which would invalidate the
  // iterator of this loop.
  for (const auto& [id, player] : _playingAudioSourceDic) _tmpList.push_back(id);
  for (int32_t id : _tmpList) Stop2DEffect(id);
  _tmpList.clear();
}

// Shares _tmpList with StopAll2DEffect, so neither may be called from inside the other's loop. An
// effect whose player is gone counts as over too, so its clip is still given back.
void SoundManager::CheckIsOver() {
  _tmpList.clear();
  for (const auto& [id, player] : _playingAudioSourceDic)
    if (!player || !player->isPlaying()) _tmpList.push_back(id);
  for (int32_t id : _tmpList) Stop2DEffect(id);
  _tmpList.clear();
}

engine::AudioPlayer* SoundManager::GetAudioSource(int32_t id) const {
  auto it = _playingAudioSourceDic.find(id);
  return it == _playingAudioSourceDic.end() ? nullptr : it->second.get();
}

bool SoundManager::Is2DEffectPlaying(int32_t id) const {
  const engine::AudioPlayer* player = GetAudioSource(id);
  return player && player->isPlaying();
}

void SoundManager::PlayBackground(const std::string& resName, float volume) {
  if (!_backgroundAudioSource) _backgroundAudioSource = NewPlayer();
  engine::AudioPlayer* player = _backgroundAudioSource.get();
  // Both tests are needed: the same track starts again if its player has stopped.
  if (player->isPlaying() && _curBackgroundResName == resName) return;
  // Has to precede the next lines: it clears the track name and releases the clip, and would
  // otherwise wipe the new ones.
  StopBackground();
  _curBackgroundResName = resName;
  _curBackgroundClip = ResourceLoad::LoadAudioClip(resName, kClipExtension);
  player->clip = _curBackgroundClip;
  player->loop = true;
  player->mute = _backgroundMute;
  player->volume = volume;
  player->Play();
}

void SoundManager::StopBackground() {
  if (engine::AudioPlayer* player = _backgroundAudioSource.get(); player && player->isPlaying()) {
    player->Stop();
    _curBackgroundResName.clear();
  }
  // Tested apart from the player, so a clip is also given back when its track is no longer
  // playing.
  if (_curBackgroundClip.WasSet()) {
    ResourceLoad::UnloadResource(_curBackgroundClip);
    _curBackgroundClip = nullptr;
  }
}

void SoundManager::SetIs2dEffectMute(bool mute) {
  for (const auto& ref : _allAudioSourceList)
    if (engine::AudioPlayer* p = ref.get()) p->mute = mute;
  _2dEffectMute = mute;
}

// Before the first track there is no player; the stored flag is then applied by PlayBackground.
void SoundManager::SetIsBackgroundMute(bool mute) {
  if (engine::AudioPlayer* p = _backgroundAudioSource.get()) p->mute = mute;
  _backgroundMute = mute;
}

void SoundManager::OnDestroy() {
  // Sounds end with their manager; at engine teardown the bundles go anyway.
  if (engine::Engine::Current().tearingDown()) return;
  StopAll2DEffect();
  StopBackground();
}

}  // namespace TarnCore
