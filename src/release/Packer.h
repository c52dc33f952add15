// Packer: `tarn pack`, a game project turned into a release.
//
// From the project folder (layout in docs/game-project.md; the project file
// in release/ProjectFile.h) it writes into the output folder:
//
//   base.apk          the application package: assets/gameconfig.json,
//                     assets/pkg/appinfo.json, assets/pkg/assetinfo.json and
//                     every packaged file at assets/pkg/<bundleName>
//   main.obb          the expansion file, when the project puts files there:
//                     those files under their bare names
//   hot_update/<gameKey>_<version>/
//                     the server release: appinfo.json, assetinfo.json and
//                     every file of the release at its bundleName; signed
//                     with a signing key, also appinfo.json.sig and
//                     assetinfo.json.sig (resources/ReleaseSignature.h)
//   config-answer.json  what a configuration service answers for this
//                     release ({"code": 1, "data": {"hot_version": ...}});
//                     `tarn serve` answers it unless given another
//   .tarn-cache/      what lets the next pack rebuild only what changed
//
// The package holds the files whose level is at most the project's
// installLevel; the server release holds all of them. Each manifest's hash
// of a file is the SHA-256 of its bytes, and assetTotalHash is computed as
// release/ReleasePlan.h says, over that manifest's own entries.
//
// A release folder that exists is published (release/PublishedRelease.h):
// packing other content under its version is an error naming the next free
// version, unless `replace` says the version was never published; packing
// the same content again finds it current (and makes a damaged copy whole).
//
// A project whose tarn.json gives a releaseKey is packed only with the
// signing key of that public key: its clients would refuse anything else.
//
// Every project file is checked first (release/ContentCheck.h), and the
// release planned (release/ReleasePlan.h); if anything is wrong, every
// problem is reported and nothing is written. Outputs replace their old
// versions only once complete (a renamed archive, a swapped folder), so an
// interrupted pack leaves the last good release in place. The same project
// gives the same bytes in every output, on any machine.
//
// Framework defaults (the update screens' UI package, the tip texts) are
// given as embedded files named like project files; each joins the release
// unless the project has its own: a UI package by its folder, any other
// file by its resource name.
//
// The work runs on `threads` threads (0: every core). Progress, when asked
// for, is reported one call at a time from any of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "release/PackError.h"

namespace TarnRelease {

struct EmbeddedFile {
  std::string_view name;   // relative, like a project file: "ui/GameUpdate/package.json"
  std::string_view bytes;
};

struct PackOptions {
  std::filesystem::path project{};
  std::filesystem::path out{};
  std::string version{};  // empty: the project file's
  std::vector<EmbeddedFile> defaults{};
  std::filesystem::path signingKey{};  // a PEM Ed25519 private key; empty: unsigned
  unsigned threads = 0;
  // Patches from the files of at most this many earlier releases in out
  // (release/PatchWriter.h); 0 writes none.
  unsigned patchFrom = 3;
  // Exchange a release folder of the same version that holds other content
  // (for a version no client or CDN has seen yet).
  bool replace = false;
  // A step ("check", "build", "write") and how far it is.
  std::function<void(std::string_view step, std::size_t done, std::size_t total)> progress{};
};

struct PackResult {
  std::vector<PackError> errors;    // the project's problems: nothing was written
  std::vector<PackError> failures;  // writing the outputs failed
  std::vector<std::string> warnings;
  std::size_t files = 0;            // project and default files packed
  std::size_t entries = 0;          // entries of the server release
  std::size_t bundles = 0;
  std::size_t built = 0;            // files of the release made anew (the rest came from the cache)
  std::vector<std::string> written; // outputs written, relative to out; empty when all were current
  std::string releaseDir;           // "hot_update/<gameKey>_<version>"
  std::int64_t releaseBytes = 0;

  bool ok() const { return errors.empty() && failures.empty(); }
};

PackResult Pack(const PackOptions& options);

}  // namespace TarnRelease
