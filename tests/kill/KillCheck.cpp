// KillCheck: the device checks, against the versions' own bytes.
#include "KillCheck.h"

#include <zip.h>

#include <algorithm>
#include <fstream>

#include "KillChild.h"
#include "core/Json.h"
#include "hotupdate/KeptInstall.h"
#include "hotupdate/LaunchRecord.h"
#include "resources/AppInfo.h"
#include "resources/ContentHash.h"
#include "resources/ManifestJournal.h"
#include "resources/PendingFile.h"

namespace kill_check {

// Judges a client after a kill in two ways: how far its output shows it got, and whether the
// update directory it left is consistent. PackagedFiles() and ReleaseFiles() load the reference
// bytes for a Versions, against which Problems() holds the directory; LocalManifest() gives
// Problems() and NotInstalled() the same journal-replayed manifest. Findings come back as lists,
// while an unreadable package ends the program through Fail(). The table's order is the order of a
// start, and check_kill.cpp picks the download phase by its index 3, so a new row before it shifts
// that.
const std::vector<Phase> kPhases = {
    {"start-up and configuration", ""},
    {"extraction", "Preparing game files"},
    {"update check", "Checking for updates"},
    {"download and recording", "Downloading the update"},
    {"launch", "Entering the game"},
};

// Returns the highest phase whose line occurs, wherever it stands in the text, so it works on one
// line or on the whole output. Output showing only "Checking for updates" gives 2, though
// extraction never showed. The search starts at 1 because the empty line of phase 0 would match
// anything.
size_t PhaseOf(const std::string& output) {
  size_t phase = 0;
  for (size_t i = 1; i < kPhases.size(); ++i)
    if (output.find(kPhases[i].line) != std::string::npos) phase = i;
  return phase;
}

// Accepts the bytes of any one version, so files of different versions may stand side by side, as
// they do in a half-finished update. Whether they fit together is left to the manifest pass in
// Problems().
bool Versions::Holds(const std::string& name, const std::string& bytes) const {
  if (auto p = packaged.find(name); p != packaged.end() && p->second == bytes) return true;
  return std::any_of(served.begin(), served.end(), [&](const auto& release) {
    auto s = release.find(name);
    return s != release.end() && s->second == bytes;
  });
}

std::map<std::string, std::string> PackagedFiles(const fs::path& apk) {
  std::map<std::string, std::string> files;
  int error = 0;
  zip_t* archive = zip_open(apk.c_str(), ZIP_RDONLY, &error);
  if (!archive) Fail("cannot open " + apk.string());
  constexpr std::string_view kPrefix = "assets/pkg/";
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
    const std::string name = st.name;
    // Names ending in a slash are folder entries and have no bytes to compare.
    if (!name.starts_with(kPrefix) || name.ends_with("/")) continue;
    std::string bytes(st.size, '\0');
    zip_file_t* f = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    // st.size is the uncompressed size, and so is the count read. A short read ends the run, as
    // partial bytes used as a reference would make whole files look corrupt.
    if (!f || zip_fread(f, bytes.data(), st.size) != static_cast<zip_int64_t>(st.size)) Fail("cannot read " + name);
    zip_fclose(f);
    // Cuts the prefix, so assets/pkg/res/a.abx becomes res/a.abx, the form that releases and the
    // update directory use.
    files[name.substr(kPrefix.size())] = std::move(bytes);
  }
  zip_close(archive);
  return files;
}

std::map<std::string, std::string> ReleaseFiles(const fs::path& release) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(release))
    if (e.is_regular_file()) files[fs::relative(e.path(), release).generic_string()] = ReadFile(e.path());
  return files;
}

std::optional<TarnCore::AssetTotalInfo> LocalManifest(const fs::path& update) {
  auto manifest = TarnCore::AssetTotalInfo::FromJson(ReadFile(update / "assetinfo.json"));
  if (manifest) TarnCore::ManifestJournal::Replay(*manifest, update.string());
  return manifest;
}

