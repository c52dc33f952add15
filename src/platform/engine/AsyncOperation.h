// A piece of engine work that finishes over frames (a scene load, the sweep
// of unused assets): callers hold the handle and poll it once a frame.
// Progress runs from 0 to 1; it reads 1 exactly when the work is done.
#pragma once

namespace engine {

class AsyncOperation {
 public:
  float progress() const { return progress_; }
  bool isDone() const { return done_; }

  // For the facility that runs the work.
  void SetProgress(float progress) { progress_ = progress; }
  void Finish() {
    progress_ = 1;
    done_ = true;
  }

 private:
  float progress_ = 0;
  bool done_ = false;
};

}  // namespace engine
