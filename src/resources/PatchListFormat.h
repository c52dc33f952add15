// PatchListFormat: the bytes of a release's patch list ("patchinfo.bin"
// beside its manifest), which tarn pack writes and a client reads.
//
// The list is fetched by every client that updates with patches, so it
// holds only what the manifest does not: the client knows the file a patch
// makes (its name, SHA-256 and size) from the manifest, and the patch's path
// follows from its name and source ("patches/<name>.<first 16 hex digits
// of the source's SHA-256>"). Each entry is the file's name, the SHA-256 of
// the bytes the patch applies to, and the patch's size and SHA-256:
//
//   "TPL1"                       the format, once
//   then, until the end, entries sorted by name and source:
//     varint   length of the name (1 to kMaxName bytes)
//     bytes    the name (a safe relative path, UTF-8)
//     32 bytes SHA-256 of the source
//     varint   size of the patch
//     32 bytes SHA-256 of the patch
//
// (varint: 7 bits a byte, low bits first, the high bit set on every byte but
// the last; at most 9 bytes.) The same entries always give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TarnCore::PatchListFormat {

inline constexpr const char* kFileName = "patchinfo.bin";
inline constexpr std::size_t kMaxName = 4096;
// A list above this is refused unread (about 100,000 entries).
inline constexpr std::int64_t kMaxListBytes = std::int64_t{16} << 20;
// What one more request and its answer cost beyond their bodies (request
// line, headers both ways), as a patch-or-not decision counts it.
inline constexpr std::int64_t kRequestCost = 400;

struct Entry {
  std::string bundleName;
  std::string from;       // lowercase hex SHA-256 of the source
  std::int64_t patchSize = 0;
  std::string patchHash;  // lowercase hex SHA-256 of the patch
};

// The list of entries (sorted here; hashes must be SHA-256 hex, names
// 1..kMaxName bytes). Throws std::invalid_argument on an entry that cannot
// be written.
std::string Encode(std::vector<Entry> entries);
// The entries of bytes, or nothing with the reason in why: a wrong format
// tag, an entry cut short, a name that is not a safe relative path, a size
// out of range, entries out of order or twice.
std::optional<std::vector<Entry>> Decode(std::string_view bytes, std::string* why);

// "patches/<name>.<16 hex digits of from>".
std::string PatchPath(std::string_view bundleName, std::string_view from);
// Bytes one entry of name adds to the list.
std::int64_t EntryCost(std::string_view bundleName, std::int64_t patchSize);
// Bytes fetching a list costs besides its entries: its format tag and
// request, and a signature with its own request when signed.
std::int64_t FixedCost(bool signedList);

}  // namespace TarnCore::PatchListFormat
