// An asset bundle file from the update folder or the package: the bundle
// opens or is refused, and every asset it lists loads (templates, materials,
// textures, clips, texts) or is refused, with nothing left loaded after.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "engine/AssetBundle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn_fuzz::TheEngine();
  const std::string path = tarn_fuzz::WriteScratch("input.abx", data, size);
  engine::AssetBundle* bundle = engine::AssetBundle::LoadFromFile(path);
  if (!bundle) return 0;
  for (const std::string& name : bundle->GetAllAssetNames()) bundle->LoadAsset(name);
  bundle->Unload(true);
  if (!engine::AssetBundle::GetAllLoadedAssetBundles().empty()) __builtin_trap();
  return 0;
}
