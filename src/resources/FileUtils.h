// FileUtils: the file locator. A relative name ("assetinfo.json",
// "Lua/Main.lua") is looked for in the search roots in order (update
// directory, expansion file, package resource root) and read from whichever
// store holds it: the file system for the persistent data directory, the
// expansion-file reader for paths inside the expansion file, the package
// reader for everything else.
//
// Every successful resolution is cached until PurgeCachedEntries, so a name
// asked for again touches no file-system metadata and no archive; a file that
// appears in the update directory after its name was found elsewhere is only
// seen after a purge. Failed lookups are not cached. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "resources/ArchiveReader.h"

namespace TarnCore {

class FileUtils {
 public:
  // Created on first use; lives as long as the engine (the process).
  static FileUtils& Instance();

  // front: insert before every other root, else after them. Duplicates are
  // not checked.
  void AddSearchPath(const std::string& path, bool front);
  const std::vector<std::string>& SearchPathArray() const { return m_searchPathArray; }

  // The full path of a relative name found in the roots, or of a full path
  // (rooted, or inside the package) that exists; "" when nothing is found.
  // Backslashes count as "/".
  std::string FullPathForFilename(const std::string& path);
  // The whole content of the first match, or nothing when there is none.
  // Read errors of a file that exists throw.
  std::optional<Bytes> GetDataFromFile(const std::string& path);
  // Where the locator would read a relative name from when that is an
  // archive (the expansion file or the package): its path and the entry's
  // name. Nothing when the first root holding the name is a directory, or
  // none does. Looked up afresh, and not cached: an update asks it of files
  // it is about to replace.
  struct PackagedEntry {
    std::string archivePath, entryName;
  };
  std::optional<PackagedEntry> PackagedEntryFor(const std::string& name);
  bool IsFileExit(const std::string& fileName) { return !FullPathForFilename(fileName).empty(); }
  bool IsDirectoryExit(const std::string& dirPath) const;
  void PurgeCachedEntries() { m_cachedEntries.clear(); }

  // Deletes everything below dirPath and keeps dirPath; a failure stops the
  // walk and is logged, never thrown.
  void ClearFolder(const std::string& dirPath);
  // Copies one file from the persistent data directory or the package into
  // the persistent data directory; refusals are logged.
  static void Copy(const std::optional<std::string>& srcPath, const std::optional<std::string>& destPath);
  // fullPath without its leading streaming-assets path.
  std::string SubAndroidAssetsPath(const std::string& fullPath) const;

  // True when the expansion file is one of the roots; only then is the
  // expansion-file reader ever created.
  bool IsUseObb = false;

 protected:
  bool IsFileInSearchPath(const std::string& fullPath);

 private:
  FileUtils(std::string persistentDataPath, std::string streamingAssetsPath)
      : m_persistentDataPath(std::move(persistentDataPath)), m_streamingAssetsPath(std::move(streamingAssetsPath)) {}
  std::string Resolve(const std::string& name);  // name has "/" separators, is not cached

  // The engine's facts, fixed for its life, kept so that a lookup builds no paths.
  std::string m_persistentDataPath;
  std::string m_streamingAssetsPath;
  std::vector<std::string> m_searchPathArray;
  std::unordered_map<std::string, std::string> m_cachedEntries;
};

}  // namespace TarnCore
