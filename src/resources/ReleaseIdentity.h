// Which release a signed version record belongs to. A signature proves who
// made a record, not where it belongs: without more, an older signed
// release copied under a newer folder would be taken, and a client sent
// back to it. So `tarn pack --sign` writes into the signed record the game
// key and the version it was packed as (AppInfo::gameKey, releaseVersion),
// and a client with a release key takes a record only when both name the
// folder it fetched it from and the version is not lower than the one it
// has installed; the manifest it then fetches must make the record's total
// hash, so the two cannot come from different releases. Versions are
// integers: the publisher's way back is a new, higher version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "resources/AppInfo.h"
#include "resources/AssetTotalInfo.h"

namespace TarnCore::ReleaseIdentity {

// The version as an integer: one to eighteen decimal digits, nothing else.
std::optional<std::int64_t> VersionNumber(std::string_view version);

// Whether a signed server record may be used by a client of gameKey that
// fetched it from the folder of version folderVersion, having installed
// release installed (none when it has recorded none). False with the
// reason in *why, said of the record ("it is signed as version 1, not 3").
bool Accepts(const AppInfo& record, std::string_view gameKey, std::string_view folderVersion,
             std::optional<std::int64_t> installed, std::string* why);

// The total hash over the manifest's names and hashes, as the packer
// writes it into the version record's assetTotalHash: the SHA-256 of the
// lines "<bundleName>\t<hash>\n" of every entry, sorted by name as bytes.
std::string TotalHash(const AssetTotalInfo& manifest);

}  // namespace TarnCore::ReleaseIdentity
