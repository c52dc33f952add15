// The manifest journal: how the downloader records each stored file in the
// update directory's manifest without rewriting the whole manifest per file.
//
// Rewriting "assetinfo.json" after every file is quadratic: 5,000 files of
// a 1 MB manifest write 5 GB. So the first file of a download rewrites the
// manifest once (it also carries the entries the update check struck), and
// every later one appends one line to "assetinfo.journal" beside it; at the
// end of the download the manifest is written whole again, durably, and
// the journal removed. Whoever reads the update directory's manifest
// replays the journal over it (AssetBundleManager::GetLocalAssetInfo), so
// after every stored file the manifest as read holds that file's entry.
//
// Line format: the entry as a one-entry manifest in its list,
// AssetTotalInfo::SingleEntryJson, then "\n". JSON text has no raw line
// breaks, so a line is one record; a last line without its "\n" was torn
// by a crash and is ignored.
//
// A line is written just before its file is renamed into place, and
// nothing here waits for the disk, as a lost record only costs a download.
// So a kill between the line and the rename, or a power cut that keeps the
// line but not the file, leaves a line its file does not match: a replayed
// line counts only when the file in the update directory has the line's
// size, and its SHA-256 where the hash is one (ContentHash).
//
// ManifestIndex and RecordStoredEntry are the one rule of recording a
// stored file, shared by the downloader and the replay.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "resources/AssetTotalInfo.h"

namespace TarnCore {

// The position of the first entry of each name in its list, for the names
// of a manifest's four lists. Positions, not pointers: appending to a list
// moves its entries.
class ManifestIndex {
 public:
  explicit ManifestIndex(const AssetTotalInfo& total);
  // The first entry named bundleName in the list its name belongs to.
  const AssetInfo* Find(const AssetTotalInfo& total, std::string_view bundleName) const;
  std::optional<std::size_t> Position(const AssetTotalInfo& total, std::string_view bundleName) const;
  // entry was appended at position of its list; a name already indexed
  // keeps its first position.
  void Added(const AssetTotalInfo& total, const AssetInfo& entry, std::size_t position);

 private:
  std::unordered_map<std::string, std::size_t>* MapFor(const AssetTotalInfo& total, std::string_view name);
  const std::unordered_map<std::string, std::size_t>* MapFor(const AssetTotalInfo& total,
                                                             std::string_view name) const;
  std::unordered_map<std::string, std::size_t> maps_[4];
};

// Records a stored file in local: the first local entry with its name takes
// the server entry's depends, resources, hash and fileSize (the size of the
// file now stored; its level stays); without one, the server entry is
// appended. False, and nothing changed, for a name of no list.
bool RecordStoredEntry(AssetTotalInfo& local, ManifestIndex& index, const AssetInfo& serverEntry);

class ManifestJournal {
 public:
  static constexpr const char* FILE_NAME = "assetinfo.journal";
  // updateDir + "/assetinfo.journal".
  static std::string PathIn(const std::string& updateDir);

  ManifestJournal() = default;
  ~ManifestJournal();
  ManifestJournal(const ManifestJournal&) = delete;
  ManifestJournal& operator=(const ManifestJournal&) = delete;

  // Appends entry's line to the journal at path, opening it on first use
  // (and again after Close). Throws std::runtime_error when the line could
  // not be written whole.
  void Append(const std::string& path, const AssetInfo& entry);
  void Close();
  // A write-failure seam for tests: while set, an Append for which it
  // returns true throws as a failed write does, before writing anything.
  using AppendFault = std::function<bool(const AssetInfo& entry)>;
  static void SetAppendFaultForTesting(AppendFault fault);
  // Closes the journal and deletes the file at path; a missing file is fine.
  void Remove(const std::string& path);

  // Applies the journal of updateDir to local, its manifest, line by line
  // as the downloader recorded them; lines that are torn, do not parse or
  // whose file does not match are skipped (and logged). The number applied.
  static std::size_t Replay(AssetTotalInfo& local, const std::string& updateDir);

 private:
  int fd_ = -1;
};

}  // namespace TarnCore
