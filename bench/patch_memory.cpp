// The memory of applying a patch to a 200 MiB file (BinaryPatch::Applier:
// the older file mapped as the reference, the patch fed in the pieces a
// transfer delivers, the output written beside) against a plain streaming
// copy of the same 200 MiB through a fixed buffer, the least any way of
// making the file could cost.
//
// Each run is a child process of its own (forked, so nothing of an earlier
// run is resident in it): it notes its resident set when idle, resets its
// high-water mark there (/proc/self/clear_refs), does the work and reports
// the mark's growth (VmHWM minus the idle VmRSS), mapped file pages
// included. peak_beyond_reference_MiB is that growth less the reference's
// mapped size: what patching costs beyond the pages of the file it reads.
// Target: under 64 MiB.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchPairs.h"
#include "NoiseBytes.h"
#include "ResidentSet.h"
#include "resources/BinaryPatch.h"

namespace {

using tarn_bench::Noise;
using tarn_bench::ResetPeak;
using tarn_bench::StatusBytes;

namespace fs = std::filesystem;

constexpr double kMiB = 1024.0 * 1024.0;
const std::size_t kSize = tarn_bench::SmokeOr<std::size_t>(std::size_t{4} << 20, std::size_t{200} << 20);
// What a transfer hands the decoder at a time.
constexpr std::size_t kPiece = 128 * 1024;

struct Fixture {
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "tarn-bench-patch-memory-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    std::string patch;
    {
      const std::string older = Noise(kSize, 1);
      std::string newer = older;
      // A changed region every 4 MiB, and bytes moved by an insertion.
      const std::string fresh = Noise(64 * 1024, 2);
      for (std::size_t at = 4096; at + fresh.size() < newer.size(); at += std::size_t{4} << 20)
        newer.replace(at, 8192, fresh, (at / 4096) % 8 * 8192, 8192);
      newer.insert(newer.size() / 2, fresh);
      newer.resize(kSize);
      std::ofstream(dir + "/older", std::ios::binary) << older;
      std::ofstream(dir + "/newer", std::ios::binary) << newer;
      patch = TarnCore::BinaryPatch::Create(older, newer, 1);
    }
    std::ofstream(dir + "/patch", std::ios::binary) << patch;
    patchSize = patch.size();
  }
  ~Fixture() { fs::remove_all(dir); }
  std::string dir;
  std::size_t patchSize = 0;
};

Fixture& F() {
  static Fixture f;
  return f;
}

// Runs work in a child process; the growth of its peak resident set above
// its idle one, or a negative number when the child failed.
template <class Work>
double PeakAboveIdle(Work work) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    double growth = -1;
    const double idle = StatusBytes("VmRSS:");
    if (ResetPeak() && work()) growth = StatusBytes("VmHWM:") - idle;
    ssize_t ignored = ::write(pipeFds[1], &growth, sizeof growth);
    (void)ignored;
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  double growth = -1;
  if (child < 0 || ::read(pipeFds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  ::close(pipeFds[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return growth;
}

bool ApplyPatch(const std::string& dir) {
  try {
    TarnCore::BinaryPatch::Applier applier(dir + "/older", dir + "/out", static_cast<std::int64_t>(kSize));
    const int in = ::open((dir + "/patch").c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    std::vector<char> piece(kPiece);
    bool fed = true;
    ssize_t got;
    while (fed && (got = ::read(in, piece.data(), piece.size())) > 0)
      fed = applier.Feed(piece.data(), static_cast<std::size_t>(got));
    ::close(in);
    return fed && applier.Finish();
  } catch (...) {
    return false;
  }
}

bool StreamCopy(const std::string& dir) {
  const int in = ::open((dir + "/newer").c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = in >= 0 && out >= 0;
  std::vector<char> piece(kPiece);
  ssize_t got;
  while (ok && (got = ::read(in, piece.data(), piece.size())) > 0) ok = ::write(out, piece.data(), got) == got;
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  return ok;
}

void Measure(benchmark::State& state, bool (*work)(const std::string&), bool patching) {
  Fixture& f = F();
  double peak = 0;
  for (auto _ : state) {
    const double growth = PeakAboveIdle([&] { return work(f.dir); });
    if (growth < 0) return state.SkipWithError("the child failed (or /proc/self/clear_refs cannot be written)");
    peak = std::max(peak, growth);
  }
  state.counters["peak_above_idle_MiB"] = peak / kMiB;
  if (patching) {
    state.counters["reference_MiB"] = static_cast<double>(kSize) / kMiB;
    state.counters["peak_beyond_reference_MiB"] = (peak - static_cast<double>(kSize)) / kMiB;
    state.counters["patch_KiB"] = static_cast<double>(f.patchSize) / 1024;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_PatchPeakMemory(benchmark::State& state) { Measure(state, &ApplyPatch, true); }
void BM_StreamCopyPeakMemory(benchmark::State& state) { Measure(state, &StreamCopy, false); }

BENCHMARK(BM_StreamCopyPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PatchPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
TARN_BENCH_RATIO("BM_PatchPeakMemory/iterations:1/real_time", "BM_StreamCopyPeakMemory/iterations:1/real_time");
TARN_BENCH_WITHIN("BM_PatchPeakMemory/iterations:1/real_time", "peak_beyond_reference_MiB", 64);

}  // namespace

BENCHMARK_MAIN();
