// KeyFiles: `tarn keygen`, a release signing key pair written as two PEM
// files into a folder:
//
//   release-key.pem       the private key (PKCS #8): readable and writable by
//                         its owner only, never published; `tarn pack --sign`
//                         reads it
//   release-key.pub.pem   the public key, for anyone who checks a release
//                         (openssl pkeyutl -verify -pubin -inkey ...)
//
// The line inside the public key's PEM file is the release key that
// tarn.json's "releaseKey" carries into the clients (resources/
// ReleaseSignature.h). An existing key file is never overwritten: a lost
// private key means clients that no longer accept any new release.
#pragma once

#include <filesystem>
#include <string>

namespace TarnRelease {

inline constexpr const char* kPrivateKeyFileName = "release-key.pem";
inline constexpr const char* kPublicKeyFileName = "release-key.pub.pem";

// What `tarn pack` says of a project whose tarn.json gives no "releaseKey".
// A game's scripts run with the whole host API (files, processes, native
// libraries), so an unsigned project's clients run whatever a server, a
// cache or the network in between sends them.
inline constexpr const char* kUnsignedProjectWarning =
    "tarn.json gives no \"releaseKey\": the clients of this package run whatever scripts the update server (or "
    "anyone between it and them) sends; sign releases (tarn keygen, then tarn pack --sign)";

struct KeyFiles {
  std::filesystem::path privateKey;
  std::filesystem::path publicKey;
  std::string releaseKey;
};

// Makes a new key pair and writes both files into dir (which must exist).
// Throws std::runtime_error saying why when a file exists already or cannot
// be written; then neither file is left.
KeyFiles WriteKeyFiles(const std::filesystem::path& dir);

}  // namespace TarnRelease
