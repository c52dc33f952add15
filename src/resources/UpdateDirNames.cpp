// The update directory's own names and the rule for a release file's name.
#include "resources/UpdateDirNames.h"

#include <array>

#include "resources/ManifestJournal.h"
#include "resources/PathUtil.h"
#include "resources/PendingFile.h"

namespace TarnCore::UpdateDirNames {

namespace {

// Every name the client writes into the update directory by itself. Add a
// new one here when a new record or folder goes there.
constexpr std::array<std::string_view, 6> kOwnNames = {
    "appinfo.json",       // the local version record (PathConst::APP_INFO_FILE_NAME)
    "assetinfo.json",     // the local manifest (PathConst::ASSET_INFO_FILE_NAME)
    "assetinfo.journal",  // the manifest's journal (ManifestJournal::FILE_NAME)
    "db",                 // the launcher's database folder, cleared before extraction
    "kept",               // the install an update replaced, until the new one launches
    "launch.json",        // the launch-pending mark and the releases that failed to launch
};

static_assert(std::string_view(ManifestJournal::FILE_NAME) == kOwnNames[2]);

}  // namespace

std::span<const std::string_view> OwnNames() { return kOwnNames; }

bool IsOwnName(std::string_view name) {
  for (std::string_view own : kOwnNames) {
    if (name == own) return true;
    if (name.size() > own.size() && name.substr(0, own.size()) == own && name[own.size()] == '/') return true;
  }
  return false;
}

std::optional<std::string> WhyNotReleaseFile(std::string_view name, std::string_view listPrefix) {
  if (IsOwnName(name)) return "is a name the client keeps for its own files in the update directory";
  std::string why;
  if (!PathUtil::IsSafeRelativePath(name, &why)) return "is not a safe relative path: " + why;
  if (name.substr(0, listPrefix.size()) != listPrefix || name.size() == listPrefix.size())
    return "is listed among the files below \"" + std::string(listPrefix) + "\" but does not lie below it";
  // Another file's name while it is being written: the two would clash,
  // and the start-up clean-up would delete the stored one.
  const size_t slash = name.rfind('/');
  if (PendingFile::IsTemporaryName(name.substr(slash + 1)))
    return "ends in a GUID, as the client's unfinished files do";
  return std::nullopt;
}

}  // namespace TarnCore::UpdateDirNames
