// Bytes a patched update costs against the same update with whole files: a
// 10 MB asset bundle (a zip of 200 resources of 50 KB, written as tarn pack
// writes bundles) of which 10 resources changed, patched from the older
// bundle as tarn pack patches it (BinaryPatch at the packer's level).
// BM_PatchedBundle reports patch_of_whole (the patch's bytes over the new
// bundle's; target at most 0.10); the baseline BM_WholeBundle is the whole
// bundle (1 by construction). The patched one's time is the packer's cost
// of making the patch, reported with no target.
#include <benchmark/benchmark.h>

#include <string>

#include "NoiseBytes.h"
#include "release/ZipWriter.h"
#include "resources/BinaryPatch.h"

namespace {

constexpr int kResources = 200;
constexpr std::size_t kResourceSize = 50000;

// Resource bytes that compress like textures do (hardly): noise.
std::string Resource(int index, int version) {
  return tarn_bench::Noise(kResourceSize, static_cast<unsigned>(index * 7919 + version * 104729));
}

std::string Bundle(int changedFrom) {
  TarnRelease::ZipWriter zip("bench.abx");
  for (int i = 0; i < kResources; ++i)
    zip.Add("tex/" + std::to_string(i) + ".bin", Resource(i, i >= changedFrom && i < changedFrom + 10 ? 2 : 1),
            TarnRelease::ZipMethod::Store);
  return zip.ToBytes();
}

struct Fixture {
  std::string older = Bundle(kResources), newer = Bundle(95);
};

Fixture& F() {
  static Fixture f;
  return f;
}

void BM_WholeBundle(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) bytes = F().newer.size();
  state.counters["patch_of_whole"] = static_cast<double>(bytes) / static_cast<double>(F().newer.size());
  state.counters["MB"] = static_cast<double>(F().newer.size()) / 1e6;
}

void BM_PatchedBundle(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) bytes = TarnCore::BinaryPatch::Create(F().older, F().newer, 19).size();
  state.counters["patch_of_whole"] = static_cast<double>(bytes) / static_cast<double>(F().newer.size());
}

BENCHMARK(BM_WholeBundle)->Iterations(1);
BENCHMARK(BM_PatchedBundle)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
