// tarn pack of a 5,000-file, 200 MB game project, beside the baseline of
// zipping the same tree at deflate level 1 and taking every file's SHA-256
// with the command-line tools (`zip -r -1` then `sha256sum`), in the same
// run on the same warm page cache:
//
//   BM_Baseline_ZipAndSha256sum   the baseline
//   BM_PackFull                   a first pack (no cache): target at most 1.0
//                                 of the baseline
//   BM_PackNoChange               a pack of the unchanged project into the same
//                                 output: target under 5% of a full pack
//   BM_PackOneLargeBundleOneJob   12 folders' files in one bundle, on one job,
//                                 against the same files in a bundle per
//                                 folder (BM_PackSmallBundlesOneJob): at most
//                                 1.2 times its time per byte
//   BM_TarnPackOneLargeBundlePeakMemory  the peak memory of `tarn pack --jobs 1`
//                                 of that project: within 64 MiB plus 4 MiB
//                                 for the job
//
// The tree: 50 folders of 100 files under res/ (a third stored images, a
// third sounds, a third JSON and text), 25 to 75 KiB each (the images real
// PNGs of random pixels), plus Lua scripts,
// all of it written once and dated an hour back, as a working tree is. The
// contents are pseudo-random with some repetition, so deflate has work to
// do on the compressible kinds.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "BenchPairs.h"
#include "release/Packer.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace fs = std::filesystem;

namespace {

// The smoke run packs 2 folders of 10 files.
const int kFolders = tarn_bench::SmokeOr(2, 50), kFilesPerFolder = tarn_bench::SmokeOr(10, 100);

struct BenchTree {
  fs::path dir, project;
  std::int64_t bytes = 0;

