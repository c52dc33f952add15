// A component that plays one audio clip. Nothing is heard: the player keeps
// its play state from the clip's length and the unscaled frame clock (sound
// goes on while the game's time scale is 0), so code that waits for a sound
// to end, or stops it, behaves as it would on a device.
#pragma once

#include "engine/AudioClip.h"
#include "engine/Component.h"

namespace engine {

class AudioPlayer final : public Component {
 public:
  Ref<AudioClip> clip;  // a player whose clip is gone plays nothing
  bool loop = false;
  bool mute = false;    // kept for callers; there is no output to silence
  float volume = 1;     // 0 to 1
  // Plays the clip when the player starts (its first frame), so fields set
  // right after the player is added (as a template does) still count.
  bool playOnCreation = true;

  void Play() { PlayDelayed(0); }
  // The clip starts delay seconds from now; the player counts as playing
  // during the wait.
  void PlayDelayed(float delay);
  void Stop();
  // Playing (or waiting to) and, unless looping, the clip has not run out.
  bool isPlaying() const;
  // Seconds into the clip (0 while waiting or stopped).
  float time() const;

 protected:
  void OnStart() override;

 private:
  bool playing_ = false;
  double startsAt_ = 0;  // unscaled clock
};

}  // namespace engine
