// Play state of audio players. Nothing is updated per frame: the state is a
// function of when the clip started, its length and the unscaled clock, read
// when asked, so a player costs nothing while it plays.
#include "engine/AudioPlayer.h"

#include <cmath>

#include "engine/Time.h"

namespace engine {

void AudioPlayer::PlayDelayed(float delay) {
  playing_ = true;
  startsAt_ = Time::UnscaledTime() + (delay > 0 ? delay : 0);
}

void AudioPlayer::Stop() { playing_ = false; }

bool AudioPlayer::isPlaying() const {
  const AudioClip* c = clip.get();
  if (!playing_ || !c) return false;
  return loop || Time::UnscaledTime() < startsAt_ + c->length();
}

float AudioPlayer::time() const {
  if (!isPlaying()) return 0;
  double t = Time::UnscaledTime() - startsAt_;
  if (t <= 0) return 0;
  float length = clip->length();
  return static_cast<float>(loop && length > 0 ? std::fmod(t, static_cast<double>(length)) : t);
}

void AudioPlayer::OnStart() {
  if (playOnCreation && clip && !playing_) Play();  // an earlier Play wins
}

}  // namespace engine
