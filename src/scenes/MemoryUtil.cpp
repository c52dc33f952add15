// The memory clean-up: web pictures first, so that the engine's sweep that
// follows finds their images unreferenced and frees them in the same pass.
#include "scenes/MemoryUtil.h"

#include "core/InstanceManager.h"
#include "engine/Memory.h"
#include "lua/LuaManager.h"
#include "ui/HttpTextureManager.h"

namespace TarnCore {

void MemoryUtil::ClearMemory() {
  HttpTextureManager::Instance().RemoveUnusedTexture();
  engine::Memory::CollectGarbage();
  engine::Memory::UnloadUnusedAssets();
  // The collection is not a reason to create the Lua state.
  if (auto* lua = InstanceManager::GetManager<LuaManager>(InstanceManager::LuaName)) lua->LuaGC();
}

}  // namespace TarnCore
