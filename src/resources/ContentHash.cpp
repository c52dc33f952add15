// SHA-256 through OpenSSL's digest interface (the hardware instructions
// where the CPU has them).
#include "resources/ContentHash.h"

#include <openssl/evp.h>

#include <stdexcept>

#ifndef TARN_CHECK_CONTENT_HASH
// Hashes a byte stream in steps: construction starts a digest, Update feeds it, and HexDigest
// finishes it and starts the next. Setting this macro to 0 makes Checks answer false for every
// hash, while the hashing itself keeps working.
#define TARN_CHECK_CONTENT_HASH 1
#endif

namespace TarnCore {

struct ContentHash::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

// Upper-case digits are refused, so a digest written in upper case is not one that Checks accepts.
bool ContentHash::IsSha256Hex(std::string_view hash) {
  if (hash.size() != 64) return false;
  for (char c : hash)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool ContentHash::Checks(std::string_view hash) { return TARN_CHECK_CONTENT_HASH && IsSha256Hex(hash); }

std::string ContentHash::Sha256Hex(std::string_view data) {
  ContentHash hash;
  hash.Update(data.data(), data.size());
  return hash.HexDigest();
}

ContentHash::ContentHash() : ctx_(std::make_unique<Context>()) {
  if (!ctx_->md) throw std::runtime_error("cannot create a SHA-256 context");
  Reset();
}

// Defined here, where Context is complete; unique_ptr could not delete the type the header only
// declares.
ContentHash::~ContentHash() = default;

void ContentHash::Reset() {
  if (EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr) != 1) throw std::runtime_error("cannot start SHA-256");
}

void ContentHash::Update(const void* data, std::size_t size) {
  // An empty piece is skipped, so a null pointer with size 0 never reaches OpenSSL.
  if (size > 0 && EVP_DigestUpdate(ctx_->md, data, size) != 1) throw std::runtime_error("SHA-256 update failed");
}

std::string ContentHash::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx_->md, digest, &length) != 1) throw std::runtime_error("SHA-256 final failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(2 * length, '0');
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0xa7 becomes "a7", and 32 bytes give 64 digits.
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0xf];
  }
  // A finalised context takes no more data until it is initialised again, so the object is left
  // ready for a new stream.
  Reset();
  return out;
}

}  // namespace TarnCore
