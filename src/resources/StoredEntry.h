// StoredEntry: where the bytes of an entry kept as is (method "stored", not
// compressed) lie inside a zip archive, so that they can be used in place,
// through a mapping of that range, instead of through the archive reader.
//
// The archive is read as hostile: the end record, the central directory
// and each local header are read with pread, every offset and length is
// checked against the archive's size, and an entry is given only when it
// is stored, not encrypted, with equal compressed and uncompressed sizes,
// and its local header agrees with its directory record (signature,
// method, name) with the data ending before the central directory. Zip64
// records are followed. Anything else is "not a stored entry", never an
// error. Any thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace TarnCore::StoredEntry {

struct Range {
  std::uint64_t offset = 0;  // of the entry's first byte in the archive
  std::uint64_t size = 0;
};

// The data ranges of those names that are stored entries of archivePath
// (the first entry of a repeated name, as the archive reader takes it).
// Names that are absent, compressed or malformed are left out; an archive
// that cannot be read gives an empty map. One pass over the directory.
std::map<std::string, Range> Find(const std::string& archivePath, const std::set<std::string>& names);

}  // namespace TarnCore::StoredEntry
