// ReleaseSignature: Ed25519 signatures of a release's version record and
// manifest, so that a client takes "appinfo.json" and "assetinfo.json" only
// from their publisher. Together with the SHA-256 of every file that the
// manifest lists, every byte a client downloads is then checked against
// the publisher's key, whoever serves or caches the release.
//
// Files: `tarn pack --sign KEYFILE` writes, beside each of the two files,
// "<file>.sig": the raw 64-byte Ed25519 signature of the file's exact
// bytes, which anyone can check with
//   openssl pkeyutl -verify -pubin -inkey KEY.pub.pem -rawin -in appinfo.json -sigfile appinfo.json.sig
// Keys: a private key is a PEM file ("BEGIN PRIVATE KEY", PKCS #8, not
// encrypted); a client build carries the public key as its release key: the
// base64 of its DER form, which is the one line inside the public key's PEM
// file ("MCowBQYDK2VwAyEA" and 44 more characters), in the member
// "releaseKey" of gameconfig.json.
//
// Pure functions of their arguments, for any thread. Key texts are small
// and fixed in size; a signature of any other size than 64 bytes is
// refused before it reaches the cipher.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace TarnCore::ReleaseSignature {

inline constexpr std::size_t kSignatureSize = 64;
// Appended to a signed file's name.
inline constexpr const char* kSuffix = ".sig";

struct KeyPair {
  std::string privatePem;
  std::string publicPem;
  std::string releaseKey;
};

// A new key pair from the system's random source. Throws std::runtime_error
// when the cipher library cannot make one.
KeyPair GenerateKeyPair();

// The release key of a PEM private or public Ed25519 key. Throws
// std::runtime_error saying why when pem is no such key.
std::string ReleaseKeyOf(std::string_view pem);

// Whether text is a release key; why not, in why.
bool IsReleaseKey(std::string_view text, std::string* why = nullptr);

// The 64-byte signature of data with the PEM private key. Throws
// std::runtime_error saying why when the key is not an Ed25519 private key.
std::string Sign(std::string_view privatePem, std::string_view data);

// True when signature is releaseKey's signature of exactly data; otherwise
// false, with the reason in why, said of the signature: "it does not match
// the release key", "it has 12 bytes, not 64", "the release key is not an
// Ed25519 public key (...)".
bool Verify(std::string_view releaseKey, std::string_view data, std::string_view signature,
            std::string* why = nullptr);

}  // namespace TarnCore::ReleaseSignature
