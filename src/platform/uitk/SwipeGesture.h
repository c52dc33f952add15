// A swipe recogniser on a UI object: a finger that goes down on the object
// (or inside it) is followed until it lifts; each move reports its delta in
// global UI units (y pointing down, as the UI's axis does).
#pragma once

#include <functional>
#include <memory>

#include "engine/Math.h"

namespace uitk {

class UiObject;
struct UiState;

class SwipeGesture {
 public:
  explicit SwipeGesture(UiObject* host);
  ~SwipeGesture();
  SwipeGesture(const SwipeGesture&) = delete;
  SwipeGesture& operator=(const SwipeGesture&) = delete;

  std::function<void(SwipeGesture& gesture)> onMove;
  engine::Vector2 delta() const { return delta_; }
  UiObject* host() const { return host_; }
  bool tracking() const { return finger_ >= 0; }

 private:
  friend struct UiState;
  UiObject* host_;
  std::weak_ptr<UiState> state_;
  int finger_ = -1;
  engine::Vector2 delta_{};
};

}  // namespace uitk
