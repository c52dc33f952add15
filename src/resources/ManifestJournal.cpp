// The manifest journal: appends, replay and the one recording rule.
#include "resources/ManifestJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "core/LogUtil.h"
#include "resources/ContentHash.h"
#include "resources/PathUtil.h"
#include "resources/WriteAll.h"

namespace TarnCore {

namespace {

// The four lists in a fixed order, so an index can keep one map per list.
int ListNumber(const AssetTotalInfo& total, const std::vector<AssetInfo>* list) {
  // Compares addresses, so list must point into this very total; a list of a copy gives -1, as
  // does null. The numbers must agree with the order of the lists in ManifestIndex's constructor.
  if (list == &total.allAssetBundles) return 0;
  if (list == &total.allLuaAsset) return 1;
  if (list == &total.configAsset) return 2;
  if (list == &total.needReleaseAsset) return 3;
  return -1;
}

// Whether the stored file is the one the line recorded: a line is written
// just before its file is renamed into place, without waiting for the disk.
bool StoredFileMatches(const std::string& updateDir, const AssetInfo& entry, std::string* why) {
  // The name was read from the journal and is about to be joined to updateDir, so it is checked
  // before any file is touched.
  if (!PathUtil::IsSafeRelativePath(entry.bundleName, why)) return false;
  const std::string path = updateDir + "/" + entry.bundleName;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "the file is missing";
    return false;
  }
  // The cheap test comes first: a file of the wrong size is refused without being read.
  if (st.st_size != entry.fileSize) {
    *why = fmt::format("the file has {} bytes, the record {}", st.st_size, entry.fileSize);
    return false;
  }
  // For a hash that is not checked, the matching size is all the proof there is.
  if (!ContentHash::Checks(entry.hash)) return true;
  // In pieces: a stored file may be far larger than memory should hold.
  std::ifstream in(path, std::ios::binary);
  ContentHash hash;
  std::vector<char> piece(1 << 20);
  // The last, short read fails the stream but still has bytes to hash, hence the gcount test. A
  // file of 2.5 MiB gives two full pieces, half a piece, and then 0, which ends the loop.
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
    hash.Update(piece.data(), static_cast<std::size_t>(in.gcount()));
  if (in.bad() || hash.HexDigest() != entry.hash) {
    *why = "the file's SHA-256 differs from the record's hash";
    return false;
  }
  return true;
}

}  // namespace

// ---- ManifestIndex --------------------------------------------------------

ManifestIndex::ManifestIndex(const AssetTotalInfo& total) {
  // Same order as ListNumber, whose result is used as the index into maps_.
  const std::vector<AssetInfo>* lists[] = {&total.allAssetBundles, &total.allLuaAsset, &total.configAsset,
                                           &total.needReleaseAsset};
  for (int i = 0; i < 4; ++i) {
    maps_[i].reserve(lists[i]->size());
    // The maps hold positions, not pointers, so they survive a list growing, but removing or
    // reordering entries would make them wrong. emplace keeps the first of two entries with the
    // same name.
    for (std::size_t p = 0; p < lists[i]->size(); ++p) maps_[i].emplace((*lists[i])[p].bundleName, p);
  }
}

// The name alone decides the list, through ListFor; null means that no list takes it.
std::unordered_map<std::string, std::size_t>* ManifestIndex::MapFor(const AssetTotalInfo& total,
                                                                   std::string_view name) {
  int n = ListNumber(total, total.ListFor(name));
  return n < 0 ? nullptr : &maps_[n];
}

const std::unordered_map<std::string, std::size_t>* ManifestIndex::MapFor(const AssetTotalInfo& total,
                                                                         std::string_view name) const {
  int n = ListNumber(total, total.ListFor(name));
  return n < 0 ? nullptr : &maps_[n];
}

// Nothing is returned both for a name that no list takes and for one its list does not hold yet.
std::optional<std::size_t> ManifestIndex::Position(const AssetTotalInfo& total, std::string_view name) const {
  const auto* map = MapFor(total, name);
  if (!map) return std::nullopt;
  auto it = map->find(std::string(name));
  if (it == map->end()) return std::nullopt;
  return it->second;
}

// The pointer leads into total's own list, so it is good only until that list grows. A found
// position implies that ListFor has a list, which is why its result is not tested again.
const AssetInfo* ManifestIndex::Find(const AssetTotalInfo& total, std::string_view name) const {
  auto position = Position(total, name);
  return position ? &(*total.ListFor(name))[*position] : nullptr;
}

// Called after the entry is in its list, with the position it got there. A name already indexed
// keeps its old position.
void ManifestIndex::Added(const AssetTotalInfo& total, const AssetInfo& entry, std::size_t position) {
  if (auto* map = MapFor(total, entry.bundleName)) map->emplace(entry.bundleName, position);
}

