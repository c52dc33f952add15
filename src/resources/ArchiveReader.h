// ArchiveReader: one zip archive read in place, the common half of the package
// reader (ApkReader) and the expansion-file reader (ObbReader).
//
// The archive is opened once and stays open: its central directory is walked
// a single time at construction into a name index, so every later question
// ("is this file packaged?", "give me its bytes") is a hash lookup and never a
// scan. The two readers differ only in which entries they index and in how a
// caller's path becomes an entry name (EntryNameFor); that translation is
// cached per input, because the same few paths are asked for again and again.
//
// Not found is never an error: Contains is false, GetEntry, GetInputStream and
// ReadAll give nothing, the copies give false. Read and write failures of an
// entry that does exist throw std::runtime_error. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct zip;
struct zip_file;

namespace TarnCore {

using Bytes = std::vector<std::uint8_t>;

class ArchiveReader {
 public:
  struct Entry {
    std::string name;
    std::int64_t index = -1;
    std::uint64_t size = 0;  // uncompressed
    bool isDirectory = false;  // the name ends with "/"
  };

  // A readable stream over one entry; closed when destroyed.
  class InputStream {
   public:
    ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
    // Up to size bytes into buffer; 0 at the end. Throws when the archive
    // cannot be read (a damaged entry, a failed checksum).
    std::size_t Read(void* buffer, std::size_t size);

   private:
    friend class ArchiveReader;
    InputStream(zip_file* file, std::string name) : file_(file), name_(std::move(name)) {}
    zip_file* file_;
    std::string name_;
  };

  // Opens archivePath and indexes its entries (only names containing
  // indexOnly, when that is not empty), then logs logTag and the seconds it
  // took. An archive that cannot be opened is logged at error level and
  // reads as empty.
  ArchiveReader(const std::string& archivePath, std::string assetsPath, std::string indexOnly,
                const std::string& logTag);
  virtual ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  bool Contains(const std::string& pathOrName);
  std::optional<Entry> GetEntry(const std::string& pathOrName);
  std::unique_ptr<InputStream> GetInputStream(const std::string& pathOrName);
  // The whole entry (at most 2^31 - 1 bytes), or nothing when there is none.
  std::optional<Bytes> ReadAll(const std::string& pathOrName);

  // Copies one file entry to dest (relative names are taken from the
  // persistent data path). False for no entry, a directory entry, or a
  // destination outside the persistent data path (logged).
  bool CopyFile(const std::string& srcName, const std::string& dest);
  // Copies the folder entry subPath and the entries stored after it that
  // begin with subPath, each to dest joined with its entry name. An entry
  // whose name would leave dest ("..", a rooted name, a backslash) is refused
  // with a log line and makes the result false; the rest is still copied.
  bool CopyDirectory(std::string subPath, const std::string& dest);

  const std::string& AssetsPath() const { return m_assetsPath; }
  const std::string& ArchivePath() const { return m_archivePath; }
  // The name of the entry a caller's path stands for ("" for none), whether
  // or not the archive holds it.
  const std::string& EntryName(const std::string& pathOrName) { return PathTransform(pathOrName); }
  std::size_t IndexedCount() const { return m_nameIndex.size(); }
  bool IsOpen() const { return m_zipFile != nullptr; }

 protected:
  // The entry name a caller's path stands for; "" when it stands for none.
  virtual std::string EntryNameFor(const std::string& pathOrName) const { return pathOrName; }
  const std::string& PathTransform(const std::string& pathOrName);

 private:
  std::optional<std::int64_t> IndexOf(const std::string& pathOrName);
  Entry EntryAt(std::int64_t index) const;
  std::unique_ptr<InputStream> OpenIndex(std::int64_t index, const std::string& name);
  void CopyEntryTo(std::int64_t index, const std::string& name, const std::string& target,
                   std::size_t chunk);

  zip* m_zipFile = nullptr;
  // Keys point at the names libzip keeps for the open archive, so the index
  // stores no second copy of 100,000 names.
  std::unordered_map<std::string_view, std::int64_t> m_nameIndex;
  std::unordered_map<std::string, std::string> m_pathCache;
  std::string m_assetsPath;
  std::string m_archivePath;
};

// The persistent-data-path rule of the copies: a destination that does not
// contain the persistent data path is taken relative to it. Gives the
// destination, or "" (logged) when it would end up outside that directory.
std::string ResolvePersistentDestination(const std::string& dest, const char* operation);

// True when name, joined to a directory, stays inside it: not rooted, no
// backslash, no ".." segment.
bool IsContainedEntryName(std::string_view name);

}  // namespace TarnCore
