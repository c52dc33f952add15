// KeptInstall: what a release's install consists of, kept aside while the
// next release proves itself, and restored as one when it does not.
//
// Before an update replaces a file of the update directory, the installed
// file is hard-linked into "kept/files/<n>/" (a rename of the new file over the
// old name then leaves the old bytes under the link: nothing is copied),
// together with the version record, the manifest and its journal as they
// were (or, for those it had none of, that it had none). Names the update
// adds are listed instead, so that a restore removes them and the
// package's file is found again. "kept/install.json",
// written durably after the links, makes the kept install real; without it
// the folder is a leftover and is cleared. The file locator reads manifest
// names only, and none begins with "kept/", so nothing kept is ever loaded.
//
// One kept install stands for the last release that launched: an update
// that runs while one is kept (a retried or a second download) adds the
// names it did not cover yet and keeps no newer bytes. Drop() forgets it
// once the new release's "LaunchOk" ran.
//
// Restore is crash-safe and idempotent: "kept/restoring" is written
// durably first, each step is a rename or a removal that can be run again,
// the version record comes back last, and the folder goes only after a
// sync. A start that finds "restoring" finishes the restore (Resume()).
// Main thread, or the downloader's thread under its lock; one at a time.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace TarnCore {

class KeptInstall {
 public:
  static constexpr const char* FOLDER = "kept";

  // What the kept install says of itself.
  struct Description {
    std::string goodTotal;  // the total of the release it keeps
    std::vector<std::string> kept, added;
    // The record files (version record, manifest, journal) the update
    // directory did not have: a restore removes them.
    std::vector<std::string> absent;
    // How many folders the kept files are spread over (0: all in one).
    int shards = 0;
  };

  // Keeps what an update of these names will replace, in updateDir. Throws
  // std::runtime_error when it could not: the update must not go on then.
  // With launchedLevel, the kept version record carries that resource
  // level (the one the kept release ran at) in place of the record's own.
  static void Keep(const std::string& updateDir, const std::vector<std::string>& names,
                   std::optional<int> launchedLevel = std::nullopt);
  static std::optional<Description> Read(const std::string& updateDir);
  static bool Exists(const std::string& updateDir);
  // Where the kept file of an installed name is, relative to the update
  // directory ("kept/files/<folder>/<name>"), and that folder's number.
  static std::string FileOf(const Description& d, const std::string& name);
  static int FolderOf(const Description& d, const std::string& name);
  // Puts the kept install back in place and removes the folder; throws
  // when a step fails (a later Resume() finishes it).
  static void Restore(const std::string& updateDir);
  // Finishes a restore that a kill interrupted and clears a leftover
  // folder; true when a restore was finished.
  static bool Resume(const std::string& updateDir);
  // Forgets the kept install (the release it came before has launched).
  static void Drop(const std::string& updateDir);

  // The bytes kept now, for the measurements: a hard link costs none, but
  // the kept files would be freed by Drop().
  static long long KeptBytes(const std::string& updateDir);
  // Only for measuring what keeping costs (bench/): off, Keep does nothing.
  // On by default; nothing in the framework turns it off.
  static void SetEnabledForMeasurement(bool enabled);
};

}  // namespace TarnCore
