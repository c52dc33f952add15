// The registry of unused-asset sweeps. Asset owners live in the framework and
// the other host pieces, which the engine may not include; a registry of
// callbacks lets them plug their clean-up into the engine's single request.
#include "engine/Memory.h"

#include <map>
#include <vector>

#include "engine/HostService.h"

namespace engine {

namespace {
struct SweepRegistry {
  int nextId = 1;
  std::map<int, std::function<void()>> sweeps;  // by id: registration order
  std::vector<std::shared_ptr<AsyncOperation>> pending;

  SweepRegistry() {
    Engine::Current().AddFrameHook(FramePhase::FrameStart, [this] {
      for (auto& op : pending) op->Finish();
      pending.clear();
    });
  }
};
}  // namespace

int Memory::AddUnusedAssetSweep(std::function<void()> sweep) {
  auto& r = HostService<SweepRegistry>();
  int id = r.nextId++;
  r.sweeps[id] = std::move(sweep);
  return id;
}

void Memory::RemoveUnusedAssetSweep(int id) { HostService<SweepRegistry>().sweeps.erase(id); }

std::shared_ptr<AsyncOperation> Memory::UnloadUnusedAssets() {
  auto& r = HostService<SweepRegistry>();
  auto sweeps = r.sweeps;  // a sweep may register or remove sweeps
  for (auto& [id, sweep] : sweeps) Engine::Guard(sweep);
  auto op = std::make_shared<AsyncOperation>();
  r.pending.push_back(op);
  return op;
}

}  // namespace engine
