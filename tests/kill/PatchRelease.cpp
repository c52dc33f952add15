// PatchRelease: the two projects, their large sounds and the two packs.
#include "PatchRelease.h"

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "KillChild.h"
#include "resources/PatchListFormat.h"

namespace kill_check {

namespace {

// A 16-bit stereo PCM wave file of noise (which no compression shrinks, so
// every byte of it travels), the same for the same seed; every flipEvery
// bytes of its samples one is changed when flipEvery is not 0.
void WriteNoiseWave(const fs::path& path, std::size_t bytes, unsigned seed, std::size_t flipEvery) {
  std::string samples(bytes, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    samples.replace(i, 4, reinterpret_cast<const char*>(&x), 4);
  }
  if (flipEvery)
    for (std::size_t at = flipEvery / 2; at < bytes; at += flipEvery) samples[at] = static_cast<char>(samples[at] ^ 0x55);
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  const auto size = static_cast<std::uint32_t>(bytes);
  std::string header = "RIFF" + u32(36 + size) + "WAVEfmt " + u32(16) + u16(1) + u16(2) + u32(44100) +
                       u32(44100 * 4) + u16(4) + u16(16) + "data" + u32(size);
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << header << samples;
}

}  // namespace

PatchRelease MakePatchRelease(const std::string& tarn, const fs::path& demo, const fs::path& work,
                              std::size_t soundBytes) {
  const fs::path one = work / "patch-1", two = work / "patch-2";
  fs::copy(demo / "game", one, fs::copy_options::recursive);
  fs::copy(demo / "game", two, fs::copy_options::recursive);
  fs::copy(demo / "update", two, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  WriteNoiseWave(one / "res/Sound/Theme.wav", soundBytes, 1, 0);
  WriteNoiseWave(two / "res/Sound/Theme.wav", soundBytes, 1, std::size_t{1} << 20);
  // Fetched whole, so the larger: its transfer has to outlast the patch's
  // making for the kills to cut it and the next starts to resume it.
  WriteNoiseWave(two / "res/Music/Battle.wav", 2 * soundBytes, 2, 0);

  PatchRelease r{work / "patch-out", work / "patch-1.apk", work / "patch-out/hot_update/110_110_1_1_2",
                 "res/sound.abx", "res/music.abx"};
  if (Run({tarn, "pack", one.string(), "--out", r.out.string()}, work / "pack-patch-1.log") != 0)
    Fail("tarn pack of the patch phase's version 1 failed; see " + work.string());
  fs::copy_file(r.out / "base.apk", r.package);
  if (Run({tarn, "pack", two.string(), "--out", r.out.string()}, work / "pack-patch-2.log") != 0)
    Fail("tarn pack of the patch phase's version 2 failed; see " + work.string());
  std::string why;
  const auto list = TarnCore::PatchListFormat::Decode(ReadFile(r.release / TarnCore::PatchListFormat::kFileName), &why);
  if (!list || std::none_of(list->begin(), list->end(), [&](const auto& e) { return e.bundleName == r.patched; }))
    Fail("version 2 of the patch phase lists no patch of " + r.patched + "; see " + work.string());
  for (const std::string& name : {r.patched, r.whole})
    if (!fs::is_regular_file(r.release / name)) Fail("version 2 of the patch phase has no " + name);
  return r;
}

}  // namespace kill_check
