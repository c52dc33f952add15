// The manifest ("assetinfo.json") from a server or the update folder: it
// parses or is refused, and what parses writes back as a manifest that reads
// the same; the typed reading of a server's manifest only ever refuses.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "resources/AssetTotalInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn_fuzz::CheckRoundTrip<TarnCore::AssetTotalInfo>(data, size);
  tarn_fuzz::CheckTypedAgreesWithLenient<TarnCore::AssetTotalInfo>(data, size);
  return 0;
}
