// The patch list's bytes: written in one order, read with every length
// checked against what is left.
#include "resources/PatchListFormat.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

#include "resources/ContentHash.h"
#include "resources/PathUtil.h"
#include "resources/ReleaseSignature.h"

namespace TarnCore::PatchListFormat {

namespace {

// Encode and Decode mirror each other field by field, so a change to the order or width of a field
// must be made in both, and in EntryCost, which predicts the bytes Encode writes for one entry.
// Encode throws on an entry it cannot write, while Decode returns nothing and a reason, since its
// bytes come from elsewhere.
constexpr std::string_view kTag = "TPL1";
constexpr std::size_t kHashBytes = 32;
constexpr const char* kHex = "0123456789abcdef";

// 300 is 0b10'0101100: the low seven bits go out first as 0xAC, with the high bit set, then 0x02
// ends the number. Zero still takes one byte.
void PutVarint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>(0x80 | (v & 0x7f)));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// Must count exactly what PutVarint writes: 127 takes one byte, 128 takes two.
std::size_t VarintSize(std::uint64_t v) {
  std::size_t n = 1;
  while (v >= 0x80) v >>= 7, ++n;
  return n;
}

void PutHash(std::string& out, const std::string& hex) {
  if (!ContentHash::IsSha256Hex(hex)) throw std::invalid_argument("\"" + hex + "\" is not a SHA-256");
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    // Works only for the digits 0-9 and a-f, so the check above has to come first.
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    out.push_back(static_cast<char>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  }
}

struct Reader {
  std::string_view rest;
  bool Varint(std::uint64_t& v) {
    v = 0;
    // The shift stops at 56, so at most nine bytes are read and the value stays below 2^63. A
    // ninth byte that still has its high bit set fails.
    for (int shift = 0; shift < 63; shift += 7) {
      if (rest.empty()) return false;
      const auto b = static_cast<unsigned char>(rest.front());
      rest.remove_prefix(1);
      v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  // out points into the caller's buffer rather than holding a copy. On failure nothing is
  // consumed.
  bool Bytes(std::size_t n, std::string_view& out) {
    if (rest.size() < n) return false;
    out = rest.substr(0, n);
    rest.remove_prefix(n);
    return true;
  }
  bool Hash(std::string& hex) {
    std::string_view raw;
    if (!Bytes(kHashBytes, raw)) return false;
    hex.clear();
    for (char c : raw) {
      // Without the cast, a byte of 0x80 or more could be negative where char is signed, and would
      // index before the table.
      hex.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
      hex.push_back(kHex[static_cast<unsigned char>(c) & 0xf]);
    }
    return true;
  }
};

auto Order(const Entry& e) { return std::tie(e.bundleName, e.from); }

}  // namespace

std::string Encode(std::vector<Entry> entries) {
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return Order(a) < Order(b); });
  std::string out(kTag);
  for (const Entry& e : entries) {
    if (e.bundleName.empty() || e.bundleName.size() > kMaxName)
      throw std::invalid_argument("the name \"" + e.bundleName + "\" is empty or too long for the patch list");
    if (e.patchSize < 0) throw std::invalid_argument("a negative patch size");
    PutVarint(out, e.bundleName.size());
    out += e.bundleName;
    PutHash(out, e.from);
    PutVarint(out, static_cast<std::uint64_t>(e.patchSize));
    PutHash(out, e.patchHash);
  }
  return out;
}

std::optional<std::vector<Entry>> Decode(std::string_view bytes, std::string* why) {
  auto fail = [&](std::string text) -> std::optional<std::vector<Entry>> {
    if (why) *why = std::move(text);
    return std::nullopt;
  };
  // Input shorter than the tag gives a shorter substr, which compares unequal, so it is refused
  // here too.
  if (bytes.substr(0, kTag.size()) != kTag) return fail("it does not begin with \"TPL1\"");
  Reader r{bytes.substr(kTag.size())};
  std::vector<Entry> out;
  // The format stores no entry count: the list ends only where an entry ends, and leftover bytes
  // are read as another entry.
  while (!r.rest.empty()) {
    const std::string at = "entry " + std::to_string(out.size() + 1);
    Entry e;
    std::uint64_t length = 0, size = 0;
    std::string_view name;
    // The length is checked before it is used to take bytes, so a huge value never reaches the
    // cast.
    if (!r.Varint(length) || length == 0 || length > kMaxName || !r.Bytes(static_cast<std::size_t>(length), name))
      return fail(at + " has no name of 1 to " + std::to_string(kMaxName) + " bytes");
    e.bundleName.assign(name);
    std::string unsafe;
    if (!PathUtil::IsSafeRelativePath(e.bundleName, &unsafe)) return fail(at + " names a file outside the release");
    if (!r.Hash(e.from) || !r.Varint(size) || !r.Hash(e.patchHash)) return fail(at + " is cut short");
    if (size > static_cast<std::uint64_t>(INT64_MAX)) return fail(at + " has a size out of range");
    e.patchSize = static_cast<std::int64_t>(size);
    // Strictly less refuses an equal name and source as well as a wrong order, and comparing
    // neighbours is enough to cover the whole list.
    if (!out.empty() && !(Order(out.back()) < Order(e))) return fail(at + " is out of order or listed twice");
    out.push_back(std::move(e));
  }
  return out;
}

std::string PatchPath(std::string_view bundleName, std::string_view from) {
  return "patches/" + std::string(bundleName) + "." + std::string(from.substr(0, 16));
}

// A 20-byte name with a 300-byte patch costs 1 + 20 + 64 + 2 = 87 bytes. A negative size counts as
// 0.
std::int64_t EntryCost(std::string_view bundleName, std::int64_t patchSize) {
  return static_cast<std::int64_t>(VarintSize(bundleName.size()) + bundleName.size() + 2 * kHashBytes +
                                   VarintSize(static_cast<std::uint64_t>(std::max<std::int64_t>(patchSize, 0))));
}

// An unsigned list costs 4 + 400 = 404 bytes.
std::int64_t FixedCost(bool signedList) {
  return static_cast<std::int64_t>(kTag.size()) + kRequestCost +
         (signedList ? static_cast<std::int64_t>(ReleaseSignature::kSignatureSize) + kRequestCost : 0);
}

}  // namespace TarnCore::PatchListFormat
