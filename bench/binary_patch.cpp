// Throughput of applying a binary patch (BinaryPatch::Applier: the older
// file mapped as the reference, the output decoded into the mapped output
// file and hashed) against a plain zstd decompression of the same output
// through the same path (a whole-file zstd frame, no reference): what the
// reference costs. Target: at least 0.8 of the plain decompression's rate.
//
// The file is 64 MiB of compressible bytes (words of a small vocabulary),
// and the newer version differs in 64 places of 4 KiB. anon_MiB is the
// growth of the process's anonymous memory (heap, not the mapped files)
// from before the Applier to its last piece: what patching costs beyond
// the files' mapped pages.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <zstd.h>

#include "BenchPairs.h"
#include "resources/BinaryPatch.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSize = std::size_t{64} << 20;

std::string Words(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"sprite ", "atlas ", "frame ", "tile ", "level ", "bone ", "mesh ",
                                       "texture ", "0x1f ", "shader ", "clip ", "node "};
  std::string bytes;
  bytes.reserve(size + 16);
  unsigned x = seed * 2654435761u + 1;
  while (bytes.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes += kWords[x % 12];
    if (x % 7 == 0) bytes += std::to_string(x % 100000);
  }
  bytes.resize(size);
  return bytes;
}

struct Fixture {
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "tarn-bench-patch-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    const std::string older = Words(kSize, 1);
    std::string newer = older;
    const std::string fresh = Words(4096 * 64, 2);
    for (std::size_t i = 0; i < 64; ++i) newer.replace(i * (kSize / 64) + 777, 4096, fresh, i * 4096, 4096);
    std::ofstream(dir + "/older", std::ios::binary) << older;
    std::ofstream(dir + "/empty", std::ios::binary);
    patch = TarnCore::BinaryPatch::Create(older, newer, 3);
    whole.resize(ZSTD_compressBound(newer.size()));
    whole.resize(ZSTD_compress(whole.data(), whole.size(), newer.data(), newer.size(), 3));
  }
  ~Fixture() { fs::remove_all(dir); }
  std::string dir, patch, whole;
};

Fixture& F() {
  static Fixture f;
  return f;
}

// RssAnon of /proc/self/status, in bytes.
double AnonBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("RssAnon:", 0) == 0) return std::stod(line.substr(8)) * 1024.0;
  return 0;
}

void Apply(benchmark::State& state, const std::string& reference, const std::string& input) {
  Fixture& f = F();
  double anon = 0;
  for (auto _ : state) {
    const double idle = AnonBytes();
    TarnCore::BinaryPatch::Applier applier(reference, f.dir + "/out", static_cast<std::int64_t>(kSize));
    for (std::size_t at = 0; at < input.size(); at += 131072)
      applier.Feed(input.data() + at, std::min<std::size_t>(131072, input.size() - at));
    anon = std::max(anon, AnonBytes() - idle);
    if (!applier.Finish()) return state.SkipWithError(applier.error().c_str());
  }
  state.counters["anon_MiB"] = anon / (1 << 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_ApplyPatch(benchmark::State& state) { Apply(state, F().dir + "/older", F().patch); }
void BM_PlainDecompression(benchmark::State& state) {
  state.counters["compressed_MiB"] = static_cast<double>(F().whole.size()) / (1 << 20);
  Apply(state, F().dir + "/empty", F().whole);
}
void BM_PatchSize(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(F().patch.size());
  state.counters["patch_KiB"] = static_cast<double>(F().patch.size()) / 1024;
}

BENCHMARK(BM_PlainDecompression)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ApplyPatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PatchSize)->Iterations(1);
TARN_BENCH_AT_MOST("BM_ApplyPatch/real_time", "BM_PlainDecompression/real_time", 1.25);

}  // namespace

BENCHMARK_MAIN();
