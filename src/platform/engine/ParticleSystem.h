// A particle effect on a scene object. No particle is simulated: the system
// keeps whether it plays, for its duration of game time or for ever when
// looping. Its child systems are the systems on its object's descendants.
#pragma once

#include "engine/Component.h"

namespace engine {

class ParticleSystem final : public Component {
 public:
  float duration = 5;  // seconds of game time
  bool loop = false;

  // With children: also every system below this object that is active in the
  // hierarchy (inactive ones cannot show, so they are left alone).
  void Play(bool withChildren = true);
  void Stop(bool withChildren = true);
  bool isPlaying() const;

 private:
  bool playing_ = false;
  double startedAt_ = 0;  // game clock
};

}  // namespace engine
