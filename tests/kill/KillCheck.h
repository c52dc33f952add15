// KillCheck: what the kill check knows of a device: the phases a start
// shows, the files each version may leave under each name, and what is
// wrong with an update directory after a kill.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "resources/AssetTotalInfo.h"

namespace kill_check {

namespace fs = std::filesystem;

// The phases of a start, by the update screen's line that begins each.
struct Phase {
  const char* name;
  const char* line;  // "" for the process's own start
};
extern const std::vector<Phase> kPhases;
// The index in kPhases of the last phase output shows.
size_t PhaseOf(const std::string& output);

// What the device may hold under each name: the files of any version.
struct Versions {
  std::map<std::string, std::string> packaged;               // the package's assets/pkg/<name>
  std::vector<std::map<std::string, std::string>> served;    // each server release's <name>

  bool Holds(const std::string& name, const std::string& bytes) const;
};

// The files below the package's assets/pkg/, by name.
std::map<std::string, std::string> PackagedFiles(const fs::path& apk);
// The files of a release folder, by their path in it.
std::map<std::string, std::string> ReleaseFiles(const fs::path& release);
// The manifest as the client reads it: assetinfo.json with the journal
// replayed over it.
std::optional<TarnCore::AssetTotalInfo> LocalManifest(const fs::path& update);
// What is wrong with the update directory; empty when nothing.
// restoresCutShort counts the kills that landed inside a restore.
std::vector<std::string> Problems(const fs::path& update, const Versions& versions, int* leftovers,
                                  int* restoresCutShort);
// The served entries of level 0 (what a client at the package's level
// fetches; the demo defers a level-1 folder to the game) whose hash the
// client's manifest does not have.
std::vector<std::string> NotInstalled(const fs::path& update, const TarnCore::AssetTotalInfo& served);

}  // namespace kill_check
