// A sound asset: its facts, not its samples. The headless engine produces no
// sound, so a clip only needs what play state depends on (its length) and
// what a loader reads from the file header (channels, sample rate).
#pragma once

#include <string>

#include "engine/Object.h"

namespace engine {

class AudioClip final : public Object {
 public:
  AudioClip(std::string name, float lengthSeconds, int channels = 1, int frequency = 44100)
      : Object(std::move(name)), length_(lengthSeconds), channels_(channels), frequency_(frequency) {}

  float length() const { return length_; }  // seconds
  int channels() const { return channels_; }
  int frequency() const { return frequency_; }  // samples per second

 private:
  float length_;
  int channels_;
  int frequency_;
};

}  // namespace engine
