// PatchRelease: the demo with two large sound files, packed as version 1
// (the package) and then as version 2 into the same output folder, so that
// version 2 carries patches from version 1. Its lobby sounds' bundle (a
// theme of many MiB, a few bytes changed) is patched from the package's
// stored entry; a new music bundle of the same size is fetched whole, long
// enough for kills to land inside its transfer and, on the next start,
// inside the transfer resumed from what the killed one kept.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace kill_check {

struct PatchRelease {
  std::filesystem::path out;      // what tarn serve serves
  std::filesystem::path package;  // version 1's base.apk
  std::filesystem::path release;  // version 2's release folder
  std::string patched, whole;     // the two large bundles' names
};

// Packs both versions below work with tarn; Fail()s when a pack fails or
// version 2 lists no patch for the patched bundle.
// The bundle fetched whole is twice soundBytes.
PatchRelease MakePatchRelease(const std::string& tarn, const std::filesystem::path& demo,
                              const std::filesystem::path& work, std::size_t soundBytes);

}  // namespace kill_check