  // folders of kFilesPerFolder files; bundleRule: the project file's
  // "bundles" member (empty: a bundle per folder).
  explicit BenchTree(int folders = kFolders, const std::string& bundleRule = "") {
    std::string pattern = (fs::temp_directory_path() / "tarn-bench-pack-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    project = dir / "project";
    std::mt19937_64 random(42);
    Write("tarn.json", R"({"gameKey":"110_110_1_1","gameIdentify":"bench","channelIdentify":"bench","appVersion":"1",)"
                       R"("version":"1")" + (bundleRule.empty() ? "" : ",\"bundles\":" + bundleRule) + "}");
    Write("Lua/Main.lua", "function Main() end\n");
    for (int f = 0; f < folders; ++f) {
      for (int i = 0; i < kFilesPerFolder; ++i) {
        const std::size_t size = 25 * 1024 + random() % (50 * 1024);
        const std::string folder = "res/Folder" + std::to_string(f) + "/";
        switch (i % 3) {
          case 0: Write(folder + "image" + std::to_string(i) + ".png", Png(size, random)); break;
          case 1: Write(folder + "sound" + std::to_string(i) + ".wav", Content(std::string_view("RIFF\0\0\0\0WAVE", 12), size, random, true)); break;
          default: Write(folder + "text" + std::to_string(i) + ".txt", Content("", size, random, true)); break;
        }
      }
    }
    // Files last edited an hour ago, as in a working tree.
    const timeval hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    for (const auto& e : fs::recursive_directory_iterator(project))
      if (e.is_regular_file()) ::utimes(e.path().c_str(), hourAgo);
  }
  ~BenchTree() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Random bytes (incompressible), or text-like runs drawn from a small
  // alphabet with repeats (compressible about 3:1 at level 1).
  static std::string Content(std::string_view head, std::size_t size, std::mt19937_64& random, bool compressible) {
    std::string s(head);
    s.reserve(size);
    while (s.size() < size) {
      const std::uint64_t r = random();
      if (!compressible) {
        for (int b = 0; b < 8 && s.size() < size; ++b) s.push_back(static_cast<char>(r >> (8 * b)));
      } else if (r % 4 == 0 && s.size() > 64) {
        const std::size_t back = 1 + r % 60;
        for (std::size_t k = 0; k < 16 && s.size() < size; ++k) s.push_back(s[s.size() - back]);
      } else {
        s.push_back(static_cast<char>('a' + r % 26));
      }
    }
    return s;
  }

  // A real PNG of random pixels (the packer decodes every image), about
  // size bytes: noise does not compress, so the file is about its pixels.
  static std::string Png(std::size_t size, std::mt19937_64& random) {
    const int side = static_cast<int>(std::sqrt(static_cast<double>(size) / 3.0));
    const std::string pixels = Content("", static_cast<std::size_t>(side) * side * 3, random, false);
    std::string png;
    stbi_write_png_to_func([](void* out, void* data, int n) { static_cast<std::string*>(out)->append(static_cast<char*>(data), n); },
                           &png, side, side, 3, pixels.data(), side * 3);
    return png;
  }

  void Write(const std::string& rel, const std::string& bytes) {
    fs::create_directories((project / rel).parent_path());
    std::ofstream(project / rel, std::ios::binary) << bytes;
    this->bytes += static_cast<std::int64_t>(bytes.size());
  }
};

const BenchTree& Tree() {
  static BenchTree tree;
  return tree;
}

TarnRelease::PackResult PackTo(const fs::path& out) {
  TarnRelease::PackOptions options;
  options.project = Tree().project;
  options.out = out;
  return TarnRelease::Pack(options);
}

// ---- one large bundle against many small ones, on one job --------------------
//
// The same files twice: a bundle per folder, and all of them in one bundle
// by a rule. On one job each, so the ratio of the two is that of their time
// per byte (target: the large bundle at most 1.2 times the small ones).

const int kSizeFolders = tarn_bench::SmokeOr(2, 12);

const BenchTree& SmallBundles() {
  static BenchTree tree(kSizeFolders);
  return tree;
}
const BenchTree& OneBundle() {
  static BenchTree tree(kSizeFolders, R"([{"pattern":"res/**","bundle":"res/all.abx"}])");
  return tree;
}

void PackOnOneJob(benchmark::State& state, const BenchTree& tree, std::size_t bundles) {
  const fs::path out = tree.dir / "one-job";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
    TarnRelease::PackOptions options;
    options.project = tree.project;
    options.out = out;
    options.threads = 1;
    auto result = TarnRelease::Pack(options);
    if (!result.ok() || result.bundles != bundles) {
      state.SkipWithError("the pack failed or made other bundles");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * tree.bytes);
}

void BM_PackSmallBundlesOneJob(benchmark::State& state) {
  PackOnOneJob(state, SmallBundles(), static_cast<std::size_t>(kSizeFolders));
}
BENCHMARK(BM_PackSmallBundlesOneJob)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(tarn_bench::Iterations(2));

void BM_PackOneLargeBundleOneJob(benchmark::State& state) { PackOnOneJob(state, OneBundle(), 1); }
BENCHMARK(BM_PackOneLargeBundleOneJob)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(tarn_bench::Iterations(2));

// The whole peak of `tarn pack --jobs 1` of the one-bundle project, as the
// kernel counts it for the child process (ru_maxrss): what a studio's
// machine gives the pack, libraries and all.
void BM_TarnPackOneLargeBundlePeakMemory(benchmark::State& state) {
  const BenchTree& tree = OneBundle();
  const std::string out = (tree.dir / "tarn-pack").string(), project = tree.project.string();
  double peak = 0;
  for (auto _ : state) {
    fs::remove_all(out);
    const pid_t child = ::fork();
    if (child == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(TARN_BINARY, TARN_BINARY, "pack", project.c_str(), "--out", out.c_str(), "--jobs", "1",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return state.SkipWithError("tarn pack failed");
    peak = std::max(peak, static_cast<double>(usage.ru_maxrss) * 1024.0);
  }
  state.counters["peak_MiB"] = peak / (1024.0 * 1024.0);
  state.SetBytesProcessed(state.iterations() * tree.bytes);
}
BENCHMARK(BM_TarnPackOneLargeBundlePeakMemory)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Baseline_ZipAndSha256sum(benchmark::State& state) {
  const BenchTree& tree = Tree();
  const std::string zip = (tree.dir / "baseline.zip").string();
  const std::string command = "cd '" + tree.project.string() + "' && rm -f '" + zip + "' && zip -q -r -1 '" + zip +
                              "' . && find . -type f -print0 | xargs -0 sha256sum > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("zip or sha256sum failed (scripts/install-deps.sh installs zip)");
      break;
    }
  state.SetBytesProcessed(state.iterations() * tree.bytes);
}
BENCHMARK(BM_Baseline_ZipAndSha256sum)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(tarn_bench::Iterations(2));

void BM_PackFull(benchmark::State& state) {
  const BenchTree& tree = Tree();
  const fs::path out = tree.dir / "full";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
    auto result = PackTo(out);
    if (!result.ok() || result.built == 0) {
      state.SkipWithError("the pack failed or built nothing");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * tree.bytes);
}
BENCHMARK(BM_PackFull)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(tarn_bench::Iterations(2));

void BM_PackNoChange(benchmark::State& state) {
  const BenchTree& tree = Tree();
  const fs::path out = tree.dir / "again";
  if (!PackTo(out).ok()) state.SkipWithError("the first pack failed");
  for (auto _ : state) {
    auto result = PackTo(out);
    if (!result.ok() || result.built != 0 || !result.written.empty()) {
      state.SkipWithError("the re-pack was not a no-op");
      break;
    }
  }
}
BENCHMARK(BM_PackNoChange)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(tarn_bench::Iterations(10));

}  // namespace

// The pairs `make bench` judges this program by (bench/BenchPairs.h).
TARN_BENCH_AT_MOST("BM_PackFull/iterations:2/real_time", "BM_Baseline_ZipAndSha256sum/iterations:2/real_time", 1.0);
TARN_BENCH_AT_MOST("BM_PackNoChange/iterations:10/real_time", "BM_PackFull/iterations:2/real_time", 0.05);
TARN_BENCH_AT_MOST("BM_PackOneLargeBundleOneJob/iterations:2/real_time",
                   "BM_PackSmallBundlesOneJob/iterations:2/real_time", 1.2);
TARN_BENCH_WITHIN("BM_TarnPackOneLargeBundlePeakMemory/iterations:1/real_time", "peak_MiB", 68);

BENCHMARK_MAIN();
