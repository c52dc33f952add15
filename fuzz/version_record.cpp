// The version record ("appinfo.json") from a server or the update folder:
// it parses or is refused, and what parses writes back as a record that
// reads the same; the typed reading of a server's record takes no less
// than it refuses.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "resources/AppInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn_fuzz::CheckRoundTrip<TarnCore::AppInfo>(data, size);
  tarn_fuzz::CheckTypedAgreesWithLenient<TarnCore::AppInfo>(data, size);
  return 0;
}
