// ProjectWatcher: what changed in a game project folder, through inotify.
//
// Every folder below the root is watched, folders made later too. A file
// counts as changed once it is written and closed, moved in or out, or
// removed, so an editor that saves through a temporary file and a rename
// counts (the rename is the change). Only what a pack reads is watched
// (tarn.json, Lua/, Config/, Release/, res/, ui/); names beginning with "."
// (editor swap files, the work folders of the tools) and the folders the
// owner leaves out are not. A save is a burst of events; the owner waits for
// quiet before acting on it (see Changed).
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tarn {

class ProjectWatcher {
 public:
  // Throws std::runtime_error when inotify cannot be used.
  ProjectWatcher(std::filesystem::path root, std::vector<std::filesystem::path> leftOut = {});
  ~ProjectWatcher();
  ProjectWatcher(const ProjectWatcher&) = delete;
  ProjectWatcher& operator=(const ProjectWatcher&) = delete;

  // For poll(): readable when events are waiting.
  int fd() const { return fd_; }

  // Reads the waiting events (never blocks); true when one of them is a
  // change of the project.
  bool Drain();

 private:
  void WatchTree(const std::filesystem::path& dir);
  bool LeftOut(const std::filesystem::path& path) const;

  std::filesystem::path root_;
  std::vector<std::filesystem::path> leftOut_;
  int fd_ = -1;
  std::map<int, std::filesystem::path> dirs_;  // watch descriptor -> folder
};

// A fingerprint of the project's files (names, sizes, modification times),
// hidden names and the folders left out excepted: equal fingerprints mean
// nothing to pack anew.
std::string ProjectFingerprint(const std::filesystem::path& root, const std::vector<std::filesystem::path>& leftOut);

}  // namespace tarn
