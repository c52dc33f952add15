// UiTextureManager: toolkit textures of the sprites packed in the game's
// asset bundles, the images loaders name "tex://" + resource name. One
// texture per name, shared by every loader that shows it; its refCount counts
// those loaders. A pooled texture holds one counted reference of its sprite
// (ResourceLoad::LoadSpriteAtlasForUi), given back when RemoveUnusedTexture
// finds the texture unused. Disposing a texture leaves the sprite to its
// bundle.
//
// A sprite can go before its texture: UnloadAllResource (after a hot update)
// unloads every bundle. A request that finds its pooled sprite destroyed
// drops that entry and loads the sprite again; loaders still showing the old
// texture keep it alive until they let it go.
//
// Main thread only; one instance per engine.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "engine/Object.h"
#include "engine/Sprite.h"
#include "uitk/Objects.h"

namespace TarnCore {

class UiTextureManager {
 public:
  static UiTextureManager& Instance();

  // The pooled texture of the resource at path, loading its sprite on the
  // first request; null (nothing pooled) when the sprite does not load.
  std::shared_ptr<uitk::Texture> GetUiTexture(const std::string& path);
  // Disposes every pooled texture at refCount exactly 0 and gives its
  // sprite's reference back.
  void RemoveUnusedTexture();

  std::size_t PooledCount() const { return _tPool.size(); }

 private:
  struct Pooled {
    std::shared_ptr<uitk::Texture> texture;
    engine::Ref<engine::Sprite> sprite;  // holds one counted reference
  };
  std::map<std::string, Pooled> _tPool;
};

}  // namespace TarnCore
