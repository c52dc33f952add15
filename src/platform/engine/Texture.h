// An image asset: its size and its pixels, decoded once when it is loaded.
// Nothing is drawn with it; it is kept for what code reads from it (the size
// a UI lays out with, the pixels a test checks).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Object.h"

namespace engine {

class Texture final : public Object {
 public:
  Texture(std::string name, int width, int height, std::vector<uint8_t> rgba)
      : Object(std::move(name)), width_(width), height_(height), pixels_(std::move(rgba)) {}

  // The most pixels a decoded texture may have (a 8192 x 8192 image, 256 MiB
  // of RGBA): an image declaring more is refused before any is allocated.
  static constexpr int64_t kMaxPixels = int64_t{8192} * 8192;

  // Decodes a PNG or JPEG image (any format the image decoder knows) into an
  // RGBA texture; null, with the decoder's reason in error, when it cannot.
  static std::unique_ptr<Texture> Decode(std::string name, const uint8_t* data, size_t size, std::string& error);
  // The size an image declares in its header, read without decoding it, so
  // a caller can refuse one too large before paying for its pixels; false
  // when the data is not an image the decoder knows.
  static bool ReadSize(const uint8_t* data, size_t size, int& width, int& height);

  int width() const { return width_; }
  int height() const { return height_; }
  // Four bytes (r, g, b, a) per pixel, rows from the top.
  const std::vector<uint8_t>& pixels() const { return pixels_; }

 private:
  int width_;
  int height_;
  std::vector<uint8_t> pixels_;
};

}  // namespace engine
