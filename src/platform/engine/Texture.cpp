// Image decoding for textures. The image decoder is compiled here and only
// here: it is a single header whose implementation must exist exactly once.
#include "engine/Texture.h"

#include <limits>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO  // images come from memory: bundle entries, downloads
#include <stb/stb_image.h>

namespace engine {

std::unique_ptr<Texture> Texture::Decode(std::string name, const uint8_t* data, size_t size, std::string& error) {
  if (size == 0 || size > static_cast<size_t>(std::numeric_limits<int>::max())) {
    error = size == 0 ? "is empty" : "is too large to decode";
    return nullptr;
  }
  int w = 0, h = 0, channels = 0;
  // The header's size is a claim: the decoder would allocate its pixels
  // before finding that the data cannot fill them.
  if (ReadSize(data, size, w, h) && static_cast<int64_t>(w) * h > kMaxPixels) {
    error = "is too large to decode (" + std::to_string(w) + " x " + std::to_string(h) + " pixels)";
    return nullptr;
  }
  stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &channels, 4);
  if (!pixels) {
    const char* why = stbi_failure_reason();
    error = std::string("is not a decodable image (") + (why ? why : "unknown reason") + ")";
    return nullptr;
  }
  std::vector<uint8_t> rgba(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  stbi_image_free(pixels);
  return std::make_unique<Texture>(std::move(name), w, h, std::move(rgba));
}

bool Texture::ReadSize(const uint8_t* data, size_t size, int& width, int& height) {
  if (size == 0 || size > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  int channels = 0;
  return stbi_info_from_memory(data, static_cast<int>(size), &width, &height, &channels) == 1;
}

}  // namespace engine
