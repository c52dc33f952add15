// SHA-256 as the release files carry it: 64 lowercase hexadecimal digits.
// The hot-update client recognises a manifest hash of this form and checks a
// downloaded file against it, so every hash the packer writes is one.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace TarnRelease {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(const void* data, std::size_t size);
  void Update(std::string_view text) { Update(text.data(), text.size()); }
  // The digest of everything given so far, as hex; the object is then spent.
  std::string HexDigest();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

std::string Sha256Hex(std::string_view bytes);

}  // namespace TarnRelease
