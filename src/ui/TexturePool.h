// What the two texture pools (bundle sprites, web pictures) share: a pooled
// texture nobody shows (refCount exactly 0) is disposed, its source let go
// of as its pool does that, and its entry dropped. A count below zero is a
// loader's mistake; such a texture is kept rather than pulled from under it.
#pragma once

namespace TarnCore {

// Pool: a map whose values have a shared_ptr<uitk::Texture> `texture`;
// release(entry) runs after the texture is disposed, before the entry goes.
template <class Pool, class Release>
void DisposeUnusedTextures(Pool& pool, Release release) {
  for (auto it = pool.begin(); it != pool.end();) {
    if (it->second.texture->refCount != 0) {
      ++it;
      continue;
    }
    it->second.texture->Dispose();
    release(it->second);
    it = pool.erase(it);
  }
}

}  // namespace TarnCore
