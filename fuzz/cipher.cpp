// The payload cipher's decrypt of a server's answer: any text deciphers or
// fails with an error, and every text encrypted deciphers to itself.
//
// The first byte picks the case: decipher the rest as it is, or encrypt it
// and decipher the result.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "net/ParseUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using TarnCore::ParseUtil;
  if (size < 1) return 0;
  const std::string_view text = tarn_fuzz::Text(data + 1, size - 1);
  if (data[0] & 1) {
    const std::string sealed = ParseUtil::AESEncrypt(text);
    if (ParseUtil::AESDecipher(sealed) != text) __builtin_trap();
    return 0;
  }
  try {
    ParseUtil::AESDecipher(text);
  } catch (const std::exception&) {
    // Not a payload of this cipher: an error for the caller.
  }
  return 0;
}
