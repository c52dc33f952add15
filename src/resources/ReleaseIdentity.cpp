/*
 * Ties a version record to the place it was fetched from and a manifest to one digest. Accepts
 * runs its checks in sequence and stops at the first that fails, using VersionNumber to turn the
 * folder's name into a number it can compare. TotalHash works separately, on the manifest alone.
 * Nothing here keeps state between calls.
 */
#include "resources/ReleaseIdentity.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "resources/ContentHash.h"

namespace TarnCore::ReleaseIdentity {

std::optional<std::int64_t> VersionNumber(std::string_view version) {
  // Eighteen nines still fit in an int64, so the loop below needs no overflow check.
  if (version.empty() || version.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : version) {
    if (c < '0' || c > '9') return std::nullopt;
    // Leading zeros are accepted: "007" gives 0, 0, then 7, the same number as "7".
    value = value * 10 + (c - '0');
  }
  return value;
}

bool Accepts(const AppInfo& record, std::string_view gameKey, std::string_view folderVersion,
             std::optional<std::int64_t> installed, std::string* why) {
  auto refuse = [&](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  // Must come first, since the later checks dereference both optionals.
  if (!record.gameKey || !record.releaseVersion)
    return refuse("it names no release (gameKey and releaseVersion): pack the release again with tarn pack --sign");
  if (*record.gameKey != gameKey)
    return refuse(fmt::format("it is signed for the game key \"{}\", not \"{}\"", *record.gameKey, gameKey));
  const std::optional<std::int64_t> folder = VersionNumber(folderVersion);
  if (!folder) return refuse(fmt::format("it was fetched as version \"{}\", which is not an integer", folderVersion));
  if (*record.releaseVersion != *folder)
    return refuse(fmt::format("it is signed as version {}, not {}", *record.releaseVersion, *folder));
  // An equal version passes: with 5 installed, 5 and 6 are accepted and 4 is refused.
  if (installed && *record.releaseVersion < *installed)
    return refuse(fmt::format("it is signed as version {}, lower than the installed version {}",
                              *record.releaseVersion, *installed));
  return true;
}

std::string TotalHash(const AssetTotalInfo& manifest) {
  std::vector<const AssetInfo*> entries;
  entries.reserve(manifest.allAssetBundles.size() + manifest.allLuaAsset.size() + manifest.configAsset.size() +
                  manifest.needReleaseAsset.size());
  for (const auto* list : {&manifest.allAssetBundles, &manifest.allLuaAsset, &manifest.configAsset,
                           &manifest.needReleaseAsset})
    for (const AssetInfo& info : *list) entries.push_back(&info);
  // std::sort is not stable, so entries sharing a name are ordered by hash; otherwise the digest
  // could depend on their order in the lists.
  std::sort(entries.begin(), entries.end(), [](const AssetInfo* a, const AssetInfo* b) {
    if (int c = a->bundleName.compare(b->bundleName)) return c < 0;
    return a->hash < b->hash;
  });
  ContentHash hash;
  for (const AssetInfo* info : entries) {
    hash.Update(info->bundleName.data(), info->bundleName.size());
    hash.Update("\t", 1);
    hash.Update(info->hash.data(), info->hash.size());
    hash.Update("\n", 1);
  }
  return hash.HexDigest();
}

}  // namespace TarnCore::ReleaseIdentity
