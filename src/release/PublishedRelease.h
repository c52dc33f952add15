// PublishedRelease: a release folder, once written, is treated as published.
// Clients and CDNs keep a release's files for ever under its folder name
// (docs/hot-update.md caches them as immutable), so writing other bytes
// under a version that exists would have caches serve the old files under a
// manifest that names new hashes. The packer asks here before it writes a
// release folder: the same records (version record, manifest and their
// signatures) are the same release and may be made whole again; other
// records are refused unless the caller says the version was never
// published.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace TarnRelease {

enum class ReleaseFolderState {
  Absent,   // no folder of that name
  Same,     // it holds the records about to be written
  Other,    // it holds other records (or none): another release
};

// records: file name within the folder ("appinfo.json", ...) to its bytes,
// every record the release is made of (a signature that is not written is
// not listed, and a listed one that is missing on disk makes it Other).
ReleaseFolderState StateOfReleaseFolder(const std::filesystem::path& folder,
                                        const std::map<std::string, std::string>& records);

// The first version after `version` whose folder hot_update/<gameKey>_<v>
// does not exist below hotUpdate: the last run of digits counts up ("3" ->
// "4", "1.2.9" -> "1.2.10"); a version without digits gets "-2", "-3", ...
std::string NextFreeVersion(const std::filesystem::path& hotUpdate, const std::string& gameKey,
                            const std::string& version);

}  // namespace TarnRelease
