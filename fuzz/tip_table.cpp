// The tip table ("Json/TipsConfig"), which an update may replace: any text
// gives a table of the entries it can use, the others skipped with a
// warning, and every text looked up formats without a "{0}" left.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "launcher/TipCenter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn_fuzz::TheEngine();
  TarnCore::TipCenter tips;
  tips.ReadTable(tarn_fuzz::Text(data, size), "fuzz");
  for (const char* key : {"check_update", "retry", "name"}) {
    const std::string text = tips.GetTipStr(key, "x");
    if (text.find("{0}") != std::string::npos) __builtin_trap();
  }
  return 0;
}
