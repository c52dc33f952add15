// The configuration service's answer: it is stored or refused with a
// reason, and what is stored reads back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "core/InstanceManager.h"
#include "hotupdate/UrlManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn_fuzz::TheEngine();
  TarnCore::UrlManager* urls = InstanceManager::Url();
  std::string error;
  if (urls->ParseServerText(tarn_fuzz::Text(data, size), &error)) {
    for (const char* key : {"hot_version", "force_update_url", "updateinfo"}) urls->GetServerData(key);
    urls->GetUpdateUrl(false);
    urls->GetUpdateUrl(true);
  } else if (error.empty()) {
    __builtin_trap();  // a refusal always says why
  }
  return 0;
}
