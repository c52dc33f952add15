// ABListener: uses counted per binding, given back on destruction.
#include "resources/ABListener.h"

#include "engine/Engine.h"
#include "resources/AssetBundleManager.h"

namespace TarnCore {

void ABListener::AddListener(const std::shared_ptr<AssetBundleInfo>& abInfo) {
  if (!abInfo) return;
  abInfo->AddUse();
  m_useInfoList.push_back(abInfo);
}

void ABListener::OnDestroy() {
  // While the engine itself goes away the registry is reset with it: there
  // is no later tick to run a check on, so only the counts are given back.
  const bool tearingDown = engine::Engine::HasCurrent() && engine::Engine::Current().tearingDown();
  std::vector<std::shared_ptr<AssetBundleInfo>> bound;
  bound.swap(m_useInfoList);
  for (auto& info : bound) {
    info->SubUse();
    if (!tearingDown) AssetBundleManager::CheckAssetBundleInfo(info->abName);
  }
}

}  // namespace TarnCore
