// A text or binary asset (.txt, .json, .bytes, .lua): its bytes as they are
// in the bundle. text() and bytes() are the same bytes; the two names say how
// the caller means to read them.
#pragma once

#include <string>

#include "engine/Object.h"

namespace engine {

class TextAsset final : public Object {
 public:
  TextAsset(std::string name, std::string bytes) : Object(std::move(name)), bytes_(std::move(bytes)) {}

  const std::string& text() const { return bytes_; }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace engine
