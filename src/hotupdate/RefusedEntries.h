// The entries of a server's manifest that cannot be files of the release
// (resources/UpdateDirNames.h), taken out of it before it is compared with
// the local one: nothing is requested for them, and each fails the
// download with its reason, so the update is never recorded as installed.
#pragma once

#include <string>
#include <vector>

#include "resources/AssetTotalInfo.h"

namespace TarnCore {

struct RefusedEntry {
  AssetInfo entry;
  std::string failure;  // "bundleName \"<name>\" is refused (it <why>); nothing was ..."
};

// Removes the refused entries from remote's four lists, keeping the order
// of the others, and gives them in list order.
std::vector<RefusedEntry> TakeRefusedEntries(AssetTotalInfo& remote);

}  // namespace TarnCore
