/*
 * Sorts the entries of a server's manifest into those that may be release files and those refused,
 * with one loop over its four lists. Each list has its own name prefix to check against, and the
 * refused entries are copied out with a message.
 */
#include "hotupdate/RefusedEntries.h"

#include <algorithm>
#include <string_view>

#include "resources/UpdateDirNames.h"

namespace TarnCore {

std::vector<RefusedEntry> TakeRefusedEntries(AssetTotalInfo& remote) {
  struct List {
    std::string_view prefix;
    std::vector<AssetInfo> AssetTotalInfo::*list;
  };
  constexpr List kLists[] = {{"res/", &AssetTotalInfo::allAssetBundles},
                             {"Lua/", &AssetTotalInfo::allLuaAsset},
                             {"Config/", &AssetTotalInfo::configAsset},
                             {"Release/", &AssetTotalInfo::needReleaseAsset}};
  std::vector<RefusedEntry> refused;
  for (const List& l : kLists) {
    std::vector<AssetInfo>& list = remote.*l.list;
    // Stable, so the kept entries stay in the server's order; the refused ones were copied before
    // the tail is erased.
    auto kept = std::stable_partition(list.begin(), list.end(), [&](const AssetInfo& entry) {
      auto why = UpdateDirNames::WhyNotReleaseFile(entry.bundleName, l.prefix);
      if (why) refused.push_back({entry, "bundleName \"" + entry.bundleName + "\" is refused (it " + *why +
                                              "); nothing was fetched or stored"});
      return !why;
    });
    list.erase(kept, list.end());
  }
  return refused;
}

}  // namespace TarnCore
