// MemoryUtil: the clean-up before every scene switch.
#pragma once

namespace TarnCore {

class MemoryUtil {
 public:
  // In this order: the web pictures no loader shows are disposed, a managed
  // collection, the engine's unload of assets nothing references (which
  // frees those pictures' images), and a full Lua collection when the Lua
  // host exists.
  static void ClearMemory();
};

}  // namespace TarnCore
