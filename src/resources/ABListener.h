// ABListener: the component that ties bundles to a scene object. Each
// binding counts one use on its bundle; when the object is destroyed every
// use is given back and the bundle's unused check is queued, so a bundle
// lives at least as long as the objects made from its assets.
#pragma once

#include <memory>
#include <vector>

#include "engine/Component.h"
#include "resources/AssetBundleInfo.h"

namespace TarnCore {

class ABListener final : public engine::Component {
 public:
  // One use on abInfo until this object is destroyed; the same bundle may
  // be added several times, each counting.
  void AddListener(const std::shared_ptr<AssetBundleInfo>& abInfo);
  const std::vector<std::shared_ptr<AssetBundleInfo>>& bindings() const { return m_useInfoList; }

 protected:
  void OnDestroy() override;

 private:
  std::vector<std::shared_ptr<AssetBundleInfo>> m_useInfoList;
};

}  // namespace TarnCore
