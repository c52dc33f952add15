// Opening and indexing a package of 100,000 entries, beside libzip opening the
// same archive alone (the baseline), so the index's own cost reads as a
// ratio; and the heap the index keeps per entry beyond what libzip itself
// holds for the open archive.
#include <benchmark/benchmark.h>

#include "BenchPairs.h"

#include <malloc.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/EngineLog.h"
#include "resources/ArchiveReader.h"

namespace {

constexpr int kEntries = 100000;

// Written once per run: stored entries named like a packaged release;
// removed when the program ends.
struct PackageFile {
  std::string path;
  PackageFile() {
    path = (std::filesystem::temp_directory_path() /
            ("tarn-bench-package-" + std::to_string(::getpid()) + ".apk")).string();
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    static const char kByte = 'x';
    for (int i = 0; i < kEntries; ++i) {
      std::string name = "assets/pkg/res/ui/panel_" + std::to_string(i) + ".abx";
      zip_source_t* source = zip_source_buffer(archive, &kByte, 1, 0);
      zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    zip_close(archive);
  }
  ~PackageFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

const std::string& PackagePath() {
  static PackageFile file;
  return file.path;
}

std::size_t HeapInUse() { return mallinfo2().uordblks; }

void BM_LibzipOpenAlone(benchmark::State& state) {
  const std::string& path = PackagePath();
  for (auto _ : state) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    benchmark::DoNotOptimize(archive);
    zip_discard(archive);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_LibzipOpenAlone)->Unit(benchmark::kMillisecond);

void BM_OpenAndIndexPackage(benchmark::State& state) {
  const std::string& path = PackagePath();
  engine::EngineLog::SetEnabled(false);

  // Heap of libzip alone for the open archive, then of the reader; the
  // difference is the index.
  std::size_t before = HeapInUse();
  int code = 0;
  zip_t* bare = zip_open(path.c_str(), ZIP_RDONLY, &code);
  std::size_t libzipBytes = HeapInUse() - before;
  zip_discard(bare);
  before = HeapInUse();
  auto reader = std::make_unique<TarnCore::ArchiveReader>(path, "", "assets/", "apkreader");
  std::size_t readerBytes = HeapInUse() - before;
  if (reader->IndexedCount() != kEntries) state.SkipWithError("the index misses entries");
  reader.reset();

  for (auto _ : state) {
    TarnCore::ArchiveReader indexed(path, "", "assets/", "apkreader");
    benchmark::DoNotOptimize(indexed.IndexedCount());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.counters["index_bytes_per_entry"] = static_cast<double>(readerBytes - libzipBytes) / kEntries;
  state.counters["libzip_bytes_per_entry"] = static_cast<double>(libzipBytes) / kEntries;
}
BENCHMARK(BM_OpenAndIndexPackage)->Unit(benchmark::kMillisecond);

}  // namespace

// The pairs `make bench` judges this program by (bench/BenchPairs.h).
TARN_BENCH_RATIO("BM_OpenAndIndexPackage", "BM_LibzipOpenAlone");

BENCHMARK_MAIN();
