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

  // The list a file belongs to by its name's first folder ("res/",
  // "Lua/", "Config/", "Release/"); null for a name with none of them.
  std::vector<AssetInfo>* ListFor(std::string_view bundleName);
  const std::vector<AssetInfo>* ListFor(std::string_view bundleName) const;

  std::string ToJson() const;
  // A manifest of this one entry, in the list its name belongs to (empty
  // text for a name of no list), written as ToJson writes it: the form of
  // one line of the manifest journal (ManifestJournal.h).
  static std::string SingleEntryJson(const AssetInfo& entry);
  static std::optional<AssetTotalInfo> FromJson(std::string_view json, std::string* error = nullptr);
  // A server's manifest: as FromJson, except that a member or list element
  // of the wrong JSON type does not parse ("allLuaAsset[2].fileSize is a
  // string, not an integer").
  static std::optional<AssetTotalInfo> FromServerJson(std::string_view json, std::string* error = nullptr);

 private:
  static std::optional<AssetTotalInfo> ReadManifest(std::string_view json, std::string* error, bool typed);
};

}  // namespace TarnCore
