// The pool of bundle sprites wrapped as toolkit textures.
#include "ui/UiTextureManager.h"

#include "core/EngineLocal.h"
#include "resources/ResourceLoad.h"
#include "ui/TexturePool.h"

namespace TarnCore {

namespace {
EngineLocal<std::unique_ptr<UiTextureManager>> g_instance;
}  // namespace

UiTextureManager& UiTextureManager::Instance() {
  auto& instance = *g_instance;
  if (!instance) instance = std::make_unique<UiTextureManager>();
  return *instance;
}

std::shared_ptr<uitk::Texture> UiTextureManager::GetUiTexture(const std::string& path) {
  if (auto it = _tPool.find(path); it != _tPool.end()) {
    if (it->second.sprite) return it->second.texture;
    // Its bundle went (everything was unloaded); the reference it held went
    // with it.
    it->second.texture->Dispose();
    _tPool.erase(it);
  }
  engine::Sprite* sprite = ResourceLoad::LoadSpriteAtlasForUi(path);
  if (!sprite) return nullptr;
  const engine::Rect rect = sprite->rect();
  auto texture = std::make_shared<uitk::Texture>(sprite, static_cast<int>(rect.width), static_cast<int>(rect.height));
  texture->SetKeepSourceOnDispose(true);
  _tPool[path] = {texture, sprite};
  return texture;
}

void UiTextureManager::RemoveUnusedTexture() {
  DisposeUnusedTextures(_tPool, [](Pooled& entry) { ResourceLoad::UnloadResource(entry.sprite); });
}

}  // namespace TarnCore
