// PatchWriter: the binary patches of a release, from the files of the
// earlier releases of the same game that the output folder still holds.
//
// For each file of the release whose name an earlier release lists with
// other bytes, it writes a patch (resources/BinaryPatch.h) from those bytes
// when the patch is at most 0.75 of the file's size and saves more than the
// bytes its entry adds to the list, under "patches/<name>.<first 16 digits
// of the source's SHA-256>", and lists them in "patchinfo.bin" beside the
// manifest (resources/PatchListFormat.h; clients that know nothing of
// patches never read it), signed as the records are when the release is
// signed ("patchinfo.bin.sig"). When the patches save no client holding
// one earlier release more than the whole list costs it to fetch, none is
// written. The output depends only
// on the releases' bytes: packs stay reproducible.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "resources/AssetTotalInfo.h"
#include "resources/PatchListFormat.h"

namespace TarnRelease::PatchWriter {

inline constexpr const char* kListName = TarnCore::PatchListFormat::kFileName;
inline constexpr double kMostOfFile = 0.75;

struct Source {
  std::filesystem::path dir;
  TarnCore::AssetTotalInfo manifest;
  std::string manifestHash;  // SHA-256 of its assetinfo.json
};

// The releases "<gameKey>_<n>" of hotUpdate other than leaf (which names
// "<gameKey>_<version>"), the highest n first, at most count (0: none);
// those whose manifest cannot be read are left out.
std::vector<Source> EarlierReleases(const std::filesystem::path& hotUpdate, const std::string& leaf,
                                    std::size_t count = 3);
// What the patches depend on besides the release itself.
std::string Key(const std::vector<Source>& sources);

// Writes the patches and the list into releaseDir; the files written,
// relative to it (none when no file has a patch worth its bytes). Throws
// on a write that fails.
std::vector<std::string> Write(const std::filesystem::path& releaseDir, const TarnCore::AssetTotalInfo& manifest,
                               const std::vector<Source>& sources, const std::string& signingPem);

}  // namespace TarnRelease::PatchWriter
