// The manifest journal of an update folder, as a crash or a damaged disk may
// leave it: every line is applied or skipped, and only a line whose file is
// on disk with its size and hash is applied.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "resources/AssetTotalInfo.h"
#include "resources/ContentHash.h"
#include "resources/ManifestJournal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace TarnCore;
  static const std::string dir = [] {
    tarn_fuzz::TheEngine();
    const uint8_t stored[] = {'a'};
    std::filesystem::create_directories(tarn_fuzz::ScratchDir() + "/res");
    tarn_fuzz::WriteScratch("res/a.abx", stored, 1);
    return tarn_fuzz::ScratchDir();
  }();
  tarn_fuzz::WriteScratch(ManifestJournal::FILE_NAME, data, size);
  AssetTotalInfo local;
  local.allAssetBundles.push_back({"res/a.abx", {}, "old", {}, 1, 0});
  ManifestJournal::Replay(local, dir);
  // Only the one stored file is on disk: nothing else may be recorded, and
  // it only with a hash its bytes have (or one that is not a SHA-256).
  size_t entries = 0;
  for (const auto* list : {&local.allAssetBundles, &local.allLuaAsset, &local.configAsset, &local.needReleaseAsset})
    entries += list->size();
  if (entries != 1 || local.allAssetBundles.size() != 1 || local.allAssetBundles[0].bundleName != "res/a.abx")
    __builtin_trap();
  const std::string& hash = local.allAssetBundles[0].hash;
  if (hash != "old" && ContentHash::Checks(hash) && hash != ContentHash::Sha256Hex("a")) __builtin_trap();
  return 0;
}
