// AssetBundleManager: the bundle registry's static state. Scripts name
// resources by short paths; the registry turns them into resource keys
// through name templates (fullPaths) and reads the bundle configuration, the
// resource manifest, from the search roots.
//
// Members are grouped by concern: the name templates, the configuration
// reader, and, as they are built in, the resource index and the loaded-bundle
// table. Main thread only; a fresh engine starts from a clean state.
#pragma once

#include <string>
#include <vector>

#include "resources/AssetTotalInfo.h"

namespace TarnCore {

class AssetBundleManager {
 public:
  // ---- Name templates ------------------------------------------------------

  // Templates in lower case, each with one "?" for the requested name, in
  // search order.
  static std::vector<std::string> fullPaths;
  // Lower-cases path; false when it is already registered, else inserts it
  // first (front) or last and gives true.
  static bool AddFullPath(const std::string& path, bool front);

  // ---- Bundle configuration --------------------------------------------------

  // A fresh parse of "assetinfo.json" from the first root that has it; an
  // empty manifest when none has it or it does not parse (logged).
  static AssetTotalInfo GetLocalAssetInfo();

 private:
  AssetBundleManager() = delete;
};

}  // namespace TarnCore
