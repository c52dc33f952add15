// Reclaiming memory on request: the framework's "clear memory" step asks for a
// garbage collection and for the unload of assets nothing uses any more.
//
// Which assets are in use only their owners can tell: the engine's asset
// bundles count the handles held on theirs, the framework's texture cache
// knows its own. So each owner registers a sweep, and UnloadUnusedAssets runs
// them all, in registration order.
#pragma once

#include <functional>
#include <memory>

#include "engine/AsyncOperation.h"

namespace engine {

class Memory {
 public:
  // A full collection of managed memory. C++ frees memory as it goes, so there
  // is nothing to collect: this is a no-op that exists so callers can keep the
  // collection step where their clean-up order puts it.
  static void CollectGarbage() {}

  // Sweeps run inside UnloadUnusedAssets; ids are never reused.
  static int AddUnusedAssetSweep(std::function<void()> sweep);
  static void RemoveUnusedAssetSweep(int id);
  // Runs every sweep now (each guarded); the operation reads done from the
  // start of the next frame, as an engine's asynchronous unload would.
  static std::shared_ptr<AsyncOperation> UnloadUnusedAssets();
};

}  // namespace engine