// The index must have been built from local and kept in step with it. A known name has the four
// fields below overwritten in place, and a new one is appended whole and indexed. False means the
// name belongs to no list, and local is unchanged.
bool RecordStoredEntry(AssetTotalInfo& local, ManifestIndex& index, const AssetInfo& serverEntry) {
  std::vector<AssetInfo>* list = local.ListFor(serverEntry.bundleName);
  if (!list) return false;
  if (auto position = index.Position(local, serverEntry.bundleName)) {
    AssetInfo& entry = (*list)[*position];
    entry.depends = serverEntry.depends;
    entry.resources = serverEntry.resources;
    entry.hash = serverEntry.hash;
    // The record describes the file on disk: a size kept from the old file
    // would make a whole file read as a damaged one.
    entry.fileSize = serverEntry.fileSize;
  } else {
    list->push_back(serverEntry);
    index.Added(local, list->back(), list->size() - 1);
  }
  return true;
}

// ---- ManifestJournal --------------------------------------------------------

std::string ManifestJournal::PathIn(const std::string& updateDir) { return updateDir + "/" + FILE_NAME; }

ManifestJournal::~ManifestJournal() { Close(); }

// Resetting fd_ makes a second call harmless and lets the next Append open the file again.
void ManifestJournal::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {
// One fault shared by all journals, made on first use.
ManifestJournal::AppendFault& Fault() {
  static ManifestJournal::AppendFault fault;
  return fault;
}
}  // namespace

void ManifestJournal::SetAppendFaultForTesting(AppendFault fault) { Fault() = std::move(fault); }

// path is opened only when no descriptor is held. Until Close or Remove, later calls go on writing
// to the file opened first, whatever path they name.
void ManifestJournal::Append(const std::string& path, const AssetInfo& entry) {
  // Tested before anything is opened or written, so a simulated failure leaves the journal's file
  // as it was.
  if (Fault() && Fault()(entry)) throw std::runtime_error("cannot append to " + path + ": the write failed");
  std::string line = AssetTotalInfo::SingleEntryJson(entry);
  if (line.empty()) throw std::runtime_error(entry.bundleName + " belongs to no list of the manifest");
  // The newline marks the record as complete: Replay ignores a tail without one.
  line += '\n';
  if (fd_ < 0) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  }
  // One write per line: O_APPEND puts it whole at the end.
  if (const int error = WriteAll(fd_, line.data(), line.size()))
    throw std::runtime_error("cannot append to " + path + ": " + std::strerror(error));
}

// Closes first, since an open descriptor would keep taking appends for a file that no longer has a
// name. A journal that is already gone counts as removed.
void ManifestJournal::Remove(const std::string& path) {
  Close();
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    throw std::runtime_error("cannot delete " + path + ": " + std::strerror(errno));
}

// Applies the records in the order they were written, so a later one for the same name overrides
// an earlier one. If a file was recorded with 100 bytes and then with 120, and 120 are on disk,
// the first record is skipped and the second applied. The result counts applied records, not
// distinct names.
std::size_t ManifestJournal::Replay(AssetTotalInfo& local, const std::string& updateDir) {
  const std::string path = PathIn(updateDir);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  if (!S_ISREG(st.st_mode)) {
    LogUtil::LogWarning(path + ": not a file; no record is replayed");
    return 0;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // Built once for the whole replay; RecordStoredEntry keeps it up to date as entries are
  // appended.
  ManifestIndex index(local);
  std::size_t applied = 0;
  std::size_t start = 0;
  // Only text ended by a newline is a record. In "A\nB\nC" the loop takes A and B and leaves start
  // at 4, short of the size 5, so C is reported as torn below.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string_view line(text.data() + start, end - start);
    std::string why;
    auto record = AssetTotalInfo::FromJson(line, &why);
    const AssetInfo* entry = nullptr;
    if (record) {
      // A record counts when one of its lists holds exactly one entry and that entry's name
      // belongs in that same list. entry points into record, so it must not be used after this
      // pass of the loop.
      for (auto* list : {&record->allAssetBundles, &record->allLuaAsset, &record->configAsset,
                         &record->needReleaseAsset})
        if (list->size() == 1 && record->ListFor(list->front().bundleName) == list) entry = &list->front();
      if (!entry) why = "it holds no single entry in its list";
    }
    // The order matters: local is changed only after the file on disk has matched the record.
    if (entry && StoredFileMatches(updateDir, *entry, &why) &&
        RecordStoredEntry(local, index, *entry)) {
      ++applied;
      continue;
    }
    LogUtil::LogWarning(fmt::format("{}: a record is skipped ({})", path, why));
  }
  if (start < text.size()) LogUtil::LogWarning(path + ": the last record is torn and skipped");
  return applied;
}

}  // namespace TarnCore
