// The resource manifest, "assetinfo.json": every downloadable file with its
// hash, size, level, contents and dependencies, in four lists told apart by
// the name's first folder. JSON form as for AppInfo.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TarnCore {

struct AssetResource {
  std::string ResourceName;  // the name scripts ask for
  std::string ResourcePath;  // the asset's path inside its bundle
};

struct AssetInfo {
  std::string bundleName;  // relative path on the server, in the package and the update directory
  std::vector<AssetResource> resources;
  std::string hash;  // compared for equality only
  std::vector<std::string> depends;
  std::int64_t fileSize = 0;
  std::int32_t level = 0;  // fetched only when the local level is at least this
};

struct AssetTotalInfo {
  std::vector<AssetInfo> allAssetBundles;   // "res/..."
  std::vector<AssetInfo> allLuaAsset;       // "Lua/..."
  std::vector<AssetInfo> configAsset;       // "Config/..."
  std::vector<AssetInfo> needReleaseAsset;  // "Release/...", copied out of the package on first start

  std::string ToJson() const;
  static std::optional<AssetTotalInfo> FromJson(std::string_view json, std::string* error = nullptr);
};

}  // namespace TarnCore
