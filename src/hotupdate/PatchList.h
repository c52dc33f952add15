// PatchList: the patches a release offers ("patchinfo.bin" beside its
// manifest, written by tarn pack; resources/PatchListFormat.h), by the
// name of the file each makes.
//
// A patch turns the bytes whose SHA-256 is `from` into the file
// `bundleName` that the release's manifest lists (its size and SHA-256 are
// the manifest's); the patch itself is `patch` below the release URL, of
// `patchSize` bytes and SHA-256 `patchHash`. Parse takes only a list that
// is whole and well formed: one with any other entry is refused whole,
// since it is not what the packer writes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TarnCore {

struct PatchEntry {
  std::string bundleName, from, patch, patchHash;
  std::int64_t patchSize = 0;
};

class PatchList {
 public:
  static std::optional<PatchList> Parse(std::string_view bytes, std::string* why);

  // The patch making name from the bytes whose hash is from, or null.
  const PatchEntry* Find(const std::string& name, const std::string& from) const;
  std::size_t size() const { return count_; }

 private:
  std::map<std::string, std::vector<PatchEntry>> byName_;
  std::size_t count_ = 0;
};

}  // namespace TarnCore
