// ReleasePlan: which files of a game project become which entries of the
// release, worked out from the project file and the checked files alone
// (nothing is read or written here).
//
//   Lua/..., Config/..., Release/...   one entry each, under the same name
//   res/<folder>/<file>                into the bundle "res/<folder>.abx"
//                                      (lower case; files directly in res/ go
//                                      into "res/_root.abx"), unless a
//                                      "bundles" rule of the project names
//                                      another
//   ui/<Package>/...                   into the UI package bundle
//                                      "res/assetbundle_ui_<package>.abx"
//
// Inside a bundle, an asset's path is its path below res/ (below ui/ for a
// UI package), in lower case; its resource name, the key scripts reach it
// by, is "assets/runresource/assetbundle/" and that path without its
// extension. Two files with one resource name, or one path in different
// letter case, are refused.
//
// Dependencies: a bundle depends on every bundle holding an asset that one of
// its templates names (a text value equal to that asset's path), and a UI
// package bundle on the bundles of the packages its description depends on.
// `depends` lists them all, direct and indirect, since the client follows one
// level only; a cycle is refused.
//
// Levels: a file's level is that of the first "levels" rule matching its
// path (0 without one), a bundle's the highest of its files'; a bundle that
// others depend on is lowered to the lowest level of those, since it must be
// there whenever they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "release/ContentCheck.h"
#include "release/PackError.h"
#include "release/ProjectFile.h"
#include "release/ZipWriter.h"
#include "resources/AssetTotalInfo.h"

namespace TarnRelease {

struct PlanSource {
  std::string path;  // relative to the project, "/" separated
  std::string sha256;
  ContentFacts facts;
};

struct PlanMember {
  std::string entry;  // the asset's path inside the bundle
  std::size_t source;
  ZipMethod method;
};

struct PlanEntry {
  std::string bundleName;
  ContentKind kind = ContentKind::NotContent;
  std::vector<PlanMember> members;  // a bundle's assets, by entry
  std::size_t source = 0;           // the file, when the entry is not a bundle
  std::int32_t level = 0;
  std::vector<std::string> depends;
  std::vector<TarnCore::AssetResource> resources;
  bool expansion = false;  // packaged into the expansion file

  // Filled once the entry's file exists.
  std::string hash;
  std::int64_t fileSize = 0;

  bool IsBundle() const { return kind == ContentKind::Resource || kind == ContentKind::UiPackage; }
  // The cache key of the entry's file: a bundle's is the hash of its recipe,
  // a plain file's the hash of its bytes.
  std::string ObjectKey(const std::vector<PlanSource>& sources) const;
};

struct ReleasePlan {
  std::vector<PlanEntry> entries;  // sorted by bundleName
};

// Plans the release; problems go to errors (each naming a file), doubts to
// warnings. The plan is only of use when errors stayed empty.
ReleasePlan PlanRelease(const ProjectFile& project, const std::vector<PlanSource>& sources,
                        std::vector<PackError>& errors, std::vector<std::string>& warnings);

// The manifest of the entries that keep says yes to, each list sorted by name.
template <class Keep>
TarnCore::AssetTotalInfo ManifestOf(const ReleasePlan& plan, Keep keep);

// assetTotalHash: SHA-256 over one line per entry of all four lists, sorted
// by name (byte order): the name, a tab, the entry's hash, a line feed.
std::string TotalHashOf(const TarnCore::AssetTotalInfo& manifest);

// "res/assetbundle_ui_<package in lower case>.abx".
std::string UiBundleName(const std::string& package);

// ---- template definitions ---------------------------------------------------

TarnCore::AssetInfo ManifestEntry(const PlanEntry& e);
std::vector<TarnCore::AssetInfo>* ManifestList(TarnCore::AssetTotalInfo& m, ContentKind kind);

template <class Keep>
TarnCore::AssetTotalInfo ManifestOf(const ReleasePlan& plan, Keep keep) {
  TarnCore::AssetTotalInfo m;
  for (const PlanEntry& e : plan.entries)
    if (keep(e)) ManifestList(m, e.kind)->push_back(ManifestEntry(e));
  return m;
}

}  // namespace TarnRelease