// Works in two passes: each file on disk is judged by its name, then each manifest entry is looked
// up on disk or in the package. Both counters are added to and not reset, so the caller sets them
// to zero once. The client must be dead by now, since the manifest is read twice and both reads
// have to agree.
std::vector<std::string> Problems(const fs::path& update, const Versions& versions, int* leftovers,
                                  int* restoresCutShort) {
  std::vector<std::string> problems;
  // A kill can land before the client has made the directory.
  if (!fs::exists(update)) return problems;
  std::optional<TarnCore::AssetTotalInfo> manifest;
  for (const auto& e : fs::recursive_directory_iterator(update)) {
    if (!e.is_regular_file()) continue;
    const std::string name = fs::relative(e.path(), update).generic_string();
    // Comes before the checks by name, since a temporary file may hold only part of its bytes.
    if (TarnCore::PendingFile::IsTemporaryName(e.path().filename().string())) {
      ++*leftovers;
      continue;
    }
    if (name == TarnCore::ManifestJournal::FILE_NAME) continue;  // a torn last line is its design
    const std::string bytes = ReadFile(e.path());
    std::string why;
    if (name == "appinfo.json" || name == "kept/appinfo.json") {
      if (!TarnCore::AppInfo::FromJson(bytes, &why)) problems.push_back(name + ": the version record does not parse: " + why);
      continue;
    }
    if (name == "assetinfo.json") {
      manifest = TarnCore::AssetTotalInfo::FromJson(bytes, &why);
      if (!manifest) problems.push_back("the manifest does not parse: " + why);
      continue;
    }
    if (name == "kept/assetinfo.json") {
      if (!TarnCore::AssetTotalInfo::FromJson(bytes, &why)) problems.push_back("the kept manifest does not parse: " + why);
      continue;
    }
    if (name == TarnCore::LaunchRecord::FILE_NAME) {
      rapidjson::Document doc;
      if (!TarnCore::ParseJson(bytes, doc, &why) || !doc.IsObject()) problems.push_back("the launch record does not parse");
      continue;
    }
    if (name == "kept/install.json") {
      if (!TarnCore::KeptInstall::Read(update.string())) problems.push_back("the kept install's description does not parse");
      continue;
    }
    if (name == "kept/restoring" || name == "kept/assetinfo.journal") continue;
    std::string entryName = name;
    if (name.starts_with("kept/files/")) {
      // kept/files/<folder number>/<name>
      entryName = name.substr(11);
      // Drops the first folder only when it is all digits. 2/res/a.abx has its first slash and its
      // first non-digit both at 1, so it becomes res/a.abx; in res/a.abx they are at 3 and 0, so
      // it stays.
      const size_t slash = entryName.find('/');
      if (slash != std::string::npos && slash > 0 && entryName.find_first_not_of("0123456789") == slash)
        entryName = entryName.substr(slash + 1);
    }
    if (!versions.Holds(entryName, bytes))
      problems.push_back(name + " (" + std::to_string(bytes.size()) + " bytes) is no version's file");
  }
  // Every name a kept install says it kept is there to restore, unless a
  // restore has begun (it renames them back one by one).
  if (auto kept = TarnCore::KeptInstall::Read(update.string()); kept && !fs::exists(update / "kept/restoring"))
    for (const auto& name : kept->kept)
      if (!fs::is_regular_file(update / TarnCore::KeptInstall::FileOf(*kept, name)))
        problems.push_back("the kept install lost " + name);
  // A restore that has begun renames the kept files back one by one, the
  // manifest and the version record last: until it ends, the manifest may
  // still name the bad release's files. The mark makes the next start
  // finish it, before anything reads the manifest; what can be checked is
  // that it can: its description is there.
  if (fs::exists(update / "kept/restoring")) {
    if (TarnCore::KeptInstall::Read(update.string())) {
      ++*restoresCutShort;
      return problems;
    }
    // The restore ended; only its folder was left, and the manifest stands.
  }
  // Either there is no manifest yet, or its parse error is already in the list.
  if (!manifest) return problems;
  // The copy parsed above lacks the journal's changes, so it could name files that were since
  // replaced.
  manifest = LocalManifest(update);
  for (const auto* list : {&manifest->allAssetBundles, &manifest->allLuaAsset, &manifest->configAsset,
                           &manifest->needReleaseAsset}) {
    for (const auto& entry : *list) {
      std::string bytes;
      // A file in the update directory takes the place of the packaged one with the same name.
      if (fs::is_regular_file(update / entry.bundleName)) {
        bytes = ReadFile(update / entry.bundleName);
      } else if (auto packaged = versions.packaged.find(entry.bundleName); packaged != versions.packaged.end()) {
        bytes = packaged->second;
      } else {
        problems.push_back("the manifest lists " + entry.bundleName + ", which is nowhere");
        continue;
      }
      if (static_cast<int64_t>(bytes.size()) != entry.fileSize)
        problems.push_back(entry.bundleName + " has " + std::to_string(bytes.size()) + " bytes, the manifest records " +
                           std::to_string(entry.fileSize));
      // Entries whose hash Checks() turns down are held to their size alone.
      if (TarnCore::ContentHash::Checks(entry.hash) && TarnCore::ContentHash::Sha256Hex(bytes) != entry.hash)
        problems.push_back(entry.bundleName + " does not have the SHA-256 the manifest records");
    }
  }
  return problems;
}

// Compares manifests and not files, which are the business of Problems(). An empty result means
// the update is recorded in full; with no local manifest, every served entry not skipped for its
// level counts as missing.
std::vector<std::string> NotInstalled(const fs::path& update, const TarnCore::AssetTotalInfo& served) {
  std::vector<std::string> missing;
  const auto local = LocalManifest(update);
  for (const auto* list : {&served.allAssetBundles, &served.allLuaAsset, &served.configAsset, &served.needReleaseAsset})
    for (const auto& entry : *list) {
      if (entry.level > 0) continue;
      const auto* mine = local ? local->ListFor(entry.bundleName) : nullptr;
      const bool found = mine && std::any_of(mine->begin(), mine->end(), [&](const TarnCore::AssetInfo& e) {
        // The name alone is not enough: an entry still at version 1's hash has yet to be updated.
        return e.bundleName == entry.bundleName && e.hash == entry.hash;
      });
      if (!found) missing.push_back(entry.bundleName);
    }
  return missing;
}
}  // namespace kill_check
