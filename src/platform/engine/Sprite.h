// A rectangle of a texture, as the UI shows images. An image of an asset
// bundle loads as a texture and a sprite covering all of it.
#pragma once

#include <string>

#include "engine/Object.h"
#include "engine/Texture.h"

namespace engine {

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

class Sprite final : public Object {
 public:
  Sprite(std::string name, Texture* texture, Rect rect) : Object(std::move(name)), texture_(texture), rect_(rect) {}

  Texture* texture() const { return texture_.get(); }  // null once the texture is gone
  Rect rect() const { return rect_; }                  // in pixels of the texture

 private:
  Ref<Texture> texture_;
  Rect rect_;
};

}  // namespace engine
