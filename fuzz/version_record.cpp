// The version record ("appinfo.json") from a server or the update folder:
// it parses or is refused, and what parses writes back as a record that
// reads the same.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "resources/AppInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto record = TarnCore::AppInfo::FromJson(tarn_fuzz::Text(data, size));
  if (!record) return 0;
  const std::string once = record->ToJson();
  auto again = TarnCore::AppInfo::FromJson(once);
  if (!again || again->ToJson() != once) __builtin_trap();
  return 0;
}
