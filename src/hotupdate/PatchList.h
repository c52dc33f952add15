// PatchList: the patches a release offers ("patchinfo.json" beside its
// manifest, written by tarn pack), by the name of the file each makes.
//
// A patch turns the bytes whose SHA-256 is `from` into the file `bundleName`
// of `fileSize` bytes and SHA-256 `hash`; the patch itself is `patch` below
// the release URL, of `patchSize` bytes and SHA-256 `patchHash`. Parse
// takes only well-formed entries of the whole list (every hash a SHA-256,
// the path a safe relative one below "patches/", sizes not negative): a
// list with any other entry is refused whole, since it is not what the
// packer writes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TarnCore {

struct PatchEntry {
  std::string bundleName, hash, from, patch, patchHash;
  std::int64_t fileSize = 0, patchSize = 0;
};

class PatchList {
 public:
  static std::optional<PatchList> Parse(std::string_view json, std::string* why);

  // The patch making name with that hash from the bytes whose hash is from,
  // or null.
  const PatchEntry* Find(const std::string& name, const std::string& hash, const std::string& from) const;
  std::size_t size() const { return count_; }

 private:
  std::map<std::string, std::vector<PatchEntry>> byName_;
  std::size_t count_ = 0;
};

}  // namespace TarnCore
