// The release's list of patches, by the name of the file each makes.
#include "hotupdate/PatchList.h"

#include "resources/PatchListFormat.h"

namespace TarnCore {

// Decode judges the whole byte string first: when it gives nothing, no partial list is returned,
// only nullopt, with `why` passed on to it for the reason.
std::optional<PatchList> PatchList::Parse(std::string_view bytes, std::string* why) {
  auto entries = PatchListFormat::Decode(bytes, why);
  if (!entries) return std::nullopt;
  PatchList out;
  for (auto& e : *entries) {
    PatchEntry p{e.bundleName, e.from, PatchListFormat::PatchPath(e.bundleName, e.from), e.patchHash, e.patchSize};
    out.byName_[p.bundleName].push_back(std::move(p));
    ++out.count_;
  }
  return out;
}

// One name may have several patches, one per source hash, so both must match.
const PatchEntry* PatchList::Find(const std::string& name, const std::string& from) const {
  auto it = byName_.find(name);
  if (it == byName_.end()) return nullptr;
  for (const PatchEntry& p : it->second)
    if (p.from == from) return &p;
  return nullptr;
}

}  // namespace TarnCore
