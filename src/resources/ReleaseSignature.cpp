// Ed25519 on OpenSSL's EVP interface: keys in PEM and DER, signatures of
// whole messages (Ed25519 hashes internally; there is no digest to choose).
#include "resources/ReleaseSignature.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace TarnCore::ReleaseSignature {

namespace {

// Makes Ed25519 key pairs, derives release keys from PEM, and signs and verifies byte strings. PEM
// text enters through ReadPem and release key text through ParseReleaseKey; both yield an owning
// Key, and a key read this way is used only after IsEd25519 has accepted it. Signing and key
// making report failure by throwing, while a refused release key or signature gives false and an
// optional reason. OpenSSL's error queue outlives a call, so it is emptied after failures lest an
// old entry explain a later one.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Bio = std::unique_ptr<BIO, BioFree>;
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// A PEM key file is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxPemSize = 16 << 10;
// The DER public key of Ed25519: a 12-byte algorithm header, 32 key bytes.
constexpr std::size_t kPublicDerSize = 44;

// The library's last error, as text, and its queue emptied.
std::string LibraryError() {
  // ERR_get_error takes the oldest entry of this thread's queue, the first thing that went wrong;
  // the entries behind it are then dropped.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no reason given";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// A null key gives false, so the base id is read only from a key that exists.
bool IsEd25519(const Key& key) { return key && EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_ED25519; }

std::string PemOf(const Key& key, bool isPrivate) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio) throw std::runtime_error("cannot write the key: " + LibraryError());
  // The null cipher and password arguments leave the private key unencrypted.
  const int ok = isPrivate ? PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)
                           : PEM_write_bio_PUBKEY(bio.get(), key.get());
  if (ok != 1) throw std::runtime_error("cannot write the key: " + LibraryError());
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // data points into the BIO's own buffer, which is freed on return, so the bytes are copied out
  // by length.
  return std::string(data, static_cast<std::size_t>(size));
}

std::string ReleaseKeyOfKey(const Key& key) {
  // A null der makes i2d_PUBKEY allocate the buffer, which must then be given back with
  // OPENSSL_free.
  unsigned char* der = nullptr;
  const int size = i2d_PUBKEY(key.get(), &der);
  if (size <= 0) throw std::runtime_error("cannot encode the public key: " + LibraryError());
  // Each group of up to 3 bytes becomes 4 characters: 44 DER bytes give 4 * ((44 + 2) / 3) = 60.
  // EVP_EncodeBlock also writes a closing NUL, which falls on the string's own terminator.
  std::string text(4 * ((static_cast<std::size_t>(size) + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), der, size);
  OPENSSL_free(der);
  return text;
}

// Strict base64: the alphabet, padding only at the end, whole groups.
bool DecodeBase64(std::string_view text, std::vector<unsigned char>& out) {
  if (text.empty() || text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      // Padding may stand only in the last two places, index 58 or 59 of 60 characters. The next
      // branch refuses a letter after it, as in "AB=C".
      if (i + 2 < text.size()) return false;
      ++padding;
    } else if (padding || !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '+' || c == '/')) {
      return false;
    }
  }
  out.resize(text.size() / 4 * 3);
  // EVP_DecodeBlock counts padding as zero bytes: 60 characters with one '=' give 45 bytes, and
  // taking off the padding leaves 44.
  const int size = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<int>(text.size()));
  if (size < 0) return false;
  out.resize(static_cast<std::size_t>(size) - padding);
  return true;
}

Key ParseReleaseKey(std::string_view text, std::string* why) {
  auto refuse = [&](const std::string& reason) {
    if (why) *why = "the release key is not an Ed25519 public key (" + reason + ")";
    return Key();
  };
  // Four base64 characters carry three bytes: anything much longer than
  // the key's 60 characters is refused before it is decoded.
  if (text.size() > 4 * kPublicDerSize) return refuse("too long");
  std::vector<unsigned char> der;
  if (!DecodeBase64(text, der)) return refuse("not base64");
  const unsigned char* next = der.data();
  Key key(d2i_PUBKEY(nullptr, &next, static_cast<long>(der.size())));
  ERR_clear_error();
  // d2i_PUBKEY moves next past what it consumed, so a good key followed by extra bytes stops short
  // of the end and is refused.
  if (!key || next != der.data() + der.size()) return refuse("not a DER public key");
  if (!IsEd25519(key)) return refuse("another kind of key");
  return key;
}

// Gives null when no key of the wanted kind can be read, so that ReleaseKeyOf can try the other
// kind; it throws for oversized text or a failed BIO.
Key ReadPem(std::string_view pem, bool isPrivate) {
  if (pem.size() > kMaxPemSize) throw std::runtime_error("not a PEM key: larger than any key file");
  // The BIO reads pem in place, so pem must outlive it; the size limit above keeps the cast to int
  // in range.
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) throw std::runtime_error("cannot read the key: " + LibraryError());
  Key key(isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                    : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  ERR_clear_error();
  return key;
}

}  // namespace

KeyPair GenerateKeyPair() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) throw std::runtime_error("cannot make an Ed25519 key: " + LibraryError());
  return KeyPair{PemOf(key, true), PemOf(key, false), ReleaseKeyOfKey(key)};
}

std::string ReleaseKeyOf(std::string_view pem) {
  // A private key also holds its public half, so both kinds of PEM lead to the same release key.
  Key key = ReadPem(pem, true);
  if (!key) key = ReadPem(pem, false);
  if (!key) throw std::runtime_error("not a PEM key");
  if (!IsEd25519(key)) throw std::runtime_error("not an Ed25519 key");
  return ReleaseKeyOfKey(key);
}

bool IsReleaseKey(std::string_view text, std::string* why) { return ParseReleaseKey(text, why) != nullptr; }

std::string Sign(std::string_view privatePem, std::string_view data) {
  Key key = ReadPem(privatePem, true);
  if (!key) throw std::runtime_error("not a PEM private key");
  if (!IsEd25519(key)) throw std::runtime_error("not an Ed25519 private key");
  Context ctx(EVP_MD_CTX_new());
  std::string signature(kSignatureSize, '\0');
  std::size_t size = signature.size();
  // size goes in as the buffer's capacity and comes back as the length written, hence the last
  // test. Ed25519 needs the one-shot call, as it cannot take the message in pieces.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1 ||
      size != kSignatureSize)
    throw std::runtime_error("cannot sign: " + LibraryError());
  return signature;
}

bool Verify(std::string_view releaseKey, std::string_view data, std::string_view signature, std::string* why) {
  // On refusal, ParseReleaseKey has already put the reason in why.
  Key key = ParseReleaseKey(releaseKey, why);
  if (!key) return false;
  if (signature.size() != kSignatureSize) {
    if (why) *why = "it has " + std::to_string(signature.size()) + " bytes, not 64";
    return false;
  }
  Context ctx(EVP_MD_CTX_new());
  // EVP_DigestVerify can return a negative value on errors other than a mismatch, so only exactly
  // 1 counts as valid.
  const bool valid =
      ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  ERR_clear_error();
  if (!valid && why) *why = "it does not match the release key";
  return valid;
}

}  // namespace TarnCore::ReleaseSignature
