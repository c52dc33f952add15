// The game server's frames as the socket thread cuts and decodes them:
// whatever the server sends, a frame is taken, waits for more, or ends the
// connection with an error; nothing else.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "net/MinaClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using TarnCore::MinaClient;
  try {
    size_t messages = 0;
    const size_t used = MinaClient::ReadFrames(data, size, 1 << 20, [&](MinaClient::Message m) {
      ++messages;
      (void)m.p.ToString();
    });
    if (used > size) __builtin_trap();
  } catch (const std::runtime_error&) {
    // A malformed frame: the connection ends.
  }
  return 0;
}
