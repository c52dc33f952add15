// The patch list of a release, as a server (or anyone between it and the
// client) may send it: it is read whole or refused, never read past its
// end, and what it gives reads back the same once written again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "resources/ContentHash.h"
#include "resources/PatchListFormat.h"
#include "resources/PathUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace TarnCore;
  std::string why;
  auto entries = PatchListFormat::Decode(std::string_view(reinterpret_cast<const char*>(data), size), &why);
  if (!entries) {
    if (why.empty()) __builtin_trap();
    return 0;
  }
  for (const auto& e : *entries) {
    std::string unsafe;
    if (!PathUtil::IsSafeRelativePath(e.bundleName, &unsafe) || !ContentHash::IsSha256Hex(e.from) ||
        !ContentHash::IsSha256Hex(e.patchHash) || e.patchSize < 0)
      __builtin_trap();
  }
  auto again = PatchListFormat::Decode(PatchListFormat::Encode(*entries), &why);
  if (!again || again->size() != entries->size()) __builtin_trap();
  for (size_t i = 0; i < entries->size(); ++i) {
    const auto &a = (*entries)[i], &b = (*again)[i];
    if (a.bundleName != b.bundleName || a.from != b.from || a.patchSize != b.patchSize || a.patchHash != b.patchHash)
      __builtin_trap();
  }
  return 0;
}
