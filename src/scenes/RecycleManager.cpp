// The recycle root and the recycling of objects.
#include "scenes/RecycleManager.h"

#include "core/InstanceManager.h"
#include "core/LogUtil.h"
#include "engine/Component.h"
#include "scenes/DelayedDestroy.h"

// Gets rid of objects by way of one parking object: recycleTrans finds or rebuilds it on demand,
// RecycleGO moves the object there and has the engine destroy it, and RecycleDelay leaves the
// timing to DelayedDestroy.
TarnCore::RecycleManager* InstanceManager::Recycle() { return Property<TarnCore::RecycleManager>(RecycleName); }

namespace TarnCore {

engine::SceneObject* RecycleManager::recycleTrans() {
  if (recycleTrans_) return recycleTrans_.get();
  engine::SceneObject* host = sceneObject();
  engine::SceneObject* root = host ? host->FindChild(kRootName) : nullptr;
  if (!root) {
    root = engine::SceneObject::Create(kRootName);
    root->SetPosition(kRootPosition);
    root->SetParent(host);
    root->SetPosition(kRootPosition);  // keeps its world position under the host
  }
  recycleTrans_ = root;
  return root;
}

void RecycleManager::RecycleGO(engine::SceneObject* go) {
  if (!go) return;
  engine::SceneObject* root = recycleTrans();
  // Climbs from the root to the top of the hierarchy, so go matches when it is the root or an
  // ancestor; moving an ancestor under its own descendant would close a loop.
  for (engine::SceneObject* above = root; above; above = above->parent())
    if (above == go) {
      LogUtil::LogError("RecycleGO: " + go->name() + " holds the recycle root; it is not recycled");
      return;
    }
  go->SetParent(root);
  go->localPosition = {0, 0, 0};
  engine::Destroy(go);
}

void RecycleManager::RecycleDelay(float nTime, engine::SceneObject* tran) {
  DelayedDestroy::ScheduleOn(tran, nTime);
}

}  // namespace TarnCore
