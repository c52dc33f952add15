// Forwards the application's life-cycle events (back key, pause, quit, low
// memory) to the scripts and drains the event bus once per frame: in-events,
// then out-events.
#pragma once

#include "core/BaseManager.h"

namespace TarnCore {

class GameManager : public BaseManager {
 public:
  void Init() {}

 protected:
  void OnStart() override;
  void OnUpdate() override;
  void OnApplicationPause(bool pause) override;
  void OnApplicationQuit() override;
  void OnDestroy() override;

 private:
  void OnLowMemory();
  int lowMemoryListener_ = 0;
};

}  // namespace TarnCore
