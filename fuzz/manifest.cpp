// The manifest ("assetinfo.json") from a server or the update folder: it
// parses or is refused, and what parses writes back as a manifest that reads
// the same, also as the single-entry lines of the journal.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "resources/AssetTotalInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto manifest = TarnCore::AssetTotalInfo::FromJson(tarn_fuzz::Text(data, size));
  if (!manifest) return 0;
  const std::string once = manifest->ToJson();
  auto again = TarnCore::AssetTotalInfo::FromJson(once);
  if (!again || again->ToJson() != once) __builtin_trap();
  return 0;
}
